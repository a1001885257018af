import { Shirt } from 'lucide-react';
import type { DashboardSnapshot } from '../../services/types';
import { avatarOf } from '../appAvatar';
import { clicksOf, displayName, duration, energyBars, litCells, percentOf, waveBars } from '../stats';
import type { TabId } from '../tabs';
import { petCaption } from './petCaption';
import { PetPreview } from './PetPreview';

export interface PetStageCardProps {
  snapshot: DashboardSnapshot;
  liveKpm: number;
  dashboardVisible: boolean;
  onNavigate(tab: TabId): void;
}

export function PetStageCard({ snapshot, liveKpm, dashboardVisible, onNavigate }: PetStageCardProps) {
  const { today, settings, hourly } = snapshot;
  const caption = petCaption(settings);
  const goalPercent = percentOf(today.keyCount, settings.dailyKeyGoal);
  const expPercent = percentOf(snapshot.expCurrent, snapshot.expNext);
  const squares = litCells(goalPercent, 16);
  const bars = energyBars(today, goalPercent, liveKpm);
  const wave = waveBars(hourly);

  return (
    <section className="card-surface ov-card ov-stage">
      <div className="stage-pet">
        <PetPreview settings={settings} liveKpm={liveKpm} dashboardVisible={dashboardVisible} />
        <span className="live-badge">
          <i className="live-dot" />
          Live 陪伴中
        </span>
        <button type="button" className="round-btn stage-wardrobe" title="换装" onClick={() => onNavigate('wardrobe')}>
          <Shirt size={16} />
        </button>
        <div className="stage-stats">
          <div>
            <small>专注时长</small>
            <b className="num" data-testid="focus-time">{duration(today.activeSeconds)}</b>
          </div>
          <div>
            <b className="num" data-testid="stage-kpm">{liveKpm} KPM</b>
            <small>实时手速</small>
          </div>
          <div>
            <small>今日点击</small>
            <b className="num">{clicksOf(today)} 次</b>
          </div>
        </div>
      </div>

      <div className="stage-monitor">
        <div className="card-head">
          <h2 className="bento-title">实时工位能量监控</h2>
          <button type="button" className="caption-pill bento-pill" onClick={() => onNavigate('wardrobe')}>
            {caption} ▾
          </button>
        </div>

        <div className="profile card-soft">
          <img className="profile-avatar" src={avatarOf(settings.userAvatar)} alt="" />
          <div className="profile-main">
            <div className="profile-name">
              {displayName(settings)} · Lv.{snapshot.level}
            </div>
            <div className="eyebrow">{caption}</div>
            <div className="exp-line">
              <span>成长经验</span>
              <b className="num" data-testid="exp-percent">{expPercent}%</b>
            </div>
            <div className="bar">
              <i style={{ width: `${expPercent}%` }} />
            </div>
          </div>
        </div>

        <div className="monitor-grid">
          <div className="monitor-goal card-soft">
            <div className="monitor-head">
              <span>目标达成度</span>
              <span className="eyebrow num">{settings.dailyKeyGoal} 键</span>
            </div>
            <div className="goal-big num">
              {goalPercent}
              <small>%</small>
            </div>
            <div className="eyebrow">今日进度</div>
            <div className="squares16" data-testid="goal-squares">
              {Array.from({ length: 16 }, (_, i) => (
                <i key={i} className={i < squares ? 'on' : ''} />
              ))}
            </div>
          </div>

          <div className="monitor-energy card-soft">
            <div className="monitor-head">
              <span>五维键鼠能量仪</span>
              <span className="badge badge-accent">元气满满</span>
            </div>
            <div className="energy-bars">
              {bars.map((b) => (
                <div key={b.label} className="energy-bar">
                  <span className="num">{b.percent}%</span>
                  <div className="energy-track">
                    <i style={{ height: `${Math.max(40, b.percent)}%` }} />
                  </div>
                  <small>{b.label}</small>
                </div>
              ))}
            </div>
          </div>
        </div>

        <div className="monitor-wave card-soft">
          <div className="monitor-head">
            <span>24h 活跃波形</span>
            <span className="eyebrow num">{today.scrollCount} 滚轮</span>
          </div>
          <div className="wave" data-testid="wave">
            {wave.map((w) => (
              <i key={w.label} className={w.value > 0 ? 'on' : ''} style={{ height: `${w.height}%` }} title={`${w.label}: ${w.value} 次互动`} />
            ))}
          </div>
          <div className="wave-foot">
            <span className="num">
              <b>{today.peakKpm}</b> 峰值 KPM
            </span>
            <span className="eyebrow">00:00 → 23:00</span>
          </div>
        </div>
      </div>
    </section>
  );
}
