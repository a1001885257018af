import { PROVIDER_PRESETS, presetById, switchPreset } from './presets';
import type { AiConfig } from './types';

/**
 * "模型渠道配置": presets, base address, key and model. Choosing a preset of
 * another host clears the key, so one provider's key is never sent to another.
 */
export function ConfigStrip({ value, onChange, onSave }: { value: AiConfig; onChange: (next: AiConfig) => void; onSave: () => void }) {
  const preset = presetById(value.aiProvider);
  const pick = (id: string) => onChange(switchPreset(value, id));
  return (
    <div className="enc-config" data-testid="config-strip">
      <div className="enc-config-title">模型渠道配置</div>
      <div className="enc-presets">
        {PROVIDER_PRESETS.map((p) => (
          <button type="button" key={p.id} className={`enc-preset ${p.id === value.aiProvider ? 'on' : ''}`} onClick={() => pick(p.id)}>
            <span>{p.name}</span>
            <span className="enc-preset-badge">{p.badge}</span>
          </button>
        ))}
      </div>
      <div className="enc-config-fields">
        <label>
          <span className="enc-label">接口地址 Base URL</span>
          <input className="enc-input" value={value.aiBaseUrl} onChange={(e) => onChange({ ...value, aiBaseUrl: e.target.value })} />
        </label>
        <label>
          <span className="enc-label">
            API Key {preset && !preset.needsKey && <span className="enc-muted">（本地免填）</span>}
          </span>
          <input
            className="enc-input"
            type="password"
            autoComplete="off"
            value={value.aiApiKey}
            placeholder={preset?.keyHint ?? ''}
            onChange={(e) => onChange({ ...value, aiApiKey: e.target.value })}
          />
        </label>
        <label>
          <span className="enc-label">模型名称 Model</span>
          <input className="enc-input" value={value.aiModel} onChange={(e) => onChange({ ...value, aiModel: e.target.value })} />
        </label>
      </div>
      <div className="enc-config-foot">
        <div className="enc-chips">
          {(preset?.models ?? []).map((m) => (
            <button type="button" key={m} className={`dchip enc-chip ${m === value.aiModel ? 'on' : ''}`} onClick={() => onChange({ ...value, aiModel: m })}>
              {m}
            </button>
          ))}
        </div>
        <button type="button" className="btn-obsidian enc-btn" onClick={onSave}>
          保存配置
        </button>
      </div>
    </div>
  );
}
