/** The tool bundle (notes, to-dos, countdowns, pomodoro minutes), held by the shell and stored on every change. */
import { STORAGE_KEYS, pageStorage, readJson, writeJson, type TextStore } from './storage';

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
}

const utcDate = (d: Date) => d.toISOString().slice(0, 10);

export function defaultToolBundle(now: Date = new Date()): ToolBundle {
  const inThreeDays = new Date(now.getTime() + 3 * 86_400_000);
  return {
    notes: [{ id: 'note_welcome', content: '随手记点灵感、快递单号或想买的零食，关闭软件也不会丢哦 ✨', color: 'cream', updatedAt: '今天' }],
    todos: [{ id: 'todo_welcome', text: '喝一杯温水，放松一下眼睛', done: false, createdAt: '今天' }],
    countdowns: [
      { id: 'cd_anniversary', title: '在一起纪念日', date: utcDate(now), kind: 'anniversary', emoji: '💗' },
      { id: 'cd_weekend', title: '下次约会 / 周末', date: utcDate(inThreeDays), kind: 'countdown', emoji: '🎉' },
    ],
    pomodoroFocusMin: 25,
    pomodoroBreakMin: 5,
  };
}

/** The stored bundle; each field falls back to its default when missing or of the wrong kind. */
export function loadToolBundle(store: TextStore | null = pageStorage(), now: Date = new Date()): ToolBundle {
  const defaults = defaultToolBundle(now);
  const stored = readJson(STORAGE_KEYS.tools, null, store);
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return defaults;
  const s = stored as Record<string, unknown>;
  const list = <T>(value: unknown, fallback: T[]): T[] => (Array.isArray(value) ? (value as T[]) : fallback);
  const minutes = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
  return {
    notes: list(s.notes, defaults.notes),
    todos: list(s.todos, defaults.todos),
    countdowns: list(s.countdowns, defaults.countdowns),
    pomodoroFocusMin: minutes(s.pomodoroFocusMin, 25),
    pomodoroBreakMin: minutes(s.pomodoroBreakMin, 5),
  };
}

export function saveToolBundle(bundle: ToolBundle, store: TextStore | null = pageStorage()): void {
  writeJson(STORAGE_KEYS.tools, bundle, store);
}
