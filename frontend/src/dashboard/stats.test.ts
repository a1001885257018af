import { describe, expect, it } from 'vitest';
import {
  achievementFilters,
  dayHeat,
  duration,
  energyBars,
  heatCount,
  keyHeat,
  keyTextIsWhite,
  largeCount,
  litCells,
  maxKeyCount,
  metres,
  percentOf,
  rankBarWidth,
  sharePills,
  shares,
  waveBars,
} from './stats';
import type { AchievementItem, DailyStats, HourlyPoint } from '../services/types';

describe('number formats', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [99_999, '99,999'],
    [100_000, '100.0K'],
    [123_456, '123.5K'],
    [150_000, '150.0K'],
  ])('large count %d → %s', (n, text) => expect(largeCount(n)).toBe(text));

  it.each([
    [0, '0 分钟'],
    [59, '0 分钟'],
    [3_599, '59 分钟'],
    [3_600, '1.0 小时'],
    [3_725, '1.0 小时'],
    [5_399, '1.4 小时'], // 1 h 29 min: 29/60 = 0.48 → 4 tenths, never rounded up
    [7_140 + 3_600, '2.9 小时'],
  ])('duration of %d s → %s', (s, text) => expect(duration(s)).toBe(text));

  it.each([
    [0, '0'],
    [999, '999'],
    [1_000, '1.0k'],
    [12_345, '12.3k'],
  ])('heat count %d → %s', (n, text) => expect(heatCount(n)).toBe(text));

  it.each([
    [0, 0],
    [3_779.5, 1],
    [1_874_300, 495.9],
    [188, 0], // 0.0497 m rounds to 0.0
  ])('%d px → %d m', (px, m) => expect(metres(px)).toBe(m));
});

describe('shares of keys, clicks and wheel', () => {
  it.each([
    ['fresh day: no input, no shares', 0, 0, 0, { key: 0, click: 0, scroll: 0 }],
    ['wheel only', 0, 0, 7, { key: 0, click: 0, scroll: 100 }],
    ['thirds: wheel takes the remainder', 1, 1, 1, { key: 33, click: 33, scroll: 34 }],
    ['50 % and 51 % after rounding never go negative', 99, 101, 0, { key: 50, click: 51, scroll: 0 }],
    ['keys only', 40, 0, 0, { key: 100, click: 0, scroll: 0 }],
  ])('%s', (_, keys, clicks, scrolls, expected) => expect(shares(keys, clicks, scrolls)).toEqual(expected));

  it.each([
    [0, 0, 0],
    [1, 0, 1], // one click among thousands of keys still lights a pill
    [5_000, 100, 5],
    [300, 30, 2], // 1.5 → 2
    [200, 29, 1],
  ])('count %d at %d %% lights %d pills', (count, share, lit) => expect(sharePills(count, share)).toBe(lit));
});

describe('goal and progress', () => {
  it.each([
    [0, 5_000, 0],
    [2_500, 5_000, 50],
    [6_000, 5_000, 100],
    [3, 0, 100], // a goal of 0 counts as 1
    [0, 0, 0],
    [1, 3, 33],
  ])('%d of goal %d → %d %%', (value, goal, percent) => expect(percentOf(value, goal)).toBe(percent));

  it.each([
    [0, 22, 0],
    [50, 22, 11],
    [100, 22, 22],
    [33, 22, 7], // 7.26
    [50, 16, 8],
    [3, 16, 0], // 0.48
    [4, 16, 1], // 0.64
  ])('%d %% of %d cells lights %d', (percent, total, lit) => expect(litCells(percent, total)).toBe(lit));
});

describe('energy meter', () => {
  const day = (over: Partial<DailyStats>): DailyStats => ({
    date: '2026-01-01', keyCount: 0, leftClicks: 0, rightClicks: 0, middleClicks: 0,
    scrollCount: 0, mouseDistancePx: 0, activeSeconds: 0, peakKpm: 0, ...over,
  });

  it('a fresh day shows each bar at its floor', () => {
    expect(energyBars(day({}), 0, 0).map((b) => b.percent)).toEqual([18, 16, 14, 15, 20]);
  });

  it('scales each bar to its own target and caps at 100', () => {
    const bars = energyBars(day({ leftClicks: 300, rightClicks: 300, scrollCount: 100, peakKpm: 90 }), 64, 120);
    // keys 64; left 300/600 → 50; right 300/150 → 200 → 100; wheel 100/400 → 25; speed max(120, 90)/180 → 67
    expect(bars).toEqual([
      { label: '按键', percent: 64 },
      { label: '左键', percent: 50 },
      { label: '右键', percent: 100 },
      { label: '滚轮', percent: 25 },
      { label: '手速', percent: 67 },
    ]);
  });
});

describe('24 h wave', () => {
  const hours = (values: [number, number][]): HourlyPoint[] =>
    values.map(([keyCount, mouseClicks], hour) => ({ hour, label: `${String(hour).padStart(2, '0')}:00`, keyCount, mouseClicks, scrollCount: 0 }));

  it('a quiet day scales to 10 and keeps every bar at least 12 % high', () => {
    expect(waveBars(hours([[0, 0], [3, 2], [10, 0]])).map((b) => [b.value, b.height])).toEqual([[0, 12], [5, 50], [10, 100]]);
  });

  it('a busy day scales to its busiest hour', () => {
    expect(waveBars(hours([[600, 200], [100, 0], [0, 40]])).map((b) => b.height)).toEqual([100, 13, 12]);
  });
});

describe('key heat', () => {
  it.each([
    [0, '#f3f2ee', 'rgba(255,255,255,0.05)'],
    [1 / 10_000, '#ffe4dc', 'rgba(255,116,92,0.22)'], // pressed once beside 10,000
    [0.2, '#ffb9a6', 'rgba(255,116,92,0.45)'],
    [0.45, '#ff8d72', 'rgba(255,116,92,0.72)'],
    [0.74, '#ff8d72', 'rgba(255,116,92,0.72)'],
    [0.75, '#ff6b4a', '#ff6b4a'],
    [1, '#ff6b4a', '#ff6b4a'],
  ])('ratio %d → %s / %s', (ratio, light, dark) => {
    expect(keyHeat(ratio, 'light')).toBe(light);
    expect(keyHeat(ratio, 'dark')).toBe(dark);
  });

  it.each([
    [1, true],
    [0.65, true],
    [0.64, false],
    [1 / 10_000, false],
  ])('ratio %d has white text: %s', (ratio, white) => expect(keyTextIsWhite(ratio)).toBe(white));

  it('the most pressed key sets the scale; an empty board divides by 1', () => {
    expect(maxKeyCount([])).toBe(1);
    expect(maxKeyCount([{ keyCode: 'A', keyLabel: 'A', count: 1 }, { keyCode: 'SPACE', keyLabel: 'Space', count: 10_000 }])).toBe(10_000);
  });

  it.each([
    [1, 10_000, 8],
    [5_000, 10_000, 50],
    [10_000, 10_000, 100],
  ])('ranking bar of %d beside %d is %d %% wide', (count, max, width) => expect(rankBarWidth(count, max)).toBe(width));
});

describe('day heat', () => {
  it.each([
    [0, '#efeee9', 'rgba(255,255,255,0.06)'],
    [1, '#ffdfd6', 'rgba(255,116,92,0.25)'],
    [2, '#ffb7a3', 'rgba(255,116,92,0.48)'],
    [3, '#ff8d72', 'rgba(255,116,92,0.72)'],
    [4, '#ff6b4a', '#ff6b4a'],
    [7, '#efeee9', 'rgba(255,255,255,0.06)'],
    [-1, '#efeee9', 'rgba(255,255,255,0.06)'],
  ])('level %d → %s / %s', (level, light, dark) => {
    expect(dayHeat(level, 'light')).toBe(light);
    expect(dayHeat(level, 'dark')).toBe(dark);
  });
});

it('achievement filters list each category once, in order of first appearance', () => {
  const item = (category: string) => ({ category }) as AchievementItem;
  expect(achievementFilters([item('键盘宗师'), item('疾风手速'), item('键盘宗师'), item('隐藏彩蛋')])).toEqual([
    '全部', '键盘宗师', '疾风手速', '隐藏彩蛋',
  ]);
});
