import type { KeyStat } from '../../services/types';
import { heatCount, keyHeat, keyTextIsWhite, maxKeyCount, type ThemeName } from '../stats';
import { KEYBOARD_ROWS } from './keyboardRows';

export interface KeyboardHeatmapProps {
  allKeys: readonly KeyStat[];
  theme: ThemeName;
}

const LEGEND = [0, 0.15, 0.4, 0.7, 1];

export function KeyboardHeatmap({ allKeys, theme }: KeyboardHeatmapProps) {
  const counts = new Map(allKeys.map((k) => [k.keyCode, k.count]));
  const max = maxKeyCount(allKeys);
  return (
    <section className="card-surface an-card">
      <div className="card-head">
        <h2 className="bento-title">机械键盘按键热力图</h2>
        <div className="heat-legend">
          <span>低频</span>
          {LEGEND.map((r) => (
            <i key={r} style={{ background: keyHeat(r, theme) }} />
          ))}
          <span>高频</span>
        </div>
      </div>
      <div className="keyboard" data-testid="keyboard">
        {KEYBOARD_ROWS.map((row, i) => (
          <div key={i} className="kb-row">
            {row.map((key) => {
              const count = counts.get(key.code) ?? 0;
              const ratio = count > 0 ? count / max : 0;
              return (
                <div
                  key={key.code}
                  className={`kb-key${keyTextIsWhite(ratio) ? ' is-hot' : ''}`}
                  data-code={key.code}
                  style={{ flexGrow: key.width, flexBasis: 0, background: keyHeat(ratio, theme) }}
                  title={`${key.label}: ${count} 次`}
                >
                  <span className="kb-label">{key.label}</span>
                  {count > 0 && <span className="kb-count num">{heatCount(count)}</span>}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </section>
  );
}
