import type { DashboardSnapshot } from '../../services/types';
import type { TabId } from '../tabs';
import { ActivityCurveCard } from './ActivityCurveCard';
import { GoalCard } from './GoalCard';
import { LifetimeCard } from './LifetimeCard';
import { PetStageCard } from './PetStageCard';
import { ShareCard } from './ShareCard';
import './overview.css';

export interface OverviewPanelProps {
  snapshot: DashboardSnapshot;
  liveKpm: number;
  dashboardVisible: boolean;
  onToast(text: string): void;
  onNavigate(tab: TabId): void;
}

/** Today at a glance: a pure view of the snapshot and the live kpm. */
export function OverviewPanel({ snapshot, liveKpm, dashboardVisible, onToast, onNavigate }: OverviewPanelProps) {
  return (
    <div className="overview" data-testid="overview">
      <div className="ov-row1">
        <ActivityCurveCard snapshot={snapshot} />
        <ShareCard snapshot={snapshot} onNavigate={onNavigate} />
        <GoalCard snapshot={snapshot} liveKpm={liveKpm} onToast={onToast} />
      </div>
      <div className="ov-row2">
        <PetStageCard snapshot={snapshot} liveKpm={liveKpm} dashboardVisible={dashboardVisible} onNavigate={onNavigate} />
        <LifetimeCard snapshot={snapshot} onToast={onToast} onNavigate={onNavigate} />
      </div>
    </div>
  );
}
