/**
 * The pomodoro timer, run by the shell so it keeps counting on every tab.
 * A running phase keeps its deadline on the monotonic clock and each tick
 * shows the time left from it: a hidden page's timers are throttled, and
 * counting ticks would make the phase run long.
 */
import type { EngineClock } from './clock';

export type PomodoroMode = 'focus' | 'break' | 'longBreak';

/** The other phase the pet's capsule and the reminders know: a long break is a break to them. */
export const hudMode = (mode: PomodoroMode): 'focus' | 'break' => (mode === 'focus' ? 'focus' : 'break');

export interface PomodoroState {
  mode: PomodoroMode;
  running: boolean;
  remainingSeconds: number;
  totalSeconds: number;
}

/** Stopped partway through its phase: the next start goes on from the time left. */
export function isPaused(s: PomodoroState): boolean {
  return !s.running && s.remainingSeconds > 0 && s.remainingSeconds < s.totalSeconds;
}

/** The start button's text: a paused phase is resumed, not started. */
export function startLabel(s: PomodoroState): string {
  if (s.running) return '暂停倒计时';
  if (isPaused(s)) return s.mode === 'focus' ? '继续专注' : '继续休息';
  return '开始专注';
}

/** The line under the time in the ring. */
export function ringCaption(s: PomodoroState): string {
  if (s.running) return s.mode === 'focus' ? '专注进行中' : s.mode === 'longBreak' ? '长休充电中' : '休息充电中';
  return isPaused(s) ? '已暂停，点击继续' : '点击开始';
}

/** The timer as stored while the page is unloaded: a running phase keeps its wall-clock end. */
export interface SavedPomodoro extends PomodoroState {
  /** Wall-clock ms at which a running phase ends. */
  endsAt?: number;
  /** Focus sessions done since the last long break. */
  cycle?: number;
}

export interface PomodoroMinutes {
  focus: number;
  break: number;
  /** 15 when absent. */
  longBreak?: number;
}

export const DEFAULT_LONG_BREAK_MIN = 15;
export const DEFAULT_LONG_BREAK_EVERY = 4;

export interface PomodoroDeps {
  clock: EngineClock;
  /** The stored minutes of each mode, read when a phase is set up. */
  minutes(): PomodoroMinutes;
  hud(active: boolean, mode: PomodoroMode, remainingSeconds: number): void;
  reminder(title: string, content: string): void;
  chime(): void;
  /** After how many focus sessions a long break comes (absent: never). */
  longBreakEvery?(): number;
  /** Whether the next phase starts by itself when one ends. */
  autoStart?(): boolean;
  /** A phase ran to its end; `cycle` is the focus sessions done since the last long break. */
  completed?(mode: PomodoroMode, totalSeconds: number, cycle: number): void;
}

/** A tick that fires a little early still shows the second it belongs to. */
const EARLY_TICK_MS = 20;

export class PomodoroTimer {
  private state: PomodoroState;
  private deadline = 0;
  private stopTicking: (() => void) | null = null;
  private readonly listeners = new Set<() => void>();
  /** Focus sessions completed since the last long break. */
  cycle = 0;

  constructor(private readonly deps: PomodoroDeps) {
    const seconds = deps.minutes().focus * 60;
    this.state = { mode: 'focus', running: false, remainingSeconds: seconds, totalSeconds: seconds };
  }

  get current(): PomodoroState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Sends the current state to the pet's capsule (a page that has just started says what it holds). */
  announce(): void {
    const { running, mode } = this.state;
    this.deps.hud(running, mode, running ? this.left() : this.state.remainingSeconds);
  }

  toggle(): void {
    const { mode, running } = this.state;
    if (running) {
      const remaining = this.left();
      // A phase whose end has passed before its tick ran ends now, as the tick would have ended it.
      if (remaining <= 0) {
        this.finish();
        return;
      }
      this.halt();
      this.set({ ...this.state, running: false, remainingSeconds: remaining });
      this.deps.hud(false, mode, remaining);
      return;
    }
    if (this.state.remainingSeconds <= 0) return;
    this.deadline = this.deps.clock.now() + this.state.remainingSeconds * 1000;
    this.set({ ...this.state, running: true });
    this.deps.hud(true, mode, this.state.remainingSeconds);
    this.stopTicking = this.deps.clock.every(1000, () => this.tick());
  }

  /** Stops and sets up `mode` (default: the current one) with `minutes` (default: its stored minutes). */
  reset(mode?: PomodoroMode, minutes?: number): void {
    const next = mode ?? this.state.mode;
    const seconds = Math.round((minutes ?? this.minutesOf(next)) * 60);
    this.halt();
    this.deps.hud(false, next, seconds);
    this.set({ mode: next, running: false, remainingSeconds: seconds, totalSeconds: seconds });
  }

  /** The state to store, with a running phase's end on the wall clock. */
  save(): SavedPomodoro {
    if (!this.state.running) return { ...this.state, cycle: this.cycle };
    const leftMs = Math.max(0, this.deadline - this.deps.clock.now());
    return { ...this.state, cycle: this.cycle, endsAt: this.deps.clock.date().getTime() + leftMs };
  }

  /** Wall-clock ms of the running phase's end; null while stopped. */
  endsAt(): number | null {
    return this.state.running ? (this.save().endsAt ?? null) : null;
  }

  /**
   * Takes back a stored timer (a page loaded again). A running phase goes on
   * to its wall-clock end; one whose end passed meanwhile ends at once.
   */
  resume(saved: SavedPomodoro): void {
    const { mode, running, remainingSeconds, totalSeconds } = saved;
    if ((mode !== 'focus' && mode !== 'break' && mode !== 'longBreak') || !Number.isFinite(remainingSeconds) || !Number.isFinite(totalSeconds)) return;
    this.halt();
    if (typeof saved.cycle === 'number' && Number.isInteger(saved.cycle) && saved.cycle >= 0) this.cycle = saved.cycle;
    if (!running || typeof saved.endsAt !== 'number') {
      this.set({ mode, running: false, remainingSeconds, totalSeconds });
      this.announce();
      return;
    }
    this.deadline = this.deps.clock.now() + (saved.endsAt - this.deps.clock.date().getTime());
    this.set({ mode, running: true, remainingSeconds: this.left(), totalSeconds });
    if (this.left() <= 0) {
      this.finish();
      return;
    }
    this.announce();
    this.stopTicking = this.deps.clock.every(1000, () => this.tick());
  }

  /** Stops ticking for good (the page is going away). */
  dispose(): void {
    this.halt();
  }

  private tick(): void {
    if (!this.state.running) return;
    const { mode } = this.state;
    const remaining = this.left();
    if (remaining > 0) {
      if (remaining !== this.state.remainingSeconds) {
        this.set({ ...this.state, remainingSeconds: remaining });
        this.deps.hud(true, mode, remaining);
      }
      return;
    }
    this.finish();
  }

  /**
   * Ends the running phase: chime, reminder, and the next phase set up, waiting
   * or (auto-start) running. Every `longBreakEvery`-th focus session is followed
   * by the long break, which starts the count again.
   */
  private finish(): void {
    const { mode, totalSeconds } = this.state;
    this.halt();
    this.deps.chime();
    this.deps.hud(false, mode, 0);
    if (mode === 'focus') {
      this.deps.reminder('番茄专注完成 🍅', `太棒了！刚完成 ${Math.round(totalSeconds / 60)} 分钟专注，起来喝口水放松一下吧~`);
    } else {
      this.deps.reminder('小憩时间结束 ✨', '休息完毕，准备开启下一轮专注吧！');
    }
    let next: PomodoroMode = 'focus';
    if (mode === 'focus') {
      this.cycle += 1;
      const every = this.deps.longBreakEvery?.() ?? 0;
      next = every > 0 && this.cycle >= every ? 'longBreak' : 'break';
    } else if (mode === 'longBreak') {
      this.cycle = 0;
    }
    this.deps.completed?.(mode, totalSeconds, this.cycle);
    const seconds = Math.round(this.minutesOf(next) * 60);
    this.set({ mode: next, running: false, remainingSeconds: seconds, totalSeconds: seconds });
    this.deps.hud(false, next, seconds);
    if (this.deps.autoStart?.()) this.toggle();
  }

  private minutesOf(mode: PomodoroMode): number {
    const stored = this.deps.minutes();
    return mode === 'longBreak' ? (stored.longBreak ?? DEFAULT_LONG_BREAK_MIN) : stored[mode];
  }

  private left(): number {
    return Math.max(0, Math.ceil((this.deadline - this.deps.clock.now() - EARLY_TICK_MS) / 1000));
  }

  private halt(): void {
    this.stopTicking?.();
    this.stopTicking = null;
  }

  private set(next: PomodoroState): void {
    this.state = next;
    for (const listener of this.listeners) listener();
  }
}
