import { Moon, Sun } from 'lucide-react';
import type { AppSettings } from '../../services/types';
import { SettingsCard } from './SettingsCard';

const THEMES = [
  { id: 'sunny', name: '晴日奶油', sub: 'Warm Alabaster', Icon: Sun },
  { id: 'starry', name: '星夜工位', sub: 'Obsidian Desk', Icon: Moon },
] as const;

export interface ThemeCardProps {
  theme: string;
  onUpdateSettings(change: Partial<AppSettings>): void;
}

/** The two palettes; the current one is highlighted. */
export function ThemeCard({ theme, onUpdateSettings }: ThemeCardProps) {
  return (
    <SettingsCard eyebrow="Theme" title="界面主题" testId="set-theme">
      <div className="set-themes">
        {THEMES.map(({ id, name, sub, Icon }) => (
          <button
            key={id}
            type="button"
            className={`set-theme set-theme-${id}${theme === id ? ' is-active' : ''}`}
            aria-pressed={theme === id}
            onClick={() => onUpdateSettings({ theme: id })}
          >
            <span className="set-theme-swatch">
              <Icon size={18} />
            </span>
            <span className="set-theme-text">
              <b>{name}</b>
              <small>{sub}</small>
            </span>
          </button>
        ))}
      </div>
    </SettingsCard>
  );
}
