import { ArrowUpRight } from 'lucide-react';
import type { DashboardSnapshot } from '../../services/types';
import { withSeparators } from '../stats';
import type { TabId } from '../tabs';
import { NoteBox } from './NoteBox';

export interface LifetimeCardProps {
  snapshot: DashboardSnapshot;
  onToast(text: string): void;
  onNavigate(tab: TabId): void;
}

export function LifetimeCard({ snapshot, onToast, onNavigate }: LifetimeCardProps) {
  const { lifetime, achievements } = snapshot;
  const total = lifetime.totalKeys + lifetime.totalClicks + lifetime.totalScrolls;
  const unlocked = achievements.filter((a) => a.unlocked).length;
  return (
    <section className="card-surface ov-card ov-lifetime">
      <div className="card-head">
        <h2 className="bento-title">历史总互动量</h2>
        <button type="button" className="round-btn" title="查看热力与成就" onClick={() => onNavigate('analytics')}>
          <ArrowUpRight size={16} />
        </button>
      </div>
      <div className="lifetime-total">
        <b className="num" data-testid="lifetime-total">
          {withSeparators(total)}
        </b>
        <span> 次</span>
        <span className="badge badge-mint">持续记录中</span>
      </div>
      <NoteBox settings={snapshot.settings} onToast={onToast} />
      <div className="lifetime-foot">
        <div>
          <b className="num">
            +{unlocked}/ {achievements.length}
          </b>
          <small>已解锁成就徽章</small>
        </div>
        <div>
          <b className="num">累计 {lifetime.totalDays} 天</b>
          <small className="num">总鼠标里程 {lifetime.totalDistanceM} m</small>
        </div>
      </div>
    </section>
  );
}
