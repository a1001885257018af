/**
 * Today's keys and clicks and the typing speed on the HUD: read once from the
 * back end's snapshot, then kept up by the input events and the stats tick,
 * and zeroed when the statistics are reset.
 */
import { useEffect, useState } from 'react';
import { getDashboardSnapshot, onInputActivity, onStatsReset, onStatsTick } from '../services/api';
import type { LiveInputEvent } from '../services/types';

export interface LiveFigures {
  kpm: number;
  todayKeys: number;
  todayClicks: number;
}

/**
 * `onInput`, `onMood` and `onReset` run after the figures are set, for what
 * the page shows beside them; they are subscribed once, so keep them stable.
 */
export function useLiveFigures(
  onInput: (e: LiveInputEvent) => void,
  onMood: (mood: string) => void,
  onReset: () => void,
): LiveFigures {
  const [kpm, setKpm] = useState(0);
  const [todayKeys, setTodayKeys] = useState(0);
  const [todayClicks, setTodayClicks] = useState(0);

  useEffect(() => {
    let alive = true;
    getDashboardSnapshot()
      .then((snap) => {
        if (!alive) return;
        setTodayKeys(snap.today.keyCount);
        setTodayClicks(snap.today.leftClicks + snap.today.rightClicks + snap.today.middleClicks);
        setKpm(snap.currentKpm);
      })
      .catch(() => undefined);

    const subscriptions = [
      onInputActivity((e) => {
        setTodayKeys(e.todayKeys);
        setTodayClicks(e.todayClicks);
        setKpm(e.kpm);
        onInput(e);
      }),
      onStatsTick((tick) => {
        setKpm(tick.kpm);
        setTodayKeys(tick.todayKeys);
        setTodayClicks(tick.todayClicks);
        onMood(tick.mood);
      }),
      onStatsReset(() => {
        setTodayKeys(0);
        setTodayClicks(0);
        setKpm(0);
        onReset();
      }),
    ];
    return () => {
      alive = false;
      subscriptions.forEach((unsubscribe) => unsubscribe());
    };
  }, [onInput, onMood, onReset]);

  return { kpm, todayKeys, todayClicks };
}
