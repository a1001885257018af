import { Maximize2, Minimize2, Minus, Moon, Sun, X, Zap } from 'lucide-react';
import { useEffect, useState, type MouseEvent } from 'react';
import { onDashboardMaximized } from '../services/api';
import { closeWindow, minimizeWindow, startDragging, toggleMaximizeWindow } from '../services/bridge';
import type { AppSettings } from '../services/types';
import { avatarOf } from './appAvatar';
import { displayName } from './stats';
import { TABS, type TabId } from './tabs';

export interface HeaderProps {
  tab: TabId;
  settings: AppSettings;
  liveKpm: number;
  onTab(tab: TabId): void;
  onTheme(theme: string): void;
}

/** A primary press on the bar, not on a control, moves the window. */
function onHeaderPress(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0) return;
  if ((e.target as HTMLElement).closest('button, input, textarea, select, a')) return;
  e.preventDefault();
  void startDragging();
}

export function Header({ tab, settings, liveKpm, onTab, onTheme }: HeaderProps) {
  // The window's own state: the window manager can maximise it too.
  const [maximized, setMaximized] = useState(false);
  useEffect(() => onDashboardMaximized((m) => setMaximized(m === true)), []);
  const starry = settings.theme === 'starry';
  const inSettings = tab === 'settings';
  return (
    <header className="dash-header" onMouseDown={onHeaderPress}>
      <button
        type="button"
        className={`dash-avatar${inSettings ? ' is-active' : ''}`}
        data-testid="avatar-button"
        title="设置"
        onClick={() => onTab(inSettings ? 'overview' : 'settings')}
      >
        <img src={avatarOf(settings.userAvatar)} alt="" />
        <span className="dash-avatar-name">{displayName(settings)}</span>
      </button>

      <nav className="dash-tabs" role="tablist">
        {TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={`dash-tab${tab === t.id ? ' is-active' : ''}`}
            onClick={() => onTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </nav>

      <div className="dash-header-end">
        <div className="dash-kpm bento-pill" data-testid="header-kpm">
          <Zap size={14} />
          <b className="num">{liveKpm}</b>
          <small>KPM</small>
        </div>
        <button
          type="button"
          className="icon-btn"
          data-testid="theme-button"
          title={starry ? '切换到日间' : '切换到夜间'}
          onClick={() => onTheme(starry ? 'sunny' : 'starry')}
        >
          {starry ? <Sun size={17} /> : <Moon size={17} />}
        </button>
        <div className="dash-window-btns">
          <button type="button" className="icon-btn" title="最小化" onClick={() => void minimizeWindow()}>
            <Minus size={16} />
          </button>
          <button
            type="button"
            className="icon-btn"
            title={maximized ? '还原' : '最大化'}
            onClick={() => void toggleMaximizeWindow()}
          >
            {maximized ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
          </button>
          <button type="button" className="icon-btn is-close" title="关闭" onClick={() => void closeWindow()}>
            <X size={16} />
          </button>
        </div>
      </div>
    </header>
  );
}
