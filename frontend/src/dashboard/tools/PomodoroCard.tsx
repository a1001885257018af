import { Pause, Play, RotateCcw, Timer } from 'lucide-react';
import { LONG_BREAK_EVERY_CHOICES, POMODORO_MAX_MINUTES, POMODORO_MIN_MINUTES, type ToolBundle } from '../toolBundle';
import { pageClock } from './clock';
import { ringCaption, startLabel, type PomodoroMode, type PomodoroState } from './pomodoro';
import { lastDays, sessionCounts } from './pomodoroLog';

export interface PomodoroCardProps {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  pomodoro: PomodoroState;
  /** Focus sessions done since the last long break. */
  pomodoroCycle: number;
  onTogglePomodoro(): void;
  onResetPomodoro(mode?: PomodoroMode, minutes?: number): void;
}

const RADIUS = 56;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;
const pad = (n: number) => String(n).padStart(2, '0');

export const clockText = (seconds: number) => `${pad(Math.floor(seconds / 60))}:${pad(seconds % 60)}`;

const PRESETS: readonly { label: string; mode: PomodoroMode; minutes: number }[] = [
  { label: '15 分钟', mode: 'focus', minutes: 15 },
  { label: '25 分钟', mode: 'focus', minutes: 25 },
  { label: '45 分钟', mode: 'focus', minutes: 45 },
  { label: '5 分小憩', mode: 'break', minutes: 5 },
];

const MINUTE_FIELDS: readonly { mode: PomodoroMode; label: string; field: 'pomodoroFocusMin' | 'pomodoroBreakMin' | 'pomodoroLongBreakMin' }[] = [
  { mode: 'focus', label: '专注', field: 'pomodoroFocusMin' },
  { mode: 'break', label: '小憩', field: 'pomodoroBreakMin' },
  { mode: 'longBreak', label: '长休', field: 'pomodoroLongBreakMin' },
];

const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

/** Whole minutes within the limits, or null for what is not a number. */
export function chosenMinutes(text: string): number | null {
  const value = Number.parseInt(text, 10);
  if (!Number.isFinite(value)) return null;
  return Math.min(POMODORO_MAX_MINUTES, Math.max(POMODORO_MIN_MINUTES, value));
}

export function PomodoroCard({ tools, onUpdateTools, pomodoro, pomodoroCycle, onTogglePomodoro, onResetPomodoro }: PomodoroCardProps) {
  const { mode, running, remainingSeconds, totalSeconds } = pomodoro;
  const progress = totalSeconds > 0 ? Math.min(1, Math.max(0, 1 - remainingSeconds / totalSeconds)) : 0;
  const caption = ringCaption(pomodoro);
  const label = startLabel(pomodoro);
  const preset = (p: (typeof PRESETS)[number]) => {
    onUpdateTools({ ...tools, [p.mode === 'focus' ? 'pomodoroFocusMin' : 'pomodoroBreakMin']: p.minutes });
    onResetPomodoro(p.mode, p.minutes);
  };
  const storedMinutes = mode === 'focus' ? tools.pomodoroFocusMin : mode === 'break' ? tools.pomodoroBreakMin : tools.pomodoroLongBreakMin;
  /** Own minutes for a mode: stored, and the timer set to them when it shows that mode and is not running. */
  const ownMinutes = (entry: (typeof MINUTE_FIELDS)[number], text: string) => {
    const value = chosenMinutes(text);
    if (value === null || value === tools[entry.field]) return;
    onUpdateTools({ ...tools, [entry.field]: value });
    if (entry.mode === mode && !running) onResetPomodoro(mode, value);
  };
  const now = pageClock.date();
  const counts = sessionCounts(tools.pomodoroLog, now);
  const week = lastDays(tools.pomodoroLog, now, 7);
  const most = Math.max(1, ...week.map((d) => d.sessions));
  return (
    <section className={`card-surface tl-card tl-pomo is-${mode}`} data-testid="tool-pomodoro">
      <div className="card-head">
        <h2 className="bento-title tl-title">
          <Timer size={18} /> 番茄时钟
        </h2>
        <div className="tl-switch" role="group">
          <button type="button" className={mode === 'focus' ? 'is-on is-focus' : ''} onClick={() => onResetPomodoro('focus')}>
            专注
          </button>
          <button type="button" className={mode === 'break' ? 'is-on is-break' : ''} onClick={() => onResetPomodoro('break')}>
            小憩
          </button>
          <button type="button" className={mode === 'longBreak' ? 'is-on is-blue' : ''} onClick={() => onResetPomodoro('longBreak')}>
            长休
          </button>
        </div>
      </div>
      <div className="pomo-body">
        <button type="button" className="pomo-ring" onClick={onTogglePomodoro} aria-label={label}>
          <svg width="132" height="132" viewBox="0 0 132 132" aria-hidden="true">
            <circle className="pomo-track" cx="66" cy="66" r={RADIUS} strokeWidth="8" fill="none" />
            <circle
              className="pomo-arc"
              cx="66"
              cy="66"
              r={RADIUS}
              strokeWidth="8"
              fill="none"
              strokeLinecap="round"
              strokeDasharray={CIRCUMFERENCE}
              strokeDashoffset={CIRCUMFERENCE * (1 - progress)}
              transform="rotate(-90 66 66)"
              data-progress={progress.toFixed(4)}
            />
          </svg>
          <span className="pomo-center">
            <b className="num" data-testid="pomo-time">
              {clockText(remainingSeconds)}
            </b>
            <small data-testid="pomo-caption">{caption}</small>
          </span>
        </button>
        <div className="pomo-side">
          <div className="pomo-presets">
            {PRESETS.map((p) => (
              <button
                type="button"
                key={p.label}
                className={`dchip${p.mode === mode && p.minutes === storedMinutes && totalSeconds === p.minutes * 60 ? ' is-active' : ''}`}
                onClick={() => preset(p)}
              >
                {p.label}
              </button>
            ))}
          </div>
          <div className="pomo-actions">
            <button
              type="button"
              className={`pomo-start ${running ? 'is-running' : `is-${mode}`}`}
              onClick={onTogglePomodoro}
              data-testid="pomo-start"
            >
              {running ? <Pause size={15} /> : <Play size={15} />}
              {label}
            </button>
            <button type="button" className="round-btn" title="重置" onClick={() => onResetPomodoro()}>
              <RotateCcw size={15} />
            </button>
          </div>
        </div>
      </div>
      <div className="pomo-own" data-testid="pomo-own">
        {MINUTE_FIELDS.map((entry) => (
          <label key={entry.field} className="pomo-field">
            <span>{entry.label}</span>
            <input
              key={tools[entry.field]}
              type="number"
              className="tl-input num"
              min={POMODORO_MIN_MINUTES}
              max={POMODORO_MAX_MINUTES}
              defaultValue={tools[entry.field]}
              aria-label={`${entry.label}分钟`}
              onBlur={(e) => ownMinutes(entry, e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') ownMinutes(entry, e.currentTarget.value);
              }}
            />
            <small>分</small>
          </label>
        ))}
        <label className="pomo-field">
          <span>每</span>
          <select
            className="tl-input num"
            aria-label="几轮专注后长休"
            value={tools.pomodoroLongBreakEvery}
            onChange={(e) => onUpdateTools({ ...tools, pomodoroLongBreakEvery: Number(e.target.value) })}
          >
            {LONG_BREAK_EVERY_CHOICES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
          <small>轮后长休</small>
        </label>
        <label className="pomo-auto">
          <input
            type="checkbox"
            checked={tools.pomodoroAutoStart}
            onChange={(e) => onUpdateTools({ ...tools, pomodoroAutoStart: e.target.checked })}
          />
          自动开始下一阶段
        </label>
      </div>
      <div className="pomo-stats" data-testid="pomo-stats">
        <span data-testid="pomo-counts">
          今日完成 <b className="num">{counts.today}</b> 个 · 本周 <b className="num">{counts.week}</b> 个
          <small data-testid="pomo-cycle">
            {' '}
            · 本轮 {Math.min(pomodoroCycle, tools.pomodoroLongBreakEvery)}/{tools.pomodoroLongBreakEvery}
          </small>
        </span>
        <span className="pomo-history" aria-label="最近 7 天完成的番茄">
          {week.map((d) => (
            <span key={d.date} className="pomo-day" title={`${d.date}：${d.sessions} 个，${d.minutes} 分钟`} data-date={d.date} data-sessions={d.sessions}>
              <i style={{ height: `${Math.round((d.sessions / most) * 100)}%` }} />
              <small>{WEEKDAYS[new Date(`${d.date}T12:00:00`).getDay()]}</small>
            </span>
          ))}
        </span>
      </div>
    </section>
  );
}
