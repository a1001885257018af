import { describe, expect, it } from 'vitest';
import { addResumePart, prepareRelease, resumed, startResume } from './resume';
import { STORAGE_KEYS } from './storage';

function memoryStore() {
  const map = new Map<string, string>();
  return { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v), removeItem: (k: string) => void map.delete(k), map };
}

describe('the record kept while the control centre is unloaded', () => {
  it('holds every part, answers the earliest wake-up, and comes back only on a resumed load', () => {
    const store = memoryStore();
    const offs = [
      addResumePart({ save: (r) => (r.tab = 'tools'), wakeAt: () => 5000 }),
      addResumePart({ save: (r) => (r.pomodoro = { running: true }), wakeAt: () => 3000 }),
      addResumePart({ save: () => undefined, wakeAt: () => null }),
    ];
    expect(prepareRelease(1000, store)).toEqual({ wakeAt: 3000, keep: false });
    const keeper = addResumePart({ save: () => undefined, keep: () => true });
    expect(prepareRelease(1000, store).keep).toBe(true);
    keeper();
    prepareRelease(1000, store);
    // A fresh start (no resume=1) forgets it; a resumed load reads it once.
    const saved = store.map.get(STORAGE_KEYS.resume);
    startResume('?view=dashboard', store);
    expect(resumed('tab')).toBeUndefined();
    store.setItem(STORAGE_KEYS.resume, saved!);
    startResume('?view=dashboard&resume=1&hidden=1', store);
    expect(resumed('tab')).toBe('tools');
    expect(resumed('pomodoro')).toEqual({ running: true });
    expect(store.map.has(STORAGE_KEYS.resume)).toBe(false);
    for (const off of offs) off();
  });
});
