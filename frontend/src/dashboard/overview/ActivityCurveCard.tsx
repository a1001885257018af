import { memo } from 'react';
import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import type { DashboardSnapshot, HourlyPoint } from '../../services/types';
import { largeCount, metres } from '../stats';
import { ChartTooltip } from '../ChartTooltip';

export interface ActivityCurveCardProps {
  snapshot: DashboardSnapshot;
}

const CORAL = '#ff6b4a';

/** The chart alone, so the per-second ticks (which keep `hourly`) do not redraw it. */
const HourlyCurve = memo(function HourlyCurve({ hourly }: { hourly: readonly HourlyPoint[] }) {
  return (
    <div className="ov-curve-chart" data-testid="activity-curve">
      <ResponsiveContainer width="100%" height="100%">
        <AreaChart data={hourly as HourlyPoint[]} margin={{ top: 8, right: 6, bottom: 0, left: 0 }}>
          <defs>
            <linearGradient id="ov-curve-fill" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor={CORAL} stopOpacity={0.34} />
              <stop offset="100%" stopColor={CORAL} stopOpacity={0.01} />
            </linearGradient>
          </defs>
          <CartesianGrid vertical={false} strokeDasharray="4 6" stroke="var(--border-soft)" />
          <XAxis dataKey="label" interval={3} tickLine={false} axisLine={false} tick={{ fontSize: 11, fill: 'var(--text-muted)' }} />
          <YAxis allowDecimals={false} tickLine={false} axisLine={false} width={40} tick={{ fontSize: 11, fill: 'var(--text-muted)' }} />
          <Tooltip content={<ChartTooltip />} cursor={{ stroke: 'var(--border-accent)' }} />
          <Area
            type="monotone"
            dataKey="keyCount"
            name="敲击"
            stroke={CORAL}
            strokeWidth={2.2}
            fill="url(#ov-curve-fill)"
            isAnimationActive={false}
          />
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
});

export function ActivityCurveCard({ snapshot }: ActivityCurveCardProps) {
  const { today, hourly } = snapshot;
  return (
    <section className="card-surface ov-card ov-curve">
      <div className="card-head">
        <h2 className="bento-title">敲击活跃曲线</h2>
        <span className="badge badge-accent num">峰值 {today.peakKpm} KPM</span>
      </div>
      <div className="ov-curve-body">
        <HourlyCurve hourly={hourly} />
        <div className="ov-curve-tiles">
          <div className="tile card-soft">
            <div className="eyebrow">今日敲击总计</div>
            <div className="tile-value num" data-testid="keys-today">
              {largeCount(today.keyCount)}
              <small>次</small>
            </div>
          </div>
          <div className="tile card-soft">
            <div className="eyebrow">鼠标移动里程</div>
            <div className="tile-value num">
              {metres(today.mouseDistancePx)}
              <small>米</small>
            </div>
          </div>
        </div>
      </div>
    </section>
  );
}
