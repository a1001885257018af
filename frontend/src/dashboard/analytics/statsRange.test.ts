import { describe, expect, it } from 'vitest';
import { bucketFor, rangeFor, spanDays, type RangePreset } from './statsRange';

// 2026-05-06 is a Wednesday.
const today = new Date(2026, 4, 6, 15, 30);

describe('rangeFor', () => {
  it.each<[RangePreset, { from: string; to: string } | undefined, string, string, string]>([
    ['week', undefined, '2026-05-04', '2026-05-06', 'day'],
    ['month', undefined, '2026-05-01', '2026-05-06', 'day'],
    ['year', undefined, '2026-01-01', '2026-05-06', 'week'],
    ['all', undefined, '', '2026-05-06', 'month'],
    ['custom', { from: '2026-04-10', to: '2026-04-20' }, '2026-04-10', '2026-04-20', 'day'],
    ['custom', { from: '2026-04-20', to: '2026-04-10' }, '2026-04-10', '2026-04-20', 'day'],
    ['custom', { from: '2021-01-01', to: '2030-01-01' }, '2021-01-01', '2026-05-06', 'month'],
    ['custom', { from: '2027-01-01', to: '2027-02-01' }, '2026-05-06', '2026-05-06', 'day'],
  ])('%s %j is %s to %s by %s', (preset, custom, from, to, bucket) => {
    expect(rangeFor(preset, today, custom)).toEqual({ from, to, bucket });
  });

  it('a week starting on Sunday goes back to the Monday before', () => {
    expect(rangeFor('week', new Date(2026, 4, 10)).from).toBe('2026-05-04');
    expect(rangeFor('week', new Date(2026, 4, 11)).from).toBe('2026-05-11');
  });
});

describe('bucketFor', () => {
  it.each([
    ['2026-01-01', '2026-01-01', 1, 'day'],
    ['2026-01-01', '2026-03-03', 62, 'day'],
    ['2026-01-01', '2026-03-04', 63, 'week'],
    ['2025-01-01', '2026-01-06', 371, 'week'],
    ['2025-01-01', '2026-01-07', 372, 'month'],
  ])('%s to %s: %i days, by %s', (from, to, days, bucket) => {
    expect(spanDays(from, to)).toBe(days);
    expect(bucketFor(from, to)).toBe(bucket);
  });
});
