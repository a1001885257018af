/** The tool bundle (notes, to-dos, countdowns, pomodoro minutes), held by the shell and stored on every change. */
import { STORAGE_KEYS, pageStorage, readJson, writeJson, type TextStore } from './storage';
import { addLocalDays, localDate } from './tools/dates';
import { DEFAULT_LONG_BREAK_EVERY, DEFAULT_LONG_BREAK_MIN, type PomodoroMinutes, type PomodoroMode, type SavedPomodoro } from './tools/pomodoro';
import { readLog, type PomodoroDay } from './tools/pomodoroLog';

export interface StickyNote {
  id: string;
  content: string;
  color: string;
  updatedAt: string;
}

export interface TodoItem {
  id: string;
  text: string;
  done: boolean;
  remindTime?: string;
  remindedDate?: string;
  createdAt: string;
}

export interface Countdown {
  id: string;
  title: string;
  date: string;
  kind: 'anniversary' | 'countdown';
  emoji: string;
}

export interface ToolBundle {
  notes: StickyNote[];
  todos: TodoItem[];
  countdowns: Countdown[];
  pomodoroFocusMin: number;
  pomodoroBreakMin: number;
  pomodoroLongBreakMin: number;
  /** A long break after every this many focus sessions (2–8). */
  pomodoroLongBreakEvery: number;
  /** The next phase starts by itself. */
  pomodoroAutoStart: boolean;
  /** Completed focus sessions per day. */
  pomodoroLog: PomodoroDay[];
  /** The timer while it is not running (paused, or waiting for its next phase), so a reload keeps it; null: a fresh focus. */
  pomodoroTimer: SavedPomodoro | null;
}

/** Limits of the minutes one can choose for a phase. */
export const POMODORO_MIN_MINUTES = 1;
export const POMODORO_MAX_MINUTES = 180;
export const LONG_BREAK_EVERY_CHOICES = [2, 3, 4, 5, 6, 8] as const;

/** The default bundle; its dates are the user's local calendar days at `now`. */
export function defaultToolBundle(now: Date = new Date()): ToolBundle {
  return {
    notes: [{ id: 'note_welcome', content: '随手记点灵感、快递单号或想买的零食，关闭软件也不会丢哦 ✨', color: 'cream', updatedAt: '今天' }],
    todos: [{ id: 'todo_welcome', text: '喝一杯温水，放松一下眼睛', done: false, createdAt: '今天' }],
    countdowns: [
      { id: 'cd_anniversary', title: '在一起纪念日', date: localDate(now), kind: 'anniversary', emoji: '💗' },
      { id: 'cd_weekend', title: '下次约会 / 周末', date: addLocalDays(now, 3), kind: 'countdown', emoji: '🎉' },
    ],
    pomodoroFocusMin: 25,
    pomodoroBreakMin: 5,
    pomodoroLongBreakMin: DEFAULT_LONG_BREAK_MIN,
    pomodoroLongBreakEvery: DEFAULT_LONG_BREAK_EVERY,
    pomodoroAutoStart: false,
    pomodoroLog: [],
    pomodoroTimer: null,
  };
}

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback);
const CLOCK = /^([01]\d|2[0-3]):[0-5]\d$/;

/** Entries that are not objects are dropped; missing or mistyped fields are filled in. */
function entries<T>(value: unknown, fallback: T[], prefix: string, fill: (entry: Fields, id: string) => T): T[] {
  if (!Array.isArray(value)) return fallback;
  return value.filter(isRecord).map((entry, i) => fill(entry, text(entry.id) || `${prefix}${i}`));
}

const note = (e: Fields, id: string): StickyNote => ({ id, content: text(e.content), color: text(e.color, 'cream'), updatedAt: text(e.updatedAt) });

function todo(e: Fields, id: string): TodoItem {
  const item: TodoItem = { id, text: text(e.text), done: e.done === true, createdAt: text(e.createdAt) };
  if (typeof e.remindTime === 'string' && CLOCK.test(e.remindTime)) item.remindTime = e.remindTime;
  if (typeof e.remindedDate === 'string') item.remindedDate = e.remindedDate;
  return item;
}

const countdown = (e: Fields, id: string): Countdown => ({
  id,
  title: text(e.title),
  date: text(e.date),
  kind: e.kind === 'countdown' ? 'countdown' : 'anniversary',
  emoji: text(e.emoji, '💗') || '💗',
});

/** Minutes that are not a positive number read as the default. */
const minutes = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback);

const MODES: readonly PomodoroMode[] = ['focus', 'break', 'longBreak'];

/** A stored timer that is not running, with whole seconds within its phase; anything else is null. */
function savedTimer(value: unknown): SavedPomodoro | null {
  if (!isRecord(value)) return null;
  const { mode, remainingSeconds: left, totalSeconds: total, cycle } = value;
  if (typeof mode !== 'string' || !MODES.includes(mode as PomodoroMode)) return null;
  if (typeof left !== 'number' || typeof total !== 'number' || !Number.isInteger(left) || !Number.isInteger(total)) return null;
  if (total <= 0 || left < 0 || left > total) return null;
  const timer: SavedPomodoro = { mode: mode as PomodoroMode, running: false, remainingSeconds: left, totalSeconds: total };
  if (typeof cycle === 'number' && Number.isInteger(cycle) && cycle >= 0) timer.cycle = cycle;
  return timer;
}

const every = (value: unknown) =>
  typeof value === 'number' && Number.isInteger(value) && value >= 2 && value <= 8 ? value : DEFAULT_LONG_BREAK_EVERY;

/** The stored bundle; each field falls back to its default when missing or of the wrong kind. */
export function loadToolBundle(store: TextStore | null = pageStorage(), now: Date = new Date()): ToolBundle {
  const defaults = defaultToolBundle(now);
  const stored = readJson(STORAGE_KEYS.tools, null, store);
  if (!isRecord(stored)) return defaults;
  return {
    notes: entries(stored.notes, defaults.notes, 'note_', note),
    todos: entries(stored.todos, defaults.todos, 'todo_', todo),
    countdowns: entries(stored.countdowns, defaults.countdowns, 'cd_', countdown),
    pomodoroFocusMin: minutes(stored.pomodoroFocusMin, 25),
    pomodoroBreakMin: minutes(stored.pomodoroBreakMin, 5),
    pomodoroLongBreakMin: minutes(stored.pomodoroLongBreakMin, DEFAULT_LONG_BREAK_MIN),
    pomodoroLongBreakEvery: every(stored.pomodoroLongBreakEvery),
    pomodoroAutoStart: stored.pomodoroAutoStart === true,
    pomodoroLog: readLog(stored.pomodoroLog),
    pomodoroTimer: savedTimer(stored.pomodoroTimer),
  };
}

/** The pomodoro's minutes per mode from a bundle (25, 5 and 15 unless positive). */
export function pomodoroMinutes(bundle: ToolBundle): Required<PomodoroMinutes> {
  return {
    focus: minutes(bundle.pomodoroFocusMin, 25),
    break: minutes(bundle.pomodoroBreakMin, 5),
    longBreak: minutes(bundle.pomodoroLongBreakMin, DEFAULT_LONG_BREAK_MIN),
  };
}

export function saveToolBundle(bundle: ToolBundle, store: TextStore | null = pageStorage()): void {
  writeJson(STORAGE_KEYS.tools, bundle, store);
}
