import { describe, expect, it } from 'vitest';
import { LOG_DAYS, lastDays, readLog, recordSession, sessionCounts } from './pomodoroLog';

describe('pomodoro log', () => {
  it.each([
    ['not a list', 'oops', []],
    ['bad entries dropped, days merged and sorted', [
      { date: '2026-05-03', sessions: 2, minutes: 50 },
      { date: 'yesterday', sessions: 1 },
      { date: '2026-05-01', sessions: -1, minutes: 5 },
      { date: '2026-05-01', sessions: 1.5 },
      null,
      { date: '2026-05-02', sessions: 1, minutes: 'x' },
    ], [{ date: '2026-05-02', sessions: 1, minutes: 0 }, { date: '2026-05-03', sessions: 2, minutes: 50 }]],
  ])('%s', (_name, stored, expected) => {
    expect(readLog(stored)).toEqual(expected);
  });

  it('keeps at most the last days', () => {
    let log = readLog([]);
    for (let d = 0; d < LOG_DAYS + 10; d++) log = recordSession(log, new Date(2026, 0, 1 + d, 9), 25);
    expect(log).toHaveLength(LOG_DAYS);
    expect(log.at(-1)).toEqual({ date: '2026-02-14', sessions: 1, minutes: 25 });
  });

  it.each([
    // Sunday 10 May 2026 closes the week that began on Monday the 4th.
    [new Date(2026, 4, 10, 20), { today: 1, week: 6 }],
    // Monday the 11th starts a new week.
    [new Date(2026, 4, 11, 8), { today: 0, week: 0 }],
  ])('counts on %s', (now, counts) => {
    const log = readLog([
      { date: '2026-05-03', sessions: 9, minutes: 0 },
      { date: '2026-05-04', sessions: 3, minutes: 0 },
      { date: '2026-05-08', sessions: 2, minutes: 0 },
      { date: '2026-05-10', sessions: 1, minutes: 0 },
    ]);
    expect(sessionCounts(log, now)).toEqual(counts);
  });

  it('the small history fills the days without sessions', () => {
    const log = recordSession(recordSession([], new Date(2026, 4, 8, 9), 25), new Date(2026, 4, 8, 10), 45);
    expect(lastDays(log, new Date(2026, 4, 10, 9), 4)).toEqual([
      { date: '2026-05-07', sessions: 0, minutes: 0 },
      { date: '2026-05-08', sessions: 2, minutes: 70 },
      { date: '2026-05-09', sessions: 0, minutes: 0 },
      { date: '2026-05-10', sessions: 0, minutes: 0 },
    ]);
  });
});
