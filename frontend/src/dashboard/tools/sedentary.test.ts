import { describe, expect, it } from 'vitest';
import { SedentaryReminder, sedentaryInterval } from './sedentary';

const on = (minutes: number) => ({ sedentaryReminderEnabled: true, sedentaryReminderMinutes: minutes });

describe('sedentary reminder', () => {
  it.each([
    [45, 2700],
    [0, 2700],
    [5, 600],
    [60, 3600],
    [Number.NaN, 2700],
  ])('interval for %s minutes is %i s', (minutes, seconds) => {
    expect(sedentaryInterval(minutes)).toBe(seconds);
  });

  it('never fires on the first reading; fires when active time has grown by the interval since', () => {
    const r = new SedentaryReminder();
    const fired: number[] = [];
    // Stats ticks, one per second of activity, from 5000 active seconds at page open.
    for (let a = 5000; a <= 5000 + 2 * 600 + 30; a++) if (r.update(a, on(10))) fired.push(a);
    expect(fired).toEqual([5600, 6200]);
    expect(r.update(6800, on(10))).toBe('已经连续专注满 10 分钟啦，起来喝口水、远眺放松一下眼睛吧~');
  });

  it('a lower reading (a new day) only moves the baseline; disabled never fires but keeps the baseline', () => {
    const r = new SedentaryReminder();
    r.update(9000, on(10));
    expect(r.update(100, on(10))).toBeNull();
    expect(r.update(699, on(10))).toBeNull();
    expect(r.update(700, { ...on(10), sedentaryReminderEnabled: false })).toBeNull();
    expect(r.update(700, on(10))).not.toBeNull();
  });

  it('a statistics reset starts the count from 0', () => {
    const r = new SedentaryReminder();
    r.update(4000, on(10));
    r.statsReset();
    expect(r.update(599, on(10))).toBeNull();
    expect(r.update(600, on(10))).not.toBeNull();
  });
});
