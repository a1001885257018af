import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it, vi } from 'vitest';
import { THEME_HINT_KEY, applyStatsTick, applyTheme, reuseUnchanged } from './liveSnapshot';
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

describe('the theme of the next load', () => {
  const early = readFileSync(resolve(import.meta.dirname, '../../public/theme-early.js'), 'utf8');

  /** Runs public/theme-early.js as the page's first script would; the root's attributes after it. */
  function loadPage(search: string, store: Map<string, string>): Record<string, string> {
    const attributes: Record<string, string> = {};
    const documentElement = { setAttribute: (name: string, value: string) => (attributes[name] = value) };
    const localStorage = { getItem: (key: string) => store.get(key) ?? null };
    runInNewContext(early, { window: { location: { search }, localStorage }, document: { documentElement }, URLSearchParams });
    return attributes;
  }

  function mapStore(map: Map<string, string>) {
    return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
  }

  it.each([
    ['the control centre after the dark theme', 'starry', '?view=dashboard', { 'data-page': 'dashboard', 'data-theme': 'starry' }],
    ['the control centre after the light theme', 'sunny', '', { 'data-page': 'dashboard', 'data-theme': 'sunny' }],
    ['the pet (its window is see-through)', 'starry', '?view=pet', {}],
    ['a first start', null, '?view=dashboard', { 'data-page': 'dashboard' }],
  ])('%s', (_name, shown, search, attributes) => {
    const map = new Map<string, string>();
    vi.stubGlobal('document', { documentElement: { dataset: {} as Record<string, string> } });
    try {
      if (shown) applyTheme(shown, mapStore(map));
      if (shown) expect(document.documentElement.dataset.theme).toBe(shown);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(loadPage(search, map)).toEqual(attributes);
  });

  it('a broken hint leaves the light default', () => {
    expect(loadPage('?view=dashboard', new Map([[THEME_HINT_KEY, '{broken']]))).toEqual({ 'data-page': 'dashboard' });
  });
});
