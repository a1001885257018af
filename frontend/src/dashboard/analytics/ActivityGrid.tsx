import type { DashboardSnapshot } from '../../services/types';
import { dayHeat, themeOf } from '../stats';

export interface ActivityGridProps {
  snapshot: DashboardSnapshot;
}

export function ActivityGrid({ snapshot }: ActivityGridProps) {
  const theme = themeOf(snapshot.settings.theme);
  return (
    <section className="card-surface an-card">
      <div className="card-head">
        <h2 className="bento-title">近 12 周活跃足迹</h2>
        <span className="eyebrow num">共 {snapshot.lifetime.totalKeys} 键</span>
      </div>
      <div className="day-grid" data-testid="day-grid">
        {snapshot.heatmap.map((d) => (
          <i key={d.date} style={{ background: dayHeat(d.level, theme) }} title={`${d.date}: ${d.totalActions} 次互动`} />
        ))}
      </div>
    </section>
  );
}
