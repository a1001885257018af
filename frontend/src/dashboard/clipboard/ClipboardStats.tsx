import { Archive, ClipboardCopy, Pin, ShieldCheck, ShieldOff } from 'lucide-react';
import type { ClipboardStatePayload } from '../../services/types';
import { withSeparators } from '../stats';

export interface ClipboardStatsProps {
  state: ClipboardStatePayload;
  onTogglePause(): void;
}

/** The three figures and the pause card. */
export function ClipboardStats({ state, onTogglePause }: ClipboardStatsProps) {
  const { paused } = state;
  return (
    <div className="cb-stats">
      <section className="card-surface cb-stat">
        <div className="cb-stat-head">
          <span className="eyebrow">今日复制</span>
          <ClipboardCopy size={16} className="cb-stat-icon" />
        </div>
        <b className="cb-stat-value num is-pink" data-testid="cb-today">
          {withSeparators(state.todayCount)}
        </b>
      </section>
      <section className="card-surface cb-stat">
        <div className="cb-stat-head">
          <span className="eyebrow">累计收纳</span>
          <Archive size={16} className="cb-stat-icon" />
        </div>
        <b className="cb-stat-value num" data-testid="cb-total">
          {withSeparators(state.totalCount)}
        </b>
      </section>
      <section className="card-surface cb-stat">
        <div className="cb-stat-head">
          <span className="eyebrow">置顶收藏</span>
          <Pin size={16} className="cb-stat-icon" />
        </div>
        <b className="cb-stat-value num is-amber" data-testid="cb-pinned">
          {withSeparators(state.pinnedCount)}
        </b>
      </section>
      <button
        type="button"
        className={`card-surface cb-stat cb-pause${paused ? ' is-paused' : ''}`}
        data-testid="cb-pause"
        aria-pressed={paused}
        onClick={onTogglePause}
      >
        <span className="cb-pause-text">
          <span className="cb-pause-title">
            <i className={`cb-dot${paused ? ' is-paused' : ''}`} />
            {paused ? '监听已暂停' : '实时监听中'}
          </span>
          <span className="cb-pause-hint">{paused ? '点击恢复记录' : '点击暂停隐私保护'}</span>
        </span>
        {paused ? <ShieldOff size={34} className="cb-pause-icon" /> : <ShieldCheck size={34} className="cb-pause-icon" />}
      </button>
    </div>
  );
}
