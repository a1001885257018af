import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addLocalDays, dayCount, daysUntil, localClock, localDate } from './dates';

// A zone with daylight saving and a day that is not UTC's near midnight.
let savedTz: string | undefined;
beforeAll(() => {
  savedTz = process.env.TZ;
  process.env.TZ = 'Europe/Berlin';
});
afterAll(() => {
  if (savedTz === undefined) delete process.env.TZ;
  else process.env.TZ = savedTz;
});

describe('local dates', () => {
  it('are the local calendar day and clock, not UTC', () => {
    const justAfterMidnight = new Date('2026-06-30T22:30:00Z'); // 00:30 on 1 July in Berlin
    expect(localDate(justAfterMidnight)).toBe('2026-07-01');
    expect(localClock(justAfterMidnight)).toBe('00:30');
    expect(addLocalDays(justAfterMidnight, 3)).toBe('2026-07-04');
  });

  it.each([
    ['across the spring change (a 23-hour day)', '2026-03-28T11:00:00Z', '2026-03-30', 2],
    ['across the autumn change (a 25-hour day)', '2026-10-24T22:30:00Z', '2026-10-26', 1],
    ['back across the spring change', '2026-03-30T21:59:00Z', '2026-03-28', -2],
    ['today, late in the evening', '2026-06-30T21:59:00Z', '2026-06-30', 0],
    ['a year ahead', '2026-01-01T12:00:00Z', '2027-01-01', 365],
    ['not a date', '2026-01-01T12:00:00Z', '2026/01/02', 0],
    ['two parts only', '2026-01-01T12:00:00Z', '2026-01', 0],
  ])('days until: %s', (_, now, date, days) => {
    expect(daysUntil(date, new Date(now))).toBe(days);
  });
});

describe('day counts', () => {
  it.each([
    ['anniversary', -100, { caption: '已经', number: '100', unit: '天' }],
    ['anniversary', 0, { caption: '已经', number: '0', unit: '天' }],
    ['anniversary', 5, { caption: '还有', number: '5', unit: '天' }],
    ['countdown', 3, { caption: '还有', number: '3', unit: '天' }],
    ['countdown', 0, { caption: '就是今天', number: '🎉', unit: '' }],
    ['countdown', -2, { caption: '已过', number: '2', unit: '天' }],
  ])('%s at %i', (kind, d, shown) => {
    expect(dayCount(kind, d)).toEqual(shown);
  });

  it.each([
    // today (local noon in Berlin), the anniversary's date, what it shows
    ['2027-01-04T11:00:00Z', '2027-01-15', { caption: '还有', number: '11', unit: '天' }],
    ['2027-01-14T22:30:00Z', '2027-01-15', { caption: '还有', number: '1', unit: '天' }],
    ['2027-01-14T23:30:00Z', '2027-01-15', { caption: '已经', number: '0', unit: '天' }],
    ['2027-01-04T11:00:00Z', '2026-12-25', { caption: '已经', number: '10', unit: '天' }],
  ])('an anniversary seen on %s for %s', (now, date, shown) => {
    expect(dayCount('anniversary', daysUntil(date, new Date(now)))).toEqual(shown);
  });
});
