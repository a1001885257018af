import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BridgeRequest } from './bridge';

// Stands in for WebKit the way the shell does: a message handler named
// `kittora` on `webkit.messageHandlers`, and answers through the page's one
// dispatch function `__kittoraReceive`.
interface FakeHost {
  webkit?: { messageHandlers: { kittora: { postMessage: (m: BridgeRequest) => void } } };
  __kittoraReceive?: (message: unknown) => void;
}
const host = globalThis as unknown as FakeHost;

let posted: BridgeRequest[];

async function loadBridge(insideApp: boolean) {
  vi.resetModules();
  posted = [];
  delete host.__kittoraReceive;
  if (insideApp) {
    host.webkit = { messageHandlers: { kittora: { postMessage: (m) => posted.push(m) } } };
  } else {
    delete host.webkit;
  }
  return import('./bridge');
}

function receive(message: unknown) {
  host.__kittoraReceive!(message);
}

afterEach(() => {
  delete host.webkit;
  delete host.__kittoraReceive;
});

describe('inside the application', () => {
  let bridge: Awaited<ReturnType<typeof loadBridge>>;
  beforeEach(async () => {
    bridge = await loadBridge(true);
  });

  it('posts {id, cmd, args} and settles each call by its own id, in any order', async () => {
    expect(bridge.isInsideApp()).toBe(true);
    const settings = bridge.invoke('get_settings');
    const pin = bridge.invoke('toggle_clipboard_pin', { id: 7 });
    const copy = bridge.invoke('copy_clipboard_item', { id: 99 });
    expect(posted).toEqual([
      { id: 1, cmd: 'get_settings', args: {} },
      { id: 2, cmd: 'toggle_clipboard_pin', args: { id: 7 } },
      { id: 3, cmd: 'copy_clipboard_item', args: { id: 99 } },
    ]);

    receive({ id: 3, err: '记录不存在' });
    receive({ id: 2, ok: true });
    receive({ id: 1, ok: { theme: 'sunny' } });

    await expect(copy).rejects.toBe('记录不存在');
    await expect(pin).resolves.toBe(true);
    await expect(settings).resolves.toEqual({ theme: 'sunny' });
  });

  it('ignores unknown ids, repeated answers and malformed messages', async () => {
    const call = bridge.invoke('open_dashboard');
    for (const junk of [null, 'text', 42, { id: 'x', ok: 1 }, { id: 999, ok: 1 }, {}]) receive(junk);
    receive({ id: 1, ok: null });
    receive({ id: 1, err: 'late duplicate' });
    await expect(call).resolves.toBeNull();
  });

  it('rejects with a message when posting throws', async () => {
    host.webkit!.messageHandlers.kittora.postMessage = () => {
      throw new Error('DataCloneError');
    };
    await expect(bridge.invoke('get_settings', { bad: () => 0 })).rejects.toBe('DataCloneError');
  });

  it('delivers events to every listener of that event until it unsubscribes', () => {
    const ticks: unknown[] = [];
    const other: unknown[] = [];
    const stop = bridge.listen('stats-tick', (p) => ticks.push(p));
    bridge.listen('stats-tick', (p) => other.push(p));
    bridge.listen('clipboard-updated', () => other.push('wrong event'));

    receive({ event: 'stats-tick', payload: { kpm: 12 } });
    stop();
    receive({ event: 'stats-tick', payload: { kpm: 13 } });

    expect(ticks).toEqual([{ kpm: 12 }]);
    expect(other).toEqual([{ kpm: 12 }, { kpm: 13 }]);
  });

  it('lets a listener unsubscribe while the event is being delivered', () => {
    const seen: string[] = [];
    const stop = bridge.listen('dashboard-visibility', () => {
      seen.push('first');
      stop();
    });
    bridge.listen('dashboard-visibility', () => seen.push('second'));
    receive({ event: 'dashboard-visibility', payload: false });
    receive({ event: 'dashboard-visibility', payload: true });
    expect(seen).toEqual(['first', 'second', 'second']);
  });

  it.each([
    ['startDragging', 'window_start_dragging'],
    ['minimizeWindow', 'window_minimize'],
    ['toggleMaximizeWindow', 'window_toggle_maximize'],
    ['closeWindow', 'window_close'],
  ] as const)('%s calls %s', async (wrapper, cmd) => {
    const done = bridge[wrapper]();
    expect(posted).toEqual([{ id: 1, cmd, args: {} }]);
    receive({ id: 1, ok: null });
    await expect(done).resolves.toBeUndefined();
  });

  it('sends dialog options with absent ones as null and passes a cancel through as null', async () => {
    const save = bridge.saveFileDialog({
      title: '导出Nimbi全量配置与数据备份',
      defaultName: 'nimbi-backup-2026-12-14.json',
      filterName: 'JSON 备份文件',
      filterExtension: 'json',
    });
    const open = bridge.openFileDialog({ title: '选择Nimbi全量备份文件 (.json)' });
    expect(posted).toEqual([
      {
        id: 1,
        cmd: 'dialog_save_file',
        args: {
          title: '导出Nimbi全量配置与数据备份',
          defaultName: 'nimbi-backup-2026-12-14.json',
          filterName: 'JSON 备份文件',
          filterExtension: 'json',
        },
      },
      {
        id: 2,
        cmd: 'dialog_open_file',
        args: { title: '选择Nimbi全量备份文件 (.json)', filterName: null, filterExtension: null },
      },
    ]);
    receive({ id: 1, ok: '/home/u/nimbi-backup-2026-12-14.json' });
    receive({ id: 2, ok: null });
    await expect(save).resolves.toBe('/home/u/nimbi-backup-2026-12-14.json');
    await expect(open).resolves.toBeNull();
  });

  it('reads and writes text files through the shell', async () => {
    const write = bridge.writeTextFile('/tmp/b.json', '{"a":1}');
    const read = bridge.readTextFile('/tmp/b.json');
    expect(posted.map((m) => [m.cmd, m.args])).toEqual([
      ['write_text_file', { path: '/tmp/b.json', contents: '{"a":1}' }],
      ['read_text_file', { path: '/tmp/b.json' }],
    ]);
    receive({ id: 1, ok: null });
    receive({ id: 2, err: '只能读写本次运行中在对话框里选择的文件' });
    await expect(write).resolves.toBeUndefined();
    await expect(read).rejects.toBe('只能读写本次运行中在对话框里选择的文件');
  });
});

describe('outside the application', () => {
  it('reports it, rejects commands and makes window operations no-ops', async () => {
    const bridge = await loadBridge(false);
    expect(bridge.isInsideApp()).toBe(false);
    await expect(bridge.invoke('get_settings')).rejects.toBe('不在应用内运行');
    await expect(bridge.closeWindow()).resolves.toBeUndefined();
    expect(posted).toEqual([]);
  });
});
