import { expect, it } from 'vitest';
import { applyStatsTick, reuseUnchanged } from './liveSnapshot';
import { sampleSnapshot } from '../services/sampleSnapshot';

it('a tick replaces the live figures and leaves clicks and distance to the next refresh', () => {
  const before = sampleSnapshot(new Date(2026, 2, 1, 15));
  const after = applyStatsTick(before, {
    kpm: 77, todayKeys: 12, todayClicks: 999, todayScrolls: 4, todayDistanceM: 88.8, activeSeconds: 61, peakKpm: 130, mood: 'hyper',
  });
  expect(after.currentKpm).toBe(77);
  expect(after.today).toEqual({ ...before.today, keyCount: 12, scrollCount: 4, activeSeconds: 61, peakKpm: 130 });
  expect(after.lifetime).toBe(before.lifetime);
  expect(before.today.keyCount).not.toBe(12); // the held snapshot is not mutated
});

it('a refresh keeps the previous lists that did not change and takes the changed ones', () => {
  const previous = sampleSnapshot(new Date(2026, 2, 1, 15));
  const next = sampleSnapshot(new Date(2026, 2, 1, 15));
  next.hourly[9] = { ...next.hourly[9], keyCount: next.hourly[9].keyCount + 1 };
  const merged = reuseUnchanged(previous, next);
  expect(merged.hourly).toBe(next.hourly);
  expect(merged.heatmap).toBe(previous.heatmap);
  expect(merged.achievements).toBe(previous.achievements);
  expect(merged.today).toBe(next.today);
});
