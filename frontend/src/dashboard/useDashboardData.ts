/**
 * The dashboard's data: one snapshot, refreshed every 5 s while the window is
 * visible and after the events that change it; statistics ticks keep the live
 * figures current in between, also while the window is hidden.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import * as api from '../services/api';
import { errorText } from '../services/errorText';
import type { AppSettings, DashboardSnapshot } from '../services/types';
import { loadedHidden } from './resume';
import { applyStatsTick, applyTheme, mergeSettings, reuseUnchanged } from './liveSnapshot';

export const REFRESH_MS = 5000;

export interface DashboardData {
  snapshot: DashboardSnapshot | null;
  liveKpm: number;
  visible: boolean;
  refresh(): Promise<void>;
  /**
   * Shows the change at once and saves the whole merged record. A refused save
   * rejects with the back end's text, and the page shows the stored settings again.
   */
  updateSettings(change: Partial<AppSettings>): Promise<void>;
  /** Replaces stored settings fields without asking the back end (it already changed them). */
  patchSettings(change: Partial<AppSettings>): void;
  /** Called when the sedentary baseline must start over (today's statistics were reset). */
  onStatsReset(listener: () => void): () => void;
}

export function useDashboardData(): DashboardData {
  const [snapshot, setSnapshot] = useState<DashboardSnapshot | null>(null);
  const [liveKpm, setLiveKpm] = useState(0);
  // Loaded again while hidden (ahead of a reminder), the page starts hidden.
  const [visible, setVisible] = useState(() => !loadedHidden());
  const visibleRef = useRef(visible);
  const snapshotRef = useRef<DashboardSnapshot | null>(null);
  // The settings as the back end last reported them (snapshot, broadcast or save).
  const storedRef = useRef<AppSettings | null>(null);
  // Saves of this page not yet answered. Meanwhile the page shows its newest
  // change: a broadcast or snapshot of an earlier record would undo it on
  // screen, and the next step of a slider would start from the old value.
  const pendingSaves = useRef(0);
  const heldBack = useRef(false);
  const resetListeners = useRef(new Set<() => void>());

  const store = useCallback((next: DashboardSnapshot) => {
    snapshotRef.current = next;
    setSnapshot(next);
  }, []);

  const refresh = useCallback(async () => {
    try {
      let next = reuseUnchanged(snapshotRef.current, await api.getDashboardSnapshot());
      storedRef.current = next.settings;
      const shown = snapshotRef.current;
      if (pendingSaves.current > 0 && shown) {
        heldBack.current = true;
        next = { ...next, settings: shown.settings };
      }
      store(next);
      setLiveKpm(next.currentKpm);
      applyTheme(next.settings.theme);
    } catch {
      // The last snapshot stays; the next tick tries again.
    }
  }, [store]);

  const setVisibility = useCallback(
    (now: boolean) => {
      visibleRef.current = now;
      setVisible(now);
      if (now) void refresh();
    },
    [refresh],
  );

  useEffect(() => {
    document.body.classList.add('dashboard-mode');
    document.body.classList.remove('pet-mode');
    void refresh();
    const interval = setInterval(() => {
      if (visibleRef.current && document.visibilityState !== 'hidden') void refresh();
    }, REFRESH_MS);
    const onVisibility = () => setVisibility(document.visibilityState === 'visible');
    document.addEventListener('visibilitychange', onVisibility);
    const unsubscribe = [
      api.onStatsTick((tick) => {
        setLiveKpm(tick.kpm);
        const current = snapshotRef.current;
        if (current) store(applyStatsTick(current, tick));
      }),
      api.onSettingsUpdated((settings) => {
        storedRef.current = settings;
        if (pendingSaves.current > 0) {
          heldBack.current = true;
          return;
        }
        applyTheme(settings.theme);
        const current = snapshotRef.current;
        if (current) store({ ...current, settings });
      }),
      api.onStatsReset(() => {
        for (const listener of resetListeners.current) listener();
        void refresh();
      }),
      api.onDashboardVisibility((shown) => setVisibility(shown === true)),
    ];
    return () => {
      clearInterval(interval);
      document.removeEventListener('visibilitychange', onVisibility);
      for (const off of unsubscribe) off();
    };
  }, [refresh, setVisibility, store]);

  const patchSettings = useCallback(
    (change: Partial<AppSettings>) => {
      const current = snapshotRef.current;
      if (!current) return;
      const merged = mergeSettings(current.settings, change);
      applyTheme(merged.theme);
      store({ ...current, settings: merged });
    },
    [store],
  );

  const updateSettings = useCallback(
    async (change: Partial<AppSettings>) => {
      const current = snapshotRef.current;
      if (!current) return;
      const merged = mergeSettings(current.settings, change);
      applyTheme(merged.theme);
      store({ ...current, settings: merged });
      pendingSaves.current += 1;
      try {
        storedRef.current = await api.updateSettings(merged);
        pendingSaves.current -= 1;
        // The last answer in: what was held back meanwhile (another window's
        // change, a refused save's record) is shown now as the back end has it.
        const now = snapshotRef.current;
        if (pendingSaves.current === 0 && heldBack.current && now && storedRef.current) {
          heldBack.current = false;
          applyTheme(storedRef.current.theme);
          store({ ...now, settings: storedRef.current });
        }
      } catch (error) {
        pendingSaves.current -= 1;
        // Nothing was stored (a credential without a key store, a database
        // error): the refused values must not look saved. Changes shown after
        // this one come back with their own broadcasts once they are stored.
        const stored = storedRef.current;
        const now = snapshotRef.current;
        if (stored && now) {
          applyTheme(stored.theme);
          store({ ...now, settings: stored });
        }
        throw new Error(errorText(error));
      }
    },
    [store],
  );

  const onStatsReset = useCallback((listener: () => void) => {
    resetListeners.current.add(listener);
    return () => {
      resetListeners.current.delete(listener);
    };
  }, []);

  return { snapshot, liveKpm, visible, refresh, updateSettings, patchSettings, onStatsReset };
}
