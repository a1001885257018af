import { Pin, Plus } from 'lucide-react';
import type { MouseEvent } from 'react';
import { fileBlocksMarked, markdownToPlain } from './answerText';
import type { ChatMessage, ChatStore, Role } from './types';

/** The last message of a chat in one line of plain text (no Markdown marks), or what it carried. */
export function chatPreview(chat: ChatMessage[] | undefined): string {
  const last = chat?.[chat.length - 1];
  if (!last) return '';
  const text = markdownToPlain(fileBlocksMarked(last.content)).replace(/\s+/g, ' ').trim();
  if (text) return text;
  if (last.images?.length) return '[图片]';
  if (last.docs?.length) return `[文档] ${last.docs[0].name}`;
  return '';
}

export interface RoleListProps {
  /** Pinned first. */
  roles: Role[];
  chats: ChatStore;
  selectedId: string;
  ready: boolean;
  model: string;
  onNew: () => void;
  onSelect: (id: string) => void;
  onMenu: (e: MouseEvent, role: Role) => void;
  onOpenConfig: () => void;
}

/** The side column: new role, the roles with their last message, and the model's status. */
export function RoleList({ roles, chats, selectedId, ready, model, onNew, onSelect, onMenu, onOpenConfig }: RoleListProps) {
  return (
    <aside className="enc-roles">
      <button type="button" className="enc-new" onClick={onNew}>
        <Plus size={15} /> 新建角色
      </button>
      <div className="enc-roles-head">
        <span className="enc-roles-title">我的助手</span>
        <span className="enc-muted">右键可管理</span>
      </div>
      <div className="enc-role-list">
        {roles.map((r) => (
          <button
            type="button"
            key={r.id}
            className={`enc-role ${r.id === selectedId ? 'on' : ''}`}
            data-testid={`role-${r.id}`}
            onClick={() => onSelect(r.id)}
            onContextMenu={(e) => onMenu(e, r)}
          >
            <span className="enc-role-emoji">{r.emoji}</span>
            <span className="enc-role-text">
              <span className="enc-role-name">
                {r.name}
                {r.pinned && <Pin size={11} className="enc-pin" />}
              </span>
              <span className="enc-role-preview">{chatPreview(chats[r.id])}</span>
            </span>
          </button>
        ))}
      </div>
      <button type="button" className="enc-status" onClick={onOpenConfig} data-testid="ai-status">
        <span className={`enc-status-dot ${ready ? 'ready' : 'waiting'}`} />
        <span className="enc-status-text">
          <span>{ready ? '大模型已就绪' : '待配置 API Key'}</span>
          <span className="enc-muted">{model}</span>
        </span>
      </button>
    </aside>
  );
}
