import { describe, expect, it } from 'vitest';
import { StatsRestoreError, exportFullBackup, importFullBackup, restoreReport, type BackupHost } from './backup';
import { defaultSettings } from '../services/defaults';
import type { AppSettings, StatsRestoreResult } from '../services/types';

class MemoryStore {
  map = new Map<string, string>();
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.map.set(key, value);
  }
}

function fakeHost(over: Partial<BackupHost> & { files?: Map<string, string>; current?: AppSettings } = {}) {
  const files = over.files ?? new Map<string, string>();
  const store = new MemoryStore();
  const sent: AppSettings[] = [];
  const statsSent: unknown[] = [];
  const current = over.current ?? { ...defaultSettings(), userName: '小橘', aiApiKey: 'sk-mine', theme: 'starry' };
  const host: BackupHost = {
    insideApp: () => true,
    exportDataJson: async () => '{\n  "settings": {"theme": "starry"},\n  "lifetime": {"totalKeys": 3}\n}',
    getSettings: async () => current,
    updateSettings: async (s) => {
      sent.push(s);
      return s;
    },
    restoreStats: async (snapshot) => {
      statsSent.push(snapshot);
      return { days: 3, hours: 20, keys: 40, achievements: 2, complete: true };
    },
    saveFileDialog: async () => '/tmp/out.json',
    openFileDialog: async () => '/tmp/in.json',
    readTextFile: async (p) => files.get(p) ?? '',
    writeTextFile: async (p, text) => {
      files.set(p, text);
    },
    store,
    now: () => new Date('2026-03-01T23:30:00Z'),
    ...over,
  };
  return { host, files, store, sent, statsSent };
}

describe('full backup export', () => {
  it('writes the export and the six raw stores, pretty-printed, under the UTC date', async () => {
    let suggested = '';
    const { host, files, store } = fakeHost({
      saveFileDialog: async (o) => {
        suggested = o.defaultName ?? '';
        return '/tmp/out.json';
      },
    });
    store.setItem('nimbi_tools_bundle_v1', '{"notes":[]}');
    store.setItem('nimbi_note_history_v1', '[1]');
    store.setItem('nimbi_client_id_v1', 'client_x'); // never part of a backup

    expect(await exportFullBackup(host)).toBe(true);
    expect(suggested).toBe('nimbi-backup-2026-03-01.json');
    const text = files.get('/tmp/out.json')!;
    expect(text.split('\n')[1]).toBe('  "schema": "nimbi_full_backup_v1",');
    expect(JSON.parse(text)).toEqual({
      schema: 'nimbi_full_backup_v1',
      exportedAt: '2026-03-01T23:30:00.000Z',
      snapshot: { settings: { theme: 'starry' }, lifetime: { totalKeys: 3 } },
      localStores: {
        tools: '{"notes":[]}', rolesV2: null, chatByRoleV2: null, noteHistory: '[1]', customPrompts: null, chatHistory: null,
      },
    });
  });

  it.each([
    ['a cancelled dialog', { saveFileDialog: async () => null }],
    ['outside the application', { insideApp: () => false }],
  ])('writes nothing for %s', async (_, over) => {
    const { host, files } = fakeHost(over);
    expect(await exportFullBackup(host)).toBe(false);
    expect(files.size).toBe(0);
  });

  it('an export that does not parse is kept as an empty object', async () => {
    const { host, files } = fakeHost({ exportDataJson: async () => 'not json' });
    await exportFullBackup(host);
    expect(JSON.parse(files.get('/tmp/out.json')!).snapshot).toEqual({});
  });
});

describe('full backup import', () => {
  const withFile = (record: unknown) => fakeHost({ files: new Map([['/tmp/in.json', JSON.stringify(record)]]) });

  it('merges defaults, then current, then the backup, keeping the current credentials', async () => {
    const { host, sent } = withFile({
      snapshot: { settings: { userName: '备份猫', dailyKeyGoal: 8000, aiApiKey: 'sk-from-file', notAKey: 1 } },
    });
    const result = await importFullBackup(host);
    expect(sent).toHaveLength(1);
    expect(result?.settings).toEqual({ ...defaultSettings(), theme: 'starry', userName: '备份猫', dailyKeyGoal: 8000, aiApiKey: 'sk-mine' });
  });

  it.each([
    ['a picture', 'data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['the built-in avatar (empty)', '', ''],
    ['a script address', 'javascript:alert(1)', 'data:image/jpeg;base64,/9j/mine'],
    ['any other data URL', 'data:text/html;base64,PHNjcmlwdD4=', 'data:image/jpeg;base64,/9j/mine'],
    ['an oversized picture', `data:image/png;base64,${'A'.repeat(600_000)}`, 'data:image/jpeg;base64,/9j/mine'],
    ['a number', 42, 'data:image/jpeg;base64,/9j/mine'],
  ])('a backup avatar that is %s is taken only when it is a bounded picture', async (_, avatar, expected) => {
    const current = { ...defaultSettings(), userAvatar: 'data:image/jpeg;base64,/9j/mine' };
    const { host, sent } = fakeHost({ current, files: new Map([['/tmp/in.json', JSON.stringify({ settings: { userAvatar: avatar, userName: '新' } })]]) });
    await importFullBackup(host);
    expect(sent[0].userAvatar).toBe(expected);
    expect(sent[0].userName).toBe('新');
  });

  it('a current record missing keys gets them from the defaults', async () => {
    const partial = { theme: 'starry' } as unknown as AppSettings;
    const { host, sent } = fakeHost({ current: partial, files: new Map([['/tmp/in.json', '{"settings":{"userName":"顶层"}}']]) });
    await importFullBackup(host);
    expect(sent[0]).toEqual({ ...defaultSettings(), theme: 'starry', userName: '顶层' });
  });

  it('restores only the stores present and non-empty, and leaves settings alone without any', async () => {
    const { host, store, sent } = withFile({ localStores: { tools: '{"todos":[]}', rolesV2: '', chatHistory: null, bogus: 'x' } });
    store.setItem('nimbi_ai_roles_v2', '[kept]');
    const result = await importFullBackup(host);
    expect(sent).toHaveLength(0);
    expect(result?.settings.userName).toBe('小橘');
    expect(result?.stats).toBeNull();
    expect([...store.map.entries()]).toEqual([
      ['nimbi_ai_roles_v2', '[kept]'],
      ['nimbi_tools_bundle_v1', '{"todos":[]}'],
    ]);
  });

  // A backup store's text → what is written to it (undefined: the store is left as it is).
  const goodMessage = { id: 'u1', role: 'user', content: '你好', createdAt: '09:00' };
  it.each([
    ['chats that are not JSON', 'chatByRoleV2', '{oops', undefined],
    ['chats that are a list', 'chatByRoleV2', '[1,2]', undefined],
    ['chats with broken messages', 'chatByRoleV2', JSON.stringify({ encyclopedia: [goodMessage, { id: 'u2' }, { role: 'user' }, 5], nimbi: 'x' }), { encyclopedia: [goodMessage] }],
    ['a message without content', 'chatByRoleV2', JSON.stringify({ tech: [{ id: 'a1', role: 'assistant' }] }), { tech: [{ id: 'a1', role: 'assistant', content: '', createdAt: '' }] }],
    ['roles without prompts', 'rolesV2', JSON.stringify([{ id: 'r', name: 'R' }]), undefined],
    ['roles with one readable', 'rolesV2', JSON.stringify([{ id: 'r', name: 'R', systemPrompt: 'p' }, { name: 'no id' }]), [{ id: 'r', name: 'R', emoji: '✨', systemPrompt: 'p' }]],
    ['a legacy history that is an object', 'chatHistory', '{"a":1}', undefined],
    ['a legacy history with junk', 'chatHistory', JSON.stringify([null, goodMessage]), [goodMessage]],
    ['a tool bundle that is a list', 'tools', '[1]', undefined],
    ['a tool bundle that is a string', 'tools', '"notes"', undefined],
    ['a note history that is an object', 'noteHistory', '{}', undefined],
    ['old prompts that are a number', 'customPrompts', '3', undefined],
  ])('%s', async (_case, field, text, written) => {
    const key = { chatByRoleV2: 'nimbi_ai_chat_by_role_v2', rolesV2: 'nimbi_ai_roles_v2', chatHistory: 'nimbi_ai_chat_history_v1', tools: 'nimbi_tools_bundle_v1', noteHistory: 'nimbi_note_history_v1', customPrompts: 'nimbi_ai_custom_prompts_v1' }[field]!;
    const { host, store } = withFile({ localStores: { [field]: text } });
    store.setItem(key, '"before"');
    await importFullBackup(host);
    const after = JSON.parse(store.getItem(key)!);
    expect(after).toEqual(written === undefined ? 'before' : written);
  });

  // A backup setting → whether it is taken over the current value.
  it.each([
    ['theme', 'starry', true],
    ['theme', 5, false],
    ['aiModel', null, false],
    ['aiBaseUrl', { url: 'x' }, false],
    ['dailyKeyGoal', '8000', false],
    ['petScale', 1.5, true],
    ['petVisible', 'yes', false],
    ['messengerQuickPhrases', ['早'], true],
    ['messengerQuickPhrases', '早', false],
    ['messengerQuickPhrases', ['早', 3], false],
  ])('setting %s = %j taken: %s', async (key, value, taken) => {
    const current = { ...defaultSettings(), theme: 'sunny' as const };
    const { host, sent } = fakeHost({ current, files: new Map([['/tmp/in.json', JSON.stringify({ settings: { [key]: value, userName: '新' } })]]) });
    await importFullBackup(host);
    expect((sent[0] as unknown as Record<string, unknown>)[key]).toEqual(taken ? value : (current as unknown as Record<string, unknown>)[key]);
    expect(sent[0].userName).toBe('新');
  });

  it('a file without local stores restores only the settings', async () => {
    const { host, store, sent } = withFile({ snapshot: { settings: { theme: 'sunny' } } });
    await importFullBackup(host);
    expect(store.map.size).toBe(0);
    expect(sent[0].theme).toBe('sunny');
  });

  it('hands the snapshot to the back end before anything else and reports what it merged', async () => {
    const snapshot = { settings: { userName: '备份猫' }, statsTables: { days: [] } };
    const { host, store, sent, statsSent } = withFile({ snapshot, localStores: { tools: '{"todos":[]}' } });
    const order: string[] = [];
    const restoreStats = host.restoreStats;
    host.restoreStats = async (s) => {
      order.push(`stats, stores ${store.map.size}, settings ${sent.length}`);
      return restoreStats(s);
    };
    const result = await importFullBackup(host);
    expect(statsSent).toEqual([snapshot]);
    expect(order).toEqual(['stats, stores 0, settings 0']);
    expect(result?.stats).toEqual({ days: 3, hours: 20, keys: 40, achievements: 2, complete: true });
  });

  it('statistics the back end refuses restore nothing else and say why in a sentence', async () => {
    const { host, store, sent } = withFile({ snapshot: { settings: { userName: '备份猫' } }, localStores: { tools: '{"todos":[]}' } });
    host.restoreStats = async () => Promise.reject('command "restore_stats_backup": argument "snapshot" statsTables.days[0].date must be a date written YYYY-MM-DD');
    const failure = importFullBackup(host);
    await expect(failure).rejects.toBeInstanceOf(StatsRestoreError);
    await expect(failure).rejects.toThrow(/^备份中的统计数据无法恢复，本次未导入任何内容：command .*date must be a date/);
    expect(store.map.size).toBe(0);
    expect(sent).toHaveLength(0);
  });

  it('a cancelled dialog restores nothing; a file that is not JSON rejects', async () => {
    expect(await importFullBackup(fakeHost({ openFileDialog: async () => null }).host)).toBeUndefined();
    const broken = fakeHost({ files: new Map([['/tmp/in.json', '{oops']]) });
    await expect(importFullBackup(broken.host)).rejects.toThrow();
    expect(broken.sent).toHaveLength(0);
  });
});

describe('the restore report', () => {
  const merged = (over: Partial<StatsRestoreResult>): StatsRestoreResult => ({ days: 0, hours: 0, keys: 0, achievements: 0, complete: true, ...over });
  it.each([
    ['a current backup', merged({ days: 37, hours: 210, keys: 900, achievements: 5 }), '全量备份已恢复：37 天的统计、5 项成就，设置与头像已同步 ✨'],
    ['one day, no achievements', merged({ days: 1, hours: 1, keys: 1 }), '全量备份已恢复：1 天的统计、0 项成就，设置与头像已同步 ✨'],
    ['an older backup', merged({ days: 14, hours: 6, achievements: 3, complete: false }), '全量备份已恢复：14 天的统计、3 项成就，设置与头像已同步 ✨（旧版备份只含近 14 天的统计，不含按键明细）'],
    ['a backup without statistics', merged({}), '全量备份已恢复设置与本地数据；备份中没有统计数据'],
    ['a file without a snapshot', null, '全量备份已恢复设置与本地数据；备份中没有统计数据'],
  ])('%s', (_, stats, text) => {
    expect(restoreReport(stats)).toBe(text);
  });
});
