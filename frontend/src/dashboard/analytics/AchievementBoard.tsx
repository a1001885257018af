import { Crown, Flame, Footprints, Heart, Keyboard, Moon, Mouse, Rocket, Sparkles, Target, Waves, Zap, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import type { DashboardSnapshot } from '../../services/types';
import { achievementFilters, percentOf, withSeparators } from '../stats';

export interface AchievementBoardProps {
  snapshot: DashboardSnapshot;
}

const ICONS: Record<string, LucideIcon> = {
  sparkles: Sparkles, keyboard: Keyboard, flame: Flame, crown: Crown, zap: Zap, rocket: Rocket,
  mouse: Mouse, target: Target, waves: Waves, footprints: Footprints, moon: Moon, heart: Heart,
};

export function AchievementBoard({ snapshot }: AchievementBoardProps) {
  const { achievements } = snapshot;
  const [filter, setFilter] = useState('全部');
  const filters = achievementFilters(achievements);
  const shown = filter === '全部' ? achievements : achievements.filter((a) => a.category === filter);
  const unlocked = achievements.filter((a) => a.unlocked).length;
  return (
    <section className="card-surface an-card ach-board">
      <div className="ach-head">
        <h2 className="bento-title">成长成就</h2>
        <div className="ach-stats">
          <div>
            <b className="num" data-testid="ach-unlocked">
              {unlocked} / {achievements.length}
            </b>
            <small>已解锁成就</small>
          </div>
          <div>
            <b className="num">{withSeparators(snapshot.achievementPoints)}</b>
            <small>Nimbi星尘积分</small>
          </div>
          <div>
            <b className="num">{withSeparators(snapshot.lifetime.totalKeys)}</b>
            <small>历史累计按键</small>
          </div>
        </div>
      </div>
      <div className="ach-filters" role="tablist">
        {filters.map((f) => (
          <button key={f} type="button" className={`dchip${f === filter ? ' is-active' : ''}`} onClick={() => setFilter(f)}>
            {f}
          </button>
        ))}
      </div>
      <div className="ach-grid" data-testid="ach-grid">
        {shown.map((a) => {
          const Icon = ICONS[a.icon] ?? Sparkles;
          const p = percentOf(a.current, a.target);
          return (
            <article key={a.id} className={`ach-card card-soft${a.unlocked ? ' is-unlocked' : ' is-locked'}`} data-id={a.id}>
              <div className="ach-top">
                <span className="ach-icon">
                  <Icon size={18} />
                </span>
                <span className={`rarity rarity-${a.rarity.toLowerCase()}`}>{a.rarity}</span>
                <span className="ach-points num">+{a.points} 星尘</span>
              </div>
              <div className="ach-title-row">
                <h3>{a.title}</h3>
                <span className={`badge ${a.unlocked ? 'badge-mint' : 'badge-soft'}`}>{a.unlocked ? '已达成' : a.category}</span>
              </div>
              <p className="ach-desc">{a.description}</p>
              <div className="ach-progress num">
                <span>
                  进度 {a.current} / {a.target}
                </span>
                <span>{p}%</span>
              </div>
              <div className={`bar${a.unlocked ? ' is-mint' : ''}`}>
                <i style={{ width: `${p}%` }} />
              </div>
              <div className="ach-reward">🎁 {a.rewardText}</div>
              {a.unlockedAt && <div className="ach-time num">{a.unlockedAt}</div>}
            </article>
          );
        })}
      </div>
    </section>
  );
}
