import type { RangeBucket } from '../../services/types';

export type RangePreset = 'week' | 'month' | 'year' | 'all' | 'custom';

export interface RangeChoice {
  from: string;
  to: string;
  bucket: RangeBucket;
}

export const RANGE_PRESETS: { id: RangePreset; label: string }[] = [
  { id: 'week', label: '本周' },
  { id: 'month', label: '本月' },
  { id: 'year', label: '今年' },
  { id: 'all', label: '全部时间' },
  { id: 'custom', label: '自选' },
];

const pad = (n: number): string => String(n).padStart(2, '0');

/** A local calendar date as the back end writes it. */
export function dayText(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const parseDay = (text: string): Date => {
  const [y, m, d] = text.split('-').map(Number);
  return new Date(y, m - 1, d);
};

/** Whole days from `from` to `to`, both counted. */
export function spanDays(from: string, to: string): number {
  return Math.round((parseDay(to).getTime() - parseDay(from).getTime()) / 86_400_000) + 1;
}

/** Days up to two months by day, up to a year by week, longer spans by month. */
export function bucketFor(from: string, to: string): RangeBucket {
  const days = spanDays(from, to);
  if (days <= 62) return 'day';
  if (days <= 371) return 'week';
  return 'month';
}

/**
 * The dates of a preset on `today` (weeks start on Monday). "all" starts at
 * the first stored day (from ''), charted by month; a custom span is put in
 * order and ends no later than today.
 */
export function rangeFor(preset: RangePreset, today: Date, custom?: { from: string; to: string }): RangeChoice {
  const to = dayText(today);
  switch (preset) {
    case 'week': {
      const monday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ((today.getDay() + 6) % 7));
      return { from: dayText(monday), to, bucket: 'day' };
    }
    case 'month':
      return { from: dayText(new Date(today.getFullYear(), today.getMonth(), 1)), to, bucket: 'day' };
    case 'year': {
      const from = dayText(new Date(today.getFullYear(), 0, 1));
      return { from, to, bucket: bucketFor(from, to) };
    }
    case 'all':
      return { from: '', to, bucket: 'month' };
    case 'custom': {
      let [a, b] = [custom?.from || to, custom?.to || to];
      if (a > b) [a, b] = [b, a];
      if (b > to) b = to;
      if (a > b) a = b;
      return { from: a, to: b, bucket: bucketFor(a, b) };
    }
  }
}
