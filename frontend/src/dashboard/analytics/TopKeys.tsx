import type { DashboardSnapshot } from '../../services/types';
import { maxKeyCount, rankBarWidth, withSeparators } from '../stats';

export interface TopKeysProps {
  snapshot: DashboardSnapshot;
}

export function TopKeys({ snapshot }: TopKeysProps) {
  const top = snapshot.topKeys.slice(0, 6);
  const max = maxKeyCount(snapshot.allKeys);
  return (
    <section className="card-surface an-card">
      <h2 className="bento-title">常用键位 Top 6</h2>
      {top.length === 0 ? (
        <p className="empty-text" data-testid="top-empty">
          开始敲击键盘，这里会出现你的常用键位排行~
        </p>
      ) : (
        <ol className="top-keys" data-testid="top-keys">
          {top.map((k, i) => (
            <li key={k.keyCode}>
              <span className="rank num">{i + 1}</span>
              <span className="key-cap">{k.keyLabel}</span>
              <div className="bar">
                <i style={{ width: `${rankBarWidth(k.count, max)}%` }} />
              </div>
              <span className="num count">{withSeparators(k.count)}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
