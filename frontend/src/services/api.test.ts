import { afterEach, describe, expect, it } from 'vitest';
import * as api from './api';
import { defaultSettings } from './defaults';

describe('outside the application', () => {
  it.each([
    ['toggle_pet_window answers true', () => api.togglePetWindow(), true],
    ['set_clipboard_paused echoes its argument', () => api.setClipboardPaused(true), true],
    ['toggle_clipboard_pin answers false', () => api.toggleClipboardPin(7), false],
    ['export_data_json exports nothing', () => api.exportDataJson(), ''],
    ['get_clipboard_state is empty', () => api.getClipboardState(), { items: [], totalCount: 0, todayCount: 0, pinnedCount: 0, categories: [], paused: false }],
    ['relay commands do nothing', () => api.triggerPetInteract('cheer'), undefined],
  ])('%s', async (_, call, expected) => {
    expect(await call()).toEqual(expected);
  });

  it('settings start at the defaults and a change is what later snapshots carry', async () => {
    expect(await api.getSettings()).toEqual(defaultSettings());
    const changed = { ...defaultSettings(), theme: 'starry' };
    expect(await api.updateSettings(changed)).toEqual(changed);
    const sample = await api.getDashboardSnapshot();
    expect(sample.settings.theme).toBe('starry');
    expect(sample.hourly).toHaveLength(24);
    expect(sample.recentDays).toHaveLength(14);
    expect(sample.heatmap).toHaveLength(84);
    expect(sample.achievements).toHaveLength(24);
  });

  it('listeners stay silent even when an event reaches the page, and unsubscribe safely', () => {
    const receive = (globalThis as { __kittoraReceive?: (m: unknown) => void }).__kittoraReceive;
    expect(receive).toBeTypeOf('function'); // the dispatch function exists outside the app too
    const seen: unknown[] = [];
    const off = api.onStatsTick((p) => seen.push(p));
    receive!({ event: 'stats-tick', payload: { kpm: 1 } });
    expect(seen).toEqual([]);
    expect(off).not.toThrow();
  });
});

describe('inside the application', () => {
  const host = globalThis as { webkit?: unknown; __kittoraReceive?: (m: unknown) => void };
  afterEach(() => {
    delete host.webkit;
  });

  it('commands post their named arguments; reload events reach the callback without a payload', async () => {
    const posted: { id: number; cmd: string; args: unknown }[] = [];
    host.webkit = { messageHandlers: { kittora: { postMessage: (m: { id: number; cmd: string; args: unknown }) => posted.push(m) } } };
    const answer = api.broadcastPomodoroHud(true, 'focus', 1499.6);
    expect(posted.at(-1)).toMatchObject({ cmd: 'broadcast_pomodoro_hud', args: { active: true, mode: 'focus', remainingSeconds: 1500 } });
    host.__kittoraReceive?.({ id: posted.at(-1)!.id, ok: null });
    await expect(answer).resolves.toBeNull();

    const seen: unknown[] = [];
    const off = api.onStatsReset((...args: unknown[]) => seen.push(args.length));
    host.__kittoraReceive?.({ event: 'stats-reset', payload: true });
    off();
    host.__kittoraReceive?.({ event: 'stats-reset', payload: true });
    expect(seen).toEqual([0]);
  });
});
