import { useState } from 'react';
import type { Role } from './types';

export interface RoleDraft {
  emoji: string;
  name: string;
  systemPrompt: string;
}

/** The modal editor of a new (role null) or existing role. */
export function RoleEditor({ role, onCancel, onSave }: { role: Role | null; onCancel: () => void; onSave: (draft: RoleDraft) => void }) {
  const [emoji, setEmoji] = useState(role?.emoji ?? '✨');
  const [name, setName] = useState(role?.name ?? '');
  const [prompt, setPrompt] = useState(role?.systemPrompt ?? '');
  return (
    <div className="enc-modal-back" onMouseDown={(e) => e.target === e.currentTarget && onCancel()}>
      <div className="enc-modal card-surface" role="dialog" data-testid="role-editor">
        <div className="enc-modal-title">{role ? '编辑角色提示词' : '新建专属角色'}</div>
        <div className="enc-modal-row">
          <input
            className="enc-input enc-emoji-input"
            value={emoji}
            onChange={(e) => setEmoji([...e.target.value].slice(0, 2).join(''))}
            aria-label="表情"
          />
          <input className="enc-input" value={name} placeholder="角色名称（如：法律合同助手）" onChange={(e) => setName(e.target.value)} />
        </div>
        <label className="enc-label">系统提示词</label>
        <textarea
          className="enc-input enc-textarea"
          rows={5}
          value={prompt}
          placeholder="描述这个角色的专长、语气和回答格式..."
          onChange={(e) => setPrompt(e.target.value)}
        />
        <div className="enc-modal-actions">
          <button type="button" className="btn-soft" onClick={onCancel}>
            取消
          </button>
          <button type="button" className="btn-obsidian enc-btn" onClick={() => onSave({ emoji, name, systemPrompt: prompt })}>
            保存
          </button>
        </div>
      </div>
    </div>
  );
}
