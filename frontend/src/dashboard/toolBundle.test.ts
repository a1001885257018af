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

const NOW = new Date('2026-02-27T22:30:00Z');
const withStored = (text: string | null) => new MemoryStore(text === null ? new Map() : new Map([['nimbi_tools_bundle_v1', text]]));

describe('tool bundle storage', () => {
  it('defaults date the countdowns by the UTC calendar at load', () => {
    const d = defaultToolBundle(NOW);
    expect(d.countdowns.map((c) => [c.id, c.date, c.kind, c.emoji])).toEqual([
      ['cd_anniversary', '2026-02-27', 'anniversary', '💗'],
      ['cd_weekend', '2026-03-02', 'countdown', '🎉'],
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
    expect(b.countdowns).toEqual([{ id: 'cd_1' }]);
    expect([b.pomodoroFocusMin, b.pomodoroBreakMin]).toEqual([45, 5]);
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
