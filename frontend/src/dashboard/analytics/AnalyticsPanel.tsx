import type { AppSettings, DashboardSnapshot } from '../../services/types';
import { themeOf } from '../stats';
import { AchievementBoard } from './AchievementBoard';
import { ActivityGrid } from './ActivityGrid';
import { KeyboardHeatmap } from './KeyboardHeatmap';
import { RangeStats } from './RangeStats';
import { TopKeys } from './TopKeys';
import { TrendCard } from './TrendCard';

export interface AnalyticsPanelProps {
  snapshot: DashboardSnapshot;
  onUpdateSettings: (change: Partial<AppSettings>) => Promise<boolean>;
  onToast: (text: string) => void;
}

/** Keyboard and mouse heat, trends, rankings, any span of dates and the achievements board. */
export function AnalyticsPanel({ snapshot, onUpdateSettings, onToast }: AnalyticsPanelProps) {
  return (
    <div className="analytics" data-testid="analytics">
      <KeyboardHeatmap allKeys={snapshot.allKeys} theme={themeOf(snapshot.settings.theme)} />
      <TrendCard snapshot={snapshot} />
      <div className="an-pair">
        <TopKeys snapshot={snapshot} />
        <ActivityGrid snapshot={snapshot} />
      </div>
      <RangeStats settings={snapshot.settings} onUpdateSettings={onUpdateSettings} onToast={onToast} />
      <AchievementBoard snapshot={snapshot} />
    </div>
  );
}
