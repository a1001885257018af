/**
 * Number formats and values derived from a dashboard snapshot, shared by the
 * overview and analytics panels. Pure functions, no React.
 */
import type { AchievementItem, AppSettings, DailyStats, HourlyPoint, KeyStat } from '../services/types';

const grouping = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

/** 12345 → "12,345". */
export function withSeparators(n: number): string {
  return grouping.format(n);
}

/** Below 100,000 with separators, else thousands with one decimal and "K". */
export function largeCount(n: number): string {
  return n < 100_000 ? withSeparators(n) : `${(n / 1000).toFixed(1)}K`;
}

/** Whole hours with a tenth (rounded down) from an hour on, else whole minutes. */
export function duration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}.${Math.floor((m / 60) * 10)} 小时`;
  return `${m} 分钟`;
}

/** The count below 1000, else thousands with one decimal and "k". */
export function heatCount(n: number): string {
  return n < 1000 ? String(n) : `${(n / 1000).toFixed(1)}k`;
}

/** Pixels of pointer travel in metres, one decimal. */
export function metres(px: number): number {
  return Math.round((px / 3779.5) * 10) / 10;
}

export function clicksOf(day: Pick<DailyStats, 'leftClicks' | 'rightClicks' | 'middleClicks'>): number {
  return day.leftClicks + day.rightClicks + day.middleClicks;
}

/** Progress to `target` in whole percent, capped at 100; a target of 0 counts as 1. */
export function percentOf(value: number, target: number): number {
  return Math.min(100, Math.round((value / Math.max(1, target)) * 100));
}

export interface Shares {
  key: number;
  click: number;
  scroll: number;
}

/**
 * Percent shares of today's keys, clicks and wheel steps; the wheel takes the
 * remainder. A day without any input has no shares: all three are 0.
 */
export function shares(keys: number, clicks: number, scrolls: number): Shares {
  const total = keys + clicks + scrolls;
  if (total <= 0) return { key: 0, click: 0, scroll: 0 };
  const d = total;
  const key = Math.round((keys / d) * 100);
  const click = Math.round((clicks / d) * 100);
  return { key, click, scroll: Math.max(0, 100 - key - click) };
}

/** Lit pills of a five-pill share row: any non-zero count lights at least one. */
export function sharePills(count: number, share: number): number {
  return Math.max(count > 0 ? 1 : 0, Math.round((share / 100) * 5));
}

/** How many of `total` cells a percent lights. */
export function litCells(percent: number, total: number): number {
  return Math.round((percent / 100) * total);
}

export function displayName(settings: Pick<AppSettings, 'userName'>): string {
  return settings.userName.trim() || 'Nimbi';
}

export interface EnergyBar {
  label: string;
  percent: number;
}

/** The five bars of the energy meter, each with its floor. */
export function energyBars(today: DailyStats, goalPercent: number, liveKpm: number): EnergyBar[] {
  const bar = (label: string, floor: number, percent: number): EnergyBar => ({
    label,
    percent: Math.min(100, Math.max(floor, percent)),
  });
  return [
    bar('按键', 18, goalPercent),
    bar('左键', 16, Math.round((today.leftClicks / 600) * 100)),
    bar('右键', 14, Math.round((today.rightClicks / 150) * 100)),
    bar('滚轮', 15, Math.round((today.scrollCount / 400) * 100)),
    bar('手速', 20, Math.round((Math.max(liveKpm, today.peakKpm) / 180) * 100)),
  ];
}

export interface WaveBar {
  label: string;
  value: number;
  height: number;
}

/** The 24 h wave: keys + clicks per hour, scaled to the day's busiest hour (at least 10). */
export function waveBars(hourly: readonly HourlyPoint[]): WaveBar[] {
  const values = hourly.map((h) => h.keyCount + h.mouseClicks);
  const top = Math.max(10, ...values);
  return hourly.map((h, i) => ({ label: h.label, value: values[i], height: Math.max(12, Math.round((values[i] / top) * 100)) }));
}

export function maxKeyCount(keys: readonly KeyStat[]): number {
  return Math.max(1, ...keys.map((k) => k.count));
}

export type ThemeName = 'light' | 'dark';

export function themeOf(theme: string): ThemeName {
  return theme === 'starry' ? 'dark' : 'light';
}

const KEY_HEAT: readonly [number, string, string][] = [
  [0.2, '#ffe4dc', 'rgba(255,116,92,0.22)'],
  [0.45, '#ffb9a6', 'rgba(255,116,92,0.45)'],
  [0.75, '#ff8d72', 'rgba(255,116,92,0.72)'],
];

/** Background of a key whose count is `ratio` of the most pressed key's. */
export function keyHeat(ratio: number, theme: ThemeName): string {
  if (!(ratio > 0)) return theme === 'dark' ? 'rgba(255,255,255,0.05)' : '#f3f2ee';
  for (const [below, light, dark] of KEY_HEAT) if (ratio < below) return theme === 'dark' ? dark : light;
  return '#ff6b4a';
}

/** Keys this hot carry white text. */
export function keyTextIsWhite(ratio: number): boolean {
  return ratio >= 0.65;
}

const DAY_HEAT = {
  light: ['#efeee9', '#ffdfd6', '#ffb7a3', '#ff8d72', '#ff6b4a'],
  dark: ['rgba(255,255,255,0.06)', 'rgba(255,116,92,0.25)', 'rgba(255,116,92,0.48)', 'rgba(255,116,92,0.72)', '#ff6b4a'],
};

export function dayHeat(level: number, theme: ThemeName): string {
  const palette = DAY_HEAT[theme];
  return Number.isInteger(level) && level >= 0 && level <= 4 ? palette[level] : palette[0];
}

/** Width of a ranking bar in percent: never thinner than 8. */
export function rankBarWidth(count: number, max: number): number {
  return Math.max(8, Math.round((count / max) * 100));
}

/** "全部" then each category in the order it first appears. */
export function achievementFilters(items: readonly AchievementItem[]): string[] {
  return ['全部', ...new Set(items.map((a) => a.category))];
}

/** "2026-03-09" → "03-09". */
export function monthDay(date: string): string {
  return date.length >= 10 ? date.slice(5, 10) : date;
}
