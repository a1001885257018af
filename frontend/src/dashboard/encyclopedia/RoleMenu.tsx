import { useEffect, type MouseEvent } from 'react';
import type { Role } from './types';

export interface RoleMenuState {
  x: number;
  y: number;
  role: Role;
}

/** The menu's place for a right-click: at the pointer, kept 12 px inside the window. */
export function menuAt(e: MouseEvent, role: Role): RoleMenuState {
  return {
    x: Math.max(12, Math.min(e.clientX, window.innerWidth - 168)),
    y: Math.max(12, Math.min(e.clientY, window.innerHeight - 190)),
    role,
  };
}

export interface RoleMenuProps {
  menu: RoleMenuState;
  onClose: () => void;
  onEdit: (role: Role) => void;
  onTogglePin: (role: Role) => void;
  onClear: (role: Role) => void;
  onDelete: (role: Role) => void;
}

/** A role's context menu; a press outside it or Escape closes it. */
export function RoleMenu({ menu, onClose, onEdit, onTogglePin, onClear, onDelete }: RoleMenuProps) {
  useEffect(() => {
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent && e.key !== 'Escape') return;
      if (e instanceof globalThis.MouseEvent && (e.target as Element | null)?.closest?.('.enc-menu')) return;
      onClose();
    };
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', close);
    };
  }, [onClose]);
  const item = (act: (role: Role) => void) => () => {
    act(menu.role);
    onClose();
  };
  return (
    <div className="enc-menu card-surface" style={{ left: menu.x, top: menu.y }} role="menu">
      <button type="button" onClick={item(onEdit)}>
        编辑角色
      </button>
      <button type="button" onClick={item(onTogglePin)}>
        {menu.role.pinned ? '取消置顶' : '置顶角色'}
      </button>
      <button type="button" onClick={item(onClear)}>
        清空对话
      </button>
      <div className="enc-menu-divider" />
      <button type="button" className="danger" onClick={item(onDelete)}>
        删除角色
      </button>
    </div>
  );
}
