import type { DashboardSnapshot } from '../../services/types';
import { themeOf } from '../stats';
import { AchievementBoard } from './AchievementBoard';
import { ActivityGrid } from './ActivityGrid';
import { KeyboardHeatmap } from './KeyboardHeatmap';
import { TopKeys } from './TopKeys';
import { TrendCard } from './TrendCard';

export interface AnalyticsPanelProps {
  snapshot: DashboardSnapshot;
}

/** Keyboard and mouse heat, trends, rankings and the achievements board. */
export function AnalyticsPanel({ snapshot }: AnalyticsPanelProps) {
  return (
    <div className="analytics" data-testid="analytics">
      <KeyboardHeatmap allKeys={snapshot.allKeys} theme={themeOf(snapshot.settings.theme)} />
      <TrendCard snapshot={snapshot} />
      <div className="an-pair">
        <TopKeys snapshot={snapshot} />
        <ActivityGrid snapshot={snapshot} />
      </div>
      <AchievementBoard snapshot={snapshot} />
    </div>
  );
}
