import { describe, expect, it } from 'vitest';
import { defaultToolBundle, loadToolBundle, saveToolBundle } from './toolBundle';

class MemoryStore {
  constructor(public map = new Map<string, string>()) {}
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

// 22:30 UTC: already the next day east of Greenwich, still this day west of it.
const NOW = new Date('2026-02-27T22:30:00Z');
const withStored = (text: string | null) => new MemoryStore(text === null ? new Map() : new Map([['nimbi_tools_bundle_v1', text]]));

describe('tool bundle storage', () => {
  it('defaults date the countdowns by the local calendar at load', () => {
    const saved = process.env.TZ;
    process.env.TZ = 'Asia/Shanghai'; // 06:30 on 28 February there
    let d;
    try {
      d = defaultToolBundle(NOW);
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
    expect(d.countdowns.map((c) => [c.id, c.date, c.kind, c.emoji])).toEqual([
      ['cd_anniversary', '2026-02-28', 'anniversary', '💗'],
      ['cd_weekend', '2026-03-03', 'countdown', '🎉'],
    ]);
    expect([d.pomodoroFocusMin, d.pomodoroBreakMin]).toEqual([25, 5]);
  });

  it.each([
    ['nothing stored', null],
    ['broken JSON', '{"notes": ['],
    ['not an object', '[1,2]'],
  ])('%s gives the whole default bundle', (_, text) => {
    expect(loadToolBundle(withStored(text), NOW)).toEqual(defaultToolBundle(NOW));
  });

  it('takes each field only when it has the right kind', () => {
    const stored = JSON.stringify({ notes: [], todos: 'oops', countdowns: [{ id: 'cd_1' }], pomodoroFocusMin: 45, pomodoroBreakMin: '10' });
    const b = loadToolBundle(withStored(stored), NOW);
    expect(b.notes).toEqual([]);
    expect(b.todos).toEqual(defaultToolBundle(NOW).todos);
    expect(b.countdowns).toEqual([{ id: 'cd_1', title: '', date: '', kind: 'anniversary', emoji: '💗' }]);
    expect([b.pomodoroFocusMin, b.pomodoroBreakMin]).toEqual([45, 5]);
  });

  it('drops entries that are not objects and fills in missing fields', () => {
    const stored = JSON.stringify({
      notes: [null, 'x', 3, { content: 'hi' }],
      todos: [[], { id: 't1', text: 'a', done: 'yes', remindTime: '9:00' }, { id: 't2', text: 'b', done: true, remindTime: '09:30', remindedDate: '2026-02-27', createdAt: '08:00' }],
      countdowns: [{ id: 'c1', title: 'x', date: '2026-03-01', kind: 'countdown', emoji: '🎂' }, false],
    });
    const b = loadToolBundle(withStored(stored), NOW);
    expect(b.notes).toEqual([{ id: 'note_0', content: 'hi', color: 'cream', updatedAt: '' }]);
    expect(b.todos).toEqual([
      { id: 't1', text: 'a', done: false, createdAt: '' },
      { id: 't2', text: 'b', done: true, remindTime: '09:30', remindedDate: '2026-02-27', createdAt: '08:00' },
    ]);
    expect(b.countdowns).toEqual([{ id: 'c1', title: 'x', date: '2026-03-01', kind: 'countdown', emoji: '🎂' }]);
  });

  it.each([
    [0, -5, [25, 5]],
    [-1, 0, [25, 5]],
    [null, Number.MAX_VALUE, [25, Number.MAX_VALUE]],
    [1, 2, [1, 2]],
  ])('minutes %s and %s read as %j', (focus, rest, expected) => {
    const b = loadToolBundle(withStored(JSON.stringify({ pomodoroFocusMin: focus, pomodoroBreakMin: rest })), NOW);
    expect([b.pomodoroFocusMin, b.pomodoroBreakMin]).toEqual(expected);
  });

  it('saves the whole bundle and survives a store that refuses writes', () => {
    const store = new MemoryStore();
    const bundle = { ...defaultToolBundle(NOW), pomodoroFocusMin: 50 };
    saveToolBundle(bundle, store);
    expect(loadToolBundle(store, NOW)).toEqual(bundle);
    const full = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } };
    expect(() => saveToolBundle(bundle, full)).not.toThrow();
  });
});

describe('pomodoro fields of the bundle', () => {
  it('an older bundle without them takes the defaults', () => {
    const b = loadToolBundle(withStored('{"notes":[],"todos":[],"countdowns":[],"pomodoroFocusMin":50,"pomodoroBreakMin":10}'), NOW);
    expect([b.pomodoroFocusMin, b.pomodoroBreakMin, b.pomodoroLongBreakMin, b.pomodoroLongBreakEvery, b.pomodoroAutoStart]).toEqual([50, 10, 15, 4, false]);
    expect([b.pomodoroLog, b.pomodoroTimer]).toEqual([[], null]);
  });

  it.each([
    [{ mode: 'longBreak', running: false, remainingSeconds: 30, totalSeconds: 900, cycle: 4 }, { mode: 'longBreak', running: false, remainingSeconds: 30, totalSeconds: 900, cycle: 4 }],
    // A timer stored while running comes back stopped where it was.
    [{ mode: 'focus', running: true, remainingSeconds: 30, totalSeconds: 60, endsAt: 5 }, { mode: 'focus', running: false, remainingSeconds: 30, totalSeconds: 60 }],
    [{ mode: 'nap', running: false, remainingSeconds: 30, totalSeconds: 60 }, null],
    [{ mode: 'focus', running: false, remainingSeconds: 90, totalSeconds: 60 }, null],
    [{ mode: 'focus', running: false, remainingSeconds: 1.5, totalSeconds: 60 }, null],
    ['focus', null],
  ])('%#: a stored timer %j', (stored, expected) => {
    expect(loadToolBundle(withStored(JSON.stringify({ pomodoroTimer: stored })), NOW).pomodoroTimer).toEqual(expected);
  });

  it.each([
    [6, 6],
    [1, 4],
    [9, 4],
    [3.5, 4],
    ['4', 4],
  ])('every %j focus sessions reads as %i', (stored, expected) => {
    expect(loadToolBundle(withStored(JSON.stringify({ pomodoroLongBreakEvery: stored })), NOW).pomodoroLongBreakEvery).toBe(expected);
  });
});
