import { Pause, Play, RotateCcw, Timer } from 'lucide-react';
import type { ToolBundle } from '../toolBundle';
import { ringCaption, startLabel, type PomodoroMode, type PomodoroState } from './pomodoro';

export interface PomodoroCardProps {
  tools: ToolBundle;
  onUpdateTools(bundle: ToolBundle): void;
  pomodoro: PomodoroState;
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

export function PomodoroCard({ tools, onUpdateTools, pomodoro, onTogglePomodoro, onResetPomodoro }: PomodoroCardProps) {
  const { mode, running, remainingSeconds, totalSeconds } = pomodoro;
  const progress = totalSeconds > 0 ? Math.min(1, Math.max(0, 1 - remainingSeconds / totalSeconds)) : 0;
  const caption = ringCaption(pomodoro);
  const label = startLabel(pomodoro);
  const preset = (p: (typeof PRESETS)[number]) => {
    onUpdateTools({ ...tools, [p.mode === 'focus' ? 'pomodoroFocusMin' : 'pomodoroBreakMin']: p.minutes });
    onResetPomodoro(p.mode, p.minutes);
  };
  const storedMinutes = mode === 'focus' ? tools.pomodoroFocusMin : tools.pomodoroBreakMin;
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
    </section>
  );
}
