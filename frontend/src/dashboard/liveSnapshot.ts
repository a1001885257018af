/** How events change the held snapshot between refreshes. */
import type { AppSettings, DashboardSnapshot, StatsTickPayload } from '../services/types';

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

/** Puts the palette on the page root; the pet view reads the same attribute. */
export function applyTheme(theme: string): void {
  document.documentElement.dataset.theme = theme;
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
