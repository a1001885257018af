import { useEffect, useState } from 'react';
import * as api from '../../services/api';
import type { AppSettings } from '../../services/types';
import { SettingsCard } from './SettingsCard';
import {
  HISTORY_LIMIT,
  IMAGE_LIMIT,
  addablePrograms,
  clampLimit,
  linesToList,
  type RecentProgram,
} from './clipboardPrivacy';

export interface ClipboardPrivacyCardProps {
  settings: AppSettings;
  /** Resolves false when the back end refused the change (the shell has shown why). */
  onUpdateSettings(change: Partial<AppSettings>): Promise<boolean>;
}

/**
 * What the clipboard history never records and how much it keeps. Lists are
 * edited as text (one entry per line) and saved when the field loses focus;
 * the back end refuses a pattern that is not a valid expression.
 */
export function ClipboardPrivacyCard({ settings, onUpdateSettings }: ClipboardPrivacyCardProps) {
  const [apps, setApps] = useState(() => settings.clipboardIgnoredApps.join('\n'));
  const [patterns, setPatterns] = useState(() => settings.clipboardIgnoredPatterns.join('\n'));
  const [rows, setRows] = useState(() => String(settings.clipboardHistoryLimit));
  const [pictures, setPictures] = useState(() => String(settings.clipboardImageLimit));
  const [recent, setRecent] = useState<RecentProgram[]>([]);

  useEffect(() => {
    let live = true;
    api.getClipboardRecentPrograms().then(
      (list) => live && setRecent(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const saveApps = (text: string) => {
    const list = linesToList(text);
    setApps(list.join('\n'));
    void onUpdateSettings({ clipboardIgnoredApps: list });
  };
  const saveSizes = () => {
    const history = clampLimit(rows, HISTORY_LIMIT, settings.clipboardHistoryLimit);
    const images = Math.min(history, clampLimit(pictures, IMAGE_LIMIT, settings.clipboardImageLimit));
    setRows(String(history));
    setPictures(String(images));
    void onUpdateSettings({ clipboardHistoryLimit: history, clipboardImageLimit: images });
  };
  const addable = addablePrograms(recent, linesToList(apps));

  return (
    <SettingsCard eyebrow="Clipboard Privacy" title="剪贴板隐私与容量" testId="set-clipboard" className="set-span">
      <div className="set-fields">
        <button
          type="button"
          role="switch"
          aria-checked={settings.clipboardKeepPaused}
          data-field="clipboardKeepPaused"
          className={`set-switch-row${settings.clipboardKeepPaused ? ' is-on' : ''}`}
          onClick={() => void onUpdateSettings({ clipboardKeepPaused: !settings.clipboardKeepPaused })}
        >
          <span className="set-switch-label">保持暂停（重新启动后仍暂停记录剪贴板）</span>
          <span className="set-switch" aria-hidden="true">
            <i />
          </span>
        </button>
        <label className="set-field" data-field="clipboardHistoryLimit">
          <span>保留条数（{HISTORY_LIMIT.min}–{HISTORY_LIMIT.max}，置顶的不计）</span>
          <input className="set-input" inputMode="numeric" value={rows} onChange={(e) => setRows(e.target.value)} onBlur={saveSizes} />
        </label>
        <label className="set-field" data-field="clipboardImageLimit">
          <span>其中图片最多（{IMAGE_LIMIT.min}–{IMAGE_LIMIT.max}）</span>
          <input className="set-input" inputMode="numeric" value={pictures} onChange={(e) => setPictures(e.target.value)} onBlur={saveSizes} />
        </label>
        <label className="set-field" data-field="clipboardIgnoredApps">
          <span>这些程序在前台时复制的内容不记录（窗口类名或程序名，每行一个）</span>
          <textarea className="set-input" rows={4} value={apps} onChange={(e) => setApps(e.target.value)} onBlur={(e) => saveApps(e.target.value)} />
        </label>
        {addable.length > 0 && (
          <div className="set-chips" data-testid="set-clipboard-recent">
            <span>最近复制过的程序：</span>
            {addable.map((name) => (
              <button key={name} type="button" className="btn-obsidian" onClick={() => saveApps(`${apps}\n${name}`)}>
                + {name}
              </button>
            ))}
          </div>
        )}
        <label className="set-field" data-field="clipboardIgnoredPatterns">
          <span>匹配这些正则表达式的文字不记录（RE2 语法，每行一条）</span>
          <textarea
            className="set-input"
            rows={3}
            value={patterns}
            onChange={(e) => setPatterns(e.target.value)}
            onBlur={(e) => void onUpdateSettings({ clipboardIgnoredPatterns: linesToList(e.target.value) })}
          />
        </label>
      </div>
    </SettingsCard>
  );
}
