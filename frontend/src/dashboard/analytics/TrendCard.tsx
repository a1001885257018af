import { memo } from 'react';
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import type { DailyStats, DashboardSnapshot } from '../../services/types';
import { ChartTooltip } from '../ChartTooltip';
import { clicksOf, metres, monthDay } from '../stats';

export interface TrendCardProps {
  snapshot: DashboardSnapshot;
}

const CORAL = '#ff6b4a';
const BLUE = '#4ba8ff';

/** Keys and clicks as bar pairs, one pair per `day` label. */
export function KeysClicksBars({ data }: { data: { day: string; keys: number; clicks: number }[] }) {
  return (
    <ResponsiveContainer width="100%" height="100%">
      <BarChart data={data} margin={{ top: 8, right: 4, bottom: 0, left: 0 }} barGap={3} barCategoryGap="22%">
        <CartesianGrid vertical={false} strokeDasharray="4 6" stroke="var(--border-soft)" />
        <XAxis dataKey="day" tickLine={false} axisLine={false} tick={{ fontSize: 11, fill: 'var(--text-muted)' }} />
        <YAxis allowDecimals={false} tickLine={false} axisLine={false} width={44} tick={{ fontSize: 11, fill: 'var(--text-muted)' }} />
        <Tooltip content={<ChartTooltip />} cursor={{ fill: 'var(--accent-pink-soft)' }} />
        <Bar dataKey="keys" name="键盘敲击" fill={CORAL} radius={[7, 7, 0, 0]} isAnimationActive={false} />
        <Bar dataKey="clicks" name="鼠标点击" fill={BLUE} radius={[7, 7, 0, 0]} isAnimationActive={false} />
      </BarChart>
    </ResponsiveContainer>
  );
}

/** The chart alone, so ticks (which keep `recentDays`) do not redraw it. */
const TrendChart = memo(function TrendChart({ recentDays }: { recentDays: readonly DailyStats[] }) {
  const data = recentDays.map((d) => ({ day: monthDay(d.date), keys: d.keyCount, clicks: clicksOf(d) }));
  return (
    <div className="trend-chart" data-testid="trend-chart">
      <KeysClicksBars data={data} />
    </div>
  );
});

export function TrendCard({ snapshot }: TrendCardProps) {
  const { today } = snapshot;
  const tiles = [
    ['今日左键', String(today.leftClicks)],
    ['今日右键', String(today.rightClicks)],
    ['滚轮 / 中键', String(today.scrollCount)],
    ['移动距离', `${metres(today.mouseDistancePx).toFixed(1)}m`],
  ];
  return (
    <section className="card-surface an-card">
      <div className="card-head">
        <h2 className="bento-title">近 14 日键鼠趋势</h2>
        <div className="series-legend">
          <span>
            <i style={{ background: CORAL }} />
            键盘敲击
          </span>
          <span>
            <i style={{ background: BLUE }} />
            鼠标点击
          </span>
        </div>
      </div>
      <TrendChart recentDays={snapshot.recentDays} />
      <div className="trend-tiles">
        {tiles.map(([label, value]) => (
          <div key={label} className="tile card-soft">
            <div className="eyebrow">{label}</div>
            <div className="tile-value num">{value}</div>
          </div>
        ))}
      </div>
    </section>
  );
}
