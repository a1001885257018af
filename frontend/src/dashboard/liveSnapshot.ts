/** How events change the held snapshot between refreshes. */
import type { AppSettings, DashboardSnapshot, StatsTickPayload } from '../services/types';
import { readJson, writeRaw, type TextStore, pageStorage } from './storage';

/**
 * A statistics tick carries today's keys, wheel steps, active seconds and
 * peak; clicks and distance wait for the next refresh.
 */
export function applyStatsTick(snapshot: DashboardSnapshot, tick: StatsTickPayload): DashboardSnapshot {
  return {
    ...snapshot,
    currentKpm: tick.kpm,
    today: {
      ...snapshot.today,
      keyCount: tick.todayKeys,
      scrollCount: tick.todayScrolls,
      activeSeconds: tick.activeSeconds,
      peakKpm: tick.peakKpm,
    },
  };
}

/** The current settings with the given fields replaced. */
export function mergeSettings(current: AppSettings, change: Partial<AppSettings>): AppSettings {
  return { ...current, ...change };
}

/**
 * The theme last shown, for the control centre's next load: public/theme-early.js
 * reads it before any bundle, so the loading screen ("正在唤醒...") is drawn in
 * that theme rather than the light default. Kept out of backups (not one of
 * STORAGE_KEYS): it follows the settings, which a backup carries.
 */
export const THEME_HINT_KEY = 'nimbi_dashboard_theme_hint';

/** Puts the palette on the page root (the pet view reads the same attribute) and remembers it. */
export function applyTheme(theme: string, store: TextStore | null = pageStorage()): void {
  document.documentElement.dataset.theme = theme;
  if (readJson(THEME_HINT_KEY, null, store) !== theme) writeRaw(THEME_HINT_KEY, JSON.stringify(theme), store);
}

const LIST_FIELDS = ['hourly', 'recentDays', 'heatmap', 'topKeys', 'allKeys', 'achievements'] as const;

/**
 * The fresh snapshot, keeping the previous one's lists where they did not
 * change, so views of unchanged lists (the charts) are not redrawn.
 */
export function reuseUnchanged(previous: DashboardSnapshot | null, next: DashboardSnapshot): DashboardSnapshot {
  if (!previous) return next;
  const merged = { ...next };
  for (const field of LIST_FIELDS) {
    if (JSON.stringify(previous[field]) === JSON.stringify(next[field])) (merged as Record<string, unknown>)[field] = previous[field];
  }
  return merged;
}
