/**
 * The pomodoro's count of completed focus sessions per local calendar day,
 * kept in the tool bundle (so a backup carries it) for the last weeks only.
 */
import { addLocalDays, localDate } from './dates';

export interface PomodoroDay {
  /** Local calendar day, YYYY-MM-DD. */
  date: string;
  /** Focus sessions run to their end that day. */
  sessions: number;
  /** Their minutes together. */
  minutes: number;
}

/** Days kept: enough for this week and the small history, bounded whatever the use. */
export const LOG_DAYS = 35;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** A stored log: well-formed days only, oldest first, one entry per day. */
export function readLog(value: unknown): PomodoroDay[] {
  if (!Array.isArray(value)) return [];
  const days = new Map<string, PomodoroDay>();
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { date, sessions, minutes } = entry as Record<string, unknown>;
    if (typeof date !== 'string' || !DATE.test(date)) continue;
    if (typeof sessions !== 'number' || !Number.isInteger(sessions) || sessions < 0) continue;
    days.set(date, { date, sessions, minutes: typeof minutes === 'number' && Number.isFinite(minutes) && minutes >= 0 ? minutes : 0 });
  }
  return [...days.values()].sort((a, b) => a.date.localeCompare(b.date)).slice(-LOG_DAYS);
}

/** The log with one more focus session of `minutes` on `now`'s day. */
export function recordSession(log: readonly PomodoroDay[], now: Date, minutes: number): PomodoroDay[] {
  const date = localDate(now);
  const today = log.find((d) => d.date === date);
  const others = log.filter((d) => d.date !== date);
  const entry = { date, sessions: (today?.sessions ?? 0) + 1, minutes: (today?.minutes ?? 0) + minutes };
  return readLog([...others, entry]);
}

/** Sessions on `now`'s day and in its week (Monday to Sunday). */
export function sessionCounts(log: readonly PomodoroDay[], now: Date): { today: number; week: number } {
  const today = localDate(now);
  const sinceMonday = (now.getDay() + 6) % 7;
  const monday = addLocalDays(now, -sinceMonday);
  let week = 0;
  for (const d of log) if (d.date >= monday && d.date <= today) week += d.sessions;
  return { today: log.find((d) => d.date === today)?.sessions ?? 0, week };
}

/** The last `count` days up to `now`'s, oldest first, days without sessions as 0. */
export function lastDays(log: readonly PomodoroDay[], now: Date, count = 7): PomodoroDay[] {
  return Array.from({ length: count }, (_, i) => {
    const date = addLocalDays(now, i - count + 1);
    return log.find((d) => d.date === date) ?? { date, sessions: 0, minutes: 0 };
  });
}
