import { ArrowUpRight } from 'lucide-react';
import type { DashboardSnapshot } from '../../services/types';
import { clicksOf, sharePills, shares } from '../stats';
import type { TabId } from '../tabs';

export interface ShareCardProps {
  snapshot: DashboardSnapshot;
  onNavigate(tab: TabId): void;
}

export function ShareCard({ snapshot, onNavigate }: ShareCardProps) {
  const { today } = snapshot;
  const clicks = clicksOf(today);
  const s = shares(today.keyCount, clicks, today.scrollCount);
  const rows = [
    { label: '⌨ 键盘敲击', share: s.key, count: today.keyCount, tone: 'accent' },
    { label: '🖱 鼠标点击', share: s.click, count: clicks, tone: 'blue' },
    { label: '🌀 滚轮冲浪', share: s.scroll, count: today.scrollCount, tone: 'mint' },
  ];
  return (
    <section className="card-surface ov-card ov-share">
      <div className="card-head">
        <h2 className="bento-title">键鼠分布占比</h2>
        <button type="button" className="round-btn" title="查看键鼠热力" onClick={() => onNavigate('analytics')}>
          <ArrowUpRight size={16} />
        </button>
      </div>
      <div className="share-rows">
        {rows.map((r) => {
          const lit = sharePills(r.count, r.share);
          return (
            <div key={r.label} className="share-row" data-testid="share-row">
              <div className="share-row-top">
                <span>{r.label}</span>
                <b className="num">{r.share}%</b>
              </div>
              <div className="pills5">
                {Array.from({ length: 5 }, (_, i) => (
                  <i key={i} className={i < lit ? `on tone-${r.tone}` : ''} />
                ))}
              </div>
            </div>
          );
        })}
      </div>
    </section>
  );
}
