/** Local calendar dates and clocks: the tools show and store the user's own day, never UTC's. */
const pad = (n: number) => String(n).padStart(2, '0');

/** The local date as YYYY-MM-DD. */
export const localDate = (d: Date): string => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The local time as a 24-hour HH:MM clock. */
export const localClock = (d: Date): string => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

/** The local date `days` calendar days after `d`. */
export function addLocalDays(d: Date, days: number): string {
  return localDate(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days));
}

/**
 * Whole days from today's local midnight to `date`'s local midnight (negative
 * when past); 0 when `date` is not three numbers joined by "-". Rounded, so a
 * day of 23 or 25 hours at a daylight-saving change still counts as one.
 */
export function daysUntil(date: string, now: Date): number {
  const parts = date.split('-');
  if (parts.length !== 3 || parts.some((p) => !/^\d+$/.test(p))) return 0;
  const [y, m, d] = parts.map(Number);
  const target = new Date(y, m - 1, d).getTime();
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  return Math.round((target - today) / 86_400_000);
}

export interface DayCount {
  caption: string;
  number: string;
  unit: string;
}

/**
 * What a countdown or anniversary shows on the right: caption, number and
 * unit. An anniversary counts the days since its date, and one still to come
 * the days left until it.
 */
export function dayCount(kind: string, d: number): DayCount {
  if (kind === 'anniversary') return { caption: d <= 0 ? '已经' : '还有', number: String(Math.abs(d)), unit: '天' };
  if (d === 0) return { caption: '就是今天', number: '🎉', unit: '' };
  return { caption: d > 0 ? '还有' : '已过', number: String(Math.abs(d)), unit: '天' };
}
