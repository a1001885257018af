/**
 * The pet's pomodoro capsule. The control centre sends the phase's time left
 * every second while it runs, but its page may be unloaded while hidden (it
 * is loaded again ahead of the phase's end): between its updates the capsule
 * counts down on its own from the last one, and stops at zero until the page
 * says how the phase ended.
 */
import { useCallback, useEffect, useState } from 'react';
import type { PomodoroHudPayload } from '../services/types';

/** What the capsule shows `now` (ms), given the last update and when it came. */
export function hudAt(hud: PomodoroHudPayload, receivedAt: number, now: number): PomodoroHudPayload {
  if (!hud.active) return hud;
  const passed = Math.max(0, Math.floor((now - receivedAt) / 1000));
  return { ...hud, remainingSeconds: Math.max(0, hud.remainingSeconds - passed) };
}

export function useCountedPomodoro(): [PomodoroHudPayload, (hud: PomodoroHudPayload) => void] {
  const [last, setLast] = useState<{ hud: PomodoroHudPayload; at: number }>({
    hud: { active: false, mode: 'focus', remainingSeconds: 0 },
    at: 0,
  });
  const [shown, setShown] = useState(last.hud);
  const take = useCallback((hud: PomodoroHudPayload) => {
    const at = performance.now();
    setLast({ hud, at });
    setShown(hud);
  }, []);
  useEffect(() => {
    if (!last.hud.active) return;
    const id = setInterval(() => {
      const next = hudAt(last.hud, last.at, performance.now());
      setShown((current) => (current.remainingSeconds === next.remainingSeconds ? current : next));
      if (next.remainingSeconds === 0) clearInterval(id);
    }, 1000);
    return () => clearInterval(id);
  }, [last]);
  return [shown, take];
}
