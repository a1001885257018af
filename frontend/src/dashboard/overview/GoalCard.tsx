import { Sparkles } from 'lucide-react';
import * as api from '../../services/api';
import type { DashboardSnapshot } from '../../services/types';
import { clicksOf, litCells, percentOf, withSeparators } from '../stats';

export interface GoalCardProps {
  snapshot: DashboardSnapshot;
  liveKpm: number;
  onToast(text: string): void;
}

export function GoalCard({ snapshot, liveKpm, onToast }: GoalCardProps) {
  const { today, settings } = snapshot;
  const goal = settings.dailyKeyGoal;
  const goalPercent = percentOf(today.keyCount, goal);
  const lit = litCells(goalPercent, 22);
  const cheer = () => {
    api.triggerPetInteract('cheer').then(() => onToast('已向桌宠发送打气 ✨'), (e: unknown) => onToast(String(e)));
  };
  return (
    <section className="card-surface ov-card ov-goal">
      <h2 className="bento-title">今日目标与状态</h2>
      <div className="goal-block card-soft">
        <div className="goal-line">
          <span className="goal-name">疾风手速挑战</span>
          <span className={`badge ${today.peakKpm >= 100 ? 'badge-mint' : 'badge-amber'}`}>
            {today.peakKpm >= 100 ? '已达成' : '冲刺中'}
          </span>
        </div>
        <div className="goal-detail num" data-testid="speed-line">
          当前 {liveKpm} KPM · 峰值 {today.peakKpm} KPM
        </div>
      </div>
      <div className="goal-block card-soft">
        <div className="goal-line">
          <span className="goal-name">每日敲击目标</span>
          <span className={`badge ${goalPercent === 100 ? 'badge-mint' : 'badge-accent'}`}>
            {goalPercent === 100 ? '已完成' : '进行中'}
          </span>
        </div>
        <div className="goal-detail num" data-testid="goal-line">
          {withSeparators(today.keyCount)} / {withSeparators(goal)} 次
        </div>
        <div className="goal-progress-label">
          <span>完成进度</span>
          <b className="num">{goalPercent}%</b>
        </div>
        <div className="pills22" data-testid="goal-pills">
          {Array.from({ length: 22 }, (_, i) => (
            <i key={i} className={i < lit ? 'on' : ''} />
          ))}
        </div>
      </div>
      <div className="goal-foot">
        <span className="num">鼠标点击 {clicksOf(today)} 次</span>
        <button type="button" className="btn-obsidian btn-small" onClick={cheer}>
          <Sparkles size={14} /> 发送打气
        </button>
      </div>
    </section>
  );
}
