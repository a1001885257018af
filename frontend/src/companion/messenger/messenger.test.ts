// The messenger against a loopback ntfy and Gitee server over real HTTP.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { NTFY_SERVER_REFUSED, configureMessengerEndpoints } from './endpoints';
import {
  createGiteeMailbox,
  dismissNote,
  messengerReady,
  pollIncomingNote,
  sendNote,
  testMessenger,
} from './messenger';
import { roomTopic } from './roomTopic';
import {
  CLIENT_ID_KEY,
  DISMISSED_IDS_KEY,
  appendNoteHistory,
  getClientId,
  loadDismissedIds,
  loadNoteHistory,
} from './stores';
import { installMemoryStorage, type MemoryStorage } from './testing/memoryStorage';
import { startMessengerServer, type MessengerServer } from './testing/loopbackServer.mjs';
import type { MessengerSettings } from './types';

// The page's clock: 01:05 UTC is 09:05 in Shanghai. The servers' clock:
// 06:30 UTC is 14:30 in Shanghai. Which clock a time came from shows in the text.
const PAGE_NOW = Date.UTC(2026, 11, 14, 1, 5, 0);
const SERVER_NOW = Date.UTC(2026, 11, 14, 6, 30, 0);
const CODE = 'MeowPair_42';
const TOPIC = roomTopic(CODE);
const TOKEN = 'tok-gists';

let server: MessengerServer;
let storage: MemoryStorage;

function ntfySettings(change: Partial<MessengerSettings> = {}): MessengerSettings {
  return {
    messengerEnabled: true,
    messengerProvider: 'ntfy',
    messengerRoomCode: CODE,
    messengerNickname: '小明',
    messengerGiteeToken: '',
    messengerGiteeGistId: '',
    userName: 'Nimbi',
    ...change,
  };
}

function giteeSettings(gistId: string, change: Partial<MessengerSettings> = {}): MessengerSettings {
  return ntfySettings({ messengerProvider: 'gitee', messengerGiteeToken: ` ${TOKEN} `, messengerGiteeGistId: ` ${gistId} `, ...change });
}

/** A note as the partner's copy writes it. */
function partnerNote(id: string, content: string, extra: Record<string, unknown> = {}) {
  return { id, sender: '小红', senderClientId: 'nimbi_partner_1', content, createdAt: '08:00', ...extra };
}

async function errorOf(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error('expected a failure');
}

beforeAll(async () => {
  server = await startMessengerServer();
});

afterAll(async () => {
  await server.close();
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(PAGE_NOW);
  server.reset();
  server.setNow(SERVER_NOW);
  server.gitee.tokens.set(TOKEN, true);
  server.gitee.tokens.set('tok-no-scope', false);
  configureMessengerEndpoints({ ntfyBase: server.ntfyBase, giteeBase: server.giteeBase });
  storage = installMemoryStorage();
  storage.setItem(CLIENT_ID_KEY, 'nimbi_me_1');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('messengerReady', () => {
  it.each([
    ['ntfy with a code', ntfySettings(), true],
    ['ntfy with a blank code', ntfySettings({ messengerRoomCode: '   ' }), false],
    ['switched off, code set', ntfySettings({ messengerEnabled: false }), false],
    ['gitee with token and gist id', giteeSettings('g1'), true],
    ['gitee without gist id, code set', giteeSettings(' '), false],
    ['gitee without token', giteeSettings('g1', { messengerGiteeToken: '' }), false],
  ])('%s → %s', (_name, settings, ready) => {
    expect(messengerReady(settings)).toBe(ready);
  });
});

describe('ntfy channel', () => {
  it('publishes the note to the code topic and records it with the server time', async () => {
    await sendNote(ntfySettings(), '  记得喝水  ');
    const [event] = server.ntfy.events(TOPIC);
    const note = JSON.parse(event.message);
    expect(Object.keys(note)).toEqual(['id', 'sender', 'senderClientId', 'content', 'createdAt']);
    expect(note).toMatchObject({ sender: '小明', senderClientId: 'nimbi_me_1', content: '记得喝水', createdAt: '09:05' });
    expect(note.id).toMatch(new RegExp(`^note_${PAGE_NOW}_[0-9a-z]{5}$`));
    expect(loadNoteHistory()).toEqual([{ id: note.id, direction: 'out', sender: '小明', content: '记得喝水', createdAt: '14:30' }]);
  });

  it.each([
    [' 阿强 ', 'Bob', '阿强'],
    ['  ', ' Bob ', 'Bob'],
    ['', ' ', '好友'],
  ])('signs with nickname %j, user name %j as %j', async (nickname, userName, sender) => {
    await sendNote(ntfySettings({ messengerNickname: nickname, userName }), 'hi');
    expect(JSON.parse(server.ntfy.events(TOPIC)[0].message).sender).toBe(sender);
  });

  it('fails with the texts the reply form shows', async () => {
    expect(await errorOf(sendNote(ntfySettings(), '   '))).toBe('消息不能为空');
    expect(await errorOf(sendNote(ntfySettings({ messengerRoomCode: ' ' }), 'hi'))).toBe('请先在设置中填写配对暗号或配置 Gitee 信箱');
    server.ntfy.failStatus.set(TOPIC, 500);
    expect(await errorOf(sendNote(ntfySettings(), 'hi'))).toBe('发送失败 (500)，请检查网络连接');
    expect(loadNoteHistory()).toEqual([]);
  });

  it('polls 24 hours back and returns the last note from the partner not yet seen', async () => {
    const t = server.ntfy;
    t.publish(TOPIC, JSON.stringify(partnerNote('n_old', '一天多以前')), 25 * 3600);
    t.publish(TOPIC, JSON.stringify(partnerNote('n_1', '第一条')), 3600);
    t.publish(TOPIC, JSON.stringify(partnerNote('n_2', '第二条')), 1800);
    t.publish(TOPIC, JSON.stringify(partnerNote('n_mine_id', '我发的', { senderClientId: 'nimbi_me_1', sender: '别名' })), 60);
    t.publish(TOPIC, JSON.stringify(partnerNote('n_mine_name', '同名好友', { sender: ' 小明 ' })), 50);
    t.publish(TOPIC, JSON.stringify(partnerNote('n_seen', '已读')), 40);
    t.publish(TOPIC, JSON.stringify({ id: 'n_empty', sender: '小红' }), 30);
    t.publish(TOPIC, 'not json at all', 20);
    t.addRaw(TOPIC, JSON.stringify({ id: 'k', time: SERVER_NOW / 1000, event: 'keepalive', topic: TOPIC }));
    t.addRaw(TOPIC, '{broken');
    storage.setItem(DISMISSED_IDS_KEY, JSON.stringify(['n_seen']));

    expect(await pollIncomingNote(ntfySettings())).toEqual({
      id: 'n_2',
      sender: '小红',
      senderClientId: 'nimbi_partner_1',
      content: '第二条',
      createdAt: '14:00',
    });
    expect(server.requests.at(-1)).toMatchObject({ method: 'GET', path: `/ntfy/${TOPIC}/json`, query: { poll: '1', since: '24h' } });

    await dismissNote(ntfySettings(), 'n_2');
    expect((await pollIncomingNote(ntfySettings()))?.id).toBe('n_1');
    await dismissNote(ntfySettings(), 'n_1');
    expect(await pollIncomingNote(ntfySettings())).toBeNull();
  });

  it('finds nothing on a failure status or when not ready', async () => {
    server.ntfy.publish(TOPIC, JSON.stringify(partnerNote('n_1', 'hi')));
    expect(await pollIncomingNote(ntfySettings({ messengerEnabled: false }))).toBeNull();
    expect(server.requests).toHaveLength(0);
    server.ntfy.failStatus.set(TOPIC, 502);
    expect(await pollIncomingNote(ntfySettings())).toBeNull();
  });

  it('reaches the partner who uses the same code in other letter case', async () => {
    await sendNote(ntfySettings({ messengerRoomCode: 'meowpair_42' }), '晚安');
    storage.setItem(CLIENT_ID_KEY, 'nimbi_partner_1');
    const partner = ntfySettings({ messengerRoomCode: ' MEOWPAIR_42 ', messengerNickname: '小红' });
    expect(await pollIncomingNote(partner)).toMatchObject({ sender: '小明', content: '晚安', createdAt: '14:30' });
  });

  it('uses the ntfy server set in the settings, and never the default one when that server is refused', async () => {
    // The default server is unreachable: only the own server set below can answer.
    configureMessengerEndpoints({ ntfyBase: 'http://127.0.0.1:9' });
    const own = ntfySettings({ messengerNtfyServer: `${server.ntfyBase}/` });
    await sendNote(own, '自建服务器');
    expect(server.requests.at(-1)).toMatchObject({ method: 'POST', path: `/ntfy/${TOPIC}` });
    storage.setItem(CLIENT_ID_KEY, 'nimbi_partner_1');
    const partner = ntfySettings({ messengerNtfyServer: server.ntfyBase, messengerNickname: '小红' });
    expect(await pollIncomingNote(partner)).toMatchObject({ sender: '小明', content: '自建服务器' });
    expect(await testMessenger(partner)).toEqual({ ok: true, message: '已保存，暗号直连通道正常 ✓' });

    const refused = ntfySettings({ messengerNtfyServer: 'http://ntfy.example.com' });
    const before = server.requests.length;
    expect(await errorOf(sendNote(refused, 'hi'))).toBe(NTFY_SERVER_REFUSED);
    await expect(pollIncomingNote(refused)).rejects.toThrow(NTFY_SERVER_REFUSED);
    expect(await testMessenger(refused)).toEqual({ ok: false, message: NTFY_SERVER_REFUSED });
    expect(server.requests).toHaveLength(before);
  });
});

describe('Gitee mailbox', () => {
  it('marks the answered note replied and appends the new one', async () => {
    const gist = server.gitee.seed(TOKEN, [partnerNote('n_1', '在吗', { room: 'default', replied: false })]);
    await sendNote(giteeSettings(gist), '在的', 'n_1');
    const notes = server.gitee.notes(gist);
    expect(notes).toHaveLength(2);
    expect(notes[0]).toMatchObject({ id: 'n_1', replied: true });
    expect(notes[1]).toMatchObject({
      room: CODE,
      sender: '小明',
      senderClientId: 'nimbi_me_1',
      content: '在的',
      replied: false,
      createdAt: '09:05',
    });
    expect(Object.keys(notes[1])).toEqual(['id', 'room', 'sender', 'senderClientId', 'content', 'replied', 'createdAt']);
    expect(loadNoteHistory()[0]).toMatchObject({ direction: 'out', content: '在的', createdAt: '14:30' });
    const read = server.requests.find((r) => r.method === 'GET');
    expect(read?.query).toEqual({ access_token: TOKEN, _t: String(PAGE_NOW) });
  });

  it('keeps the 30 newest notes: a 31st drops the oldest', async () => {
    const thirty = Array.from({ length: 30 }, (_, i) => partnerNote(`n_${i}`, `第${i}条`, { replied: true }));
    const gist = server.gitee.seed(TOKEN, thirty);
    await sendNote(giteeSettings(gist, { messengerRoomCode: '' }), '第三十一条');
    const notes = server.gitee.notes(gist);
    expect(notes).toHaveLength(30);
    expect(notes[0].id).toBe('n_1');
    expect(notes[29]).toMatchObject({ content: '第三十一条', room: 'default' });
  });

  it('escapes non-ASCII on write and reads it back unchanged on the other side', async () => {
    const gist = server.gitee.seed(TOKEN, []);
    const text = '你好 🐱 café\u007f~';
    await sendNote(giteeSettings(gist), text);
    const raw = server.gitee.rawContent(gist);
    expect(raw).toMatch(/^\[\n {2}\{\n {4}"id": "note_/);
    expect(raw).toContain('"content": "\\u4f60\\u597d \\ud83d\\udc31 caf\\u00e9\\u007f~"');
    expect(raw).toContain('"sender": "\\u5c0f\\u660e"');
    expect(raw).not.toMatch(/[^\x00-\x7e]/);

    storage.setItem(CLIENT_ID_KEY, 'nimbi_partner_1');
    const note = await pollIncomingNote(giteeSettings(gist, { messengerNickname: '小红' }));
    expect(note).toMatchObject({ sender: '小明', content: text, createdAt: '14:30' });
  });

  it('polls from the newest note back, skipping replied, own and dismissed notes', async () => {
    const gist = server.gitee.seed(TOKEN, [
      partnerNote('n_1', '最早', { replied: false }),
      partnerNote('n_2', '已回复', { replied: true }),
      partnerNote('n_3', '已读', { replied: false }),
      partnerNote('n_4', '自己的', { replied: false, senderClientId: 'nimbi_me_1' }),
    ]);
    storage.setItem(DISMISSED_IDS_KEY, JSON.stringify(['n_3']));
    // Not the last note: its time is the page's clock.
    expect(await pollIncomingNote(giteeSettings(gist))).toMatchObject({ id: 'n_1', content: '最早', createdAt: '09:05' });
    await dismissNote(giteeSettings(gist), 'n_1');
    expect(server.gitee.notes(gist)[0]).toMatchObject({ id: 'n_1', replied: true });
    expect(await pollIncomingNote(giteeSettings(gist))).toBeNull();
  });

  it.each([
    ['the first file when the mailbox file is missing', { 'other.json': { content: JSON.stringify([partnerNote('n_x', '别处')]) } }, 'n_x'],
    ['nothing for content that is not an array', { 'nimbi_notes.json': { content: '{"id":"n_y"}' } }, null],
    ['nothing for unreadable content', { 'nimbi_notes.json': { content: '[{' } }, null],
    ['nothing for an empty file', { 'nimbi_notes.json': { content: '' } }, null],
  ])('reads %s', async (_name, files, id) => {
    const gist = server.gitee.seed(TOKEN, [], files);
    expect((await pollIncomingNote(giteeSettings(gist)))?.id ?? null).toBe(id);
  });

  it('fails a send with the texts the reply form shows, leaving the mailbox intact', async () => {
    const gist = server.gitee.seed(TOKEN, [partnerNote('n_1', '在吗', { replied: false })]);
    expect(await errorOf(sendNote(giteeSettings(''), 'hi'))).toBe('请先在设置里填写 Gitee 私人令牌与信箱 ID');

    server.gitee.fail = { method: 'PATCH', status: 500, body: 'x'.repeat(100) };
    expect(await errorOf(sendNote(giteeSettings(gist), 'hi'))).toBe(`Gitee 发送失败 (500): ${'x'.repeat(80)}`);

    // A mailbox that cannot be read is not overwritten with the new note alone.
    server.gitee.fail = { method: 'GET', status: 500, body: 'busy' };
    expect(await errorOf(sendNote(giteeSettings(gist), 'hi'))).toBe('Gitee 发送失败 (500): busy');
    server.gitee.fail = null;
    expect(server.gitee.notes(gist).map((n) => n.id)).toEqual(['n_1']);
  });

  it('dismisses quietly: local notes stay off the network, failures are swallowed', async () => {
    const gist = server.gitee.seed(TOKEN, [partnerNote('n_1', '在吗', { replied: false })]);
    await dismissNote(giteeSettings(gist), 'local_1797228739080');
    expect(server.requests).toHaveLength(0);
    server.gitee.fail = { status: 500 };
    await expect(dismissNote(giteeSettings(gist), 'n_1')).resolves.toBeUndefined();
    expect(loadDismissedIds()).toEqual(['local_1797228739080', 'n_1']);
  });
});

describe('createGiteeMailbox', () => {
  it('creates a private gist with an empty mailbox file', async () => {
    const id = await createGiteeMailbox(` ${TOKEN} `);
    const gist = server.gitee.gists.get(id);
    expect(gist).toMatchObject({
      description: 'Nimbi桌宠 · 专属隔空传纸条私有信箱',
      public: false,
      files: { 'nimbi_notes.json': { content: '[]' } },
    });
  });

  const failed = '创建 Gitee 信箱失败 (%s)：请检查令牌是否勾选 gists 权限。';
  it.each([
    ['an empty token', '  ', null, '请先填写 Gitee 私人令牌（Token）'],
    ['an unknown token', 'tok-unknown', null, failed.replace('%s', '401') + '{"message":"401 Unauthorized: Access token does not exist"}'],
    ['a token without the gists scope', 'tok-no-scope', null, failed.replace('%s', '403') + '{"message":"403 Forbidden: token lacks the gists scope"}'],
    ['a long answer, cut to 60 characters', TOKEN, { status: 500, body: 'y'.repeat(70) }, failed.replace('%s', '500') + 'y'.repeat(60)],
    ['an answer without id', TOKEN, { status: 201, body: { description: 'x' } }, '未获取到新建的 Gist ID'],
  ])('fails for %s', async (_name, token, fail, message) => {
    server.gitee.fail = fail;
    expect(await errorOf(createGiteeMailbox(token))).toBe(message);
  });
});

describe('testMessenger', () => {
  const closedPort = 'http://127.0.0.1:9';

  it.each([
    ['gitee, gist id missing', () => giteeSettings(''), null, false, '配置已保存，但请补全 Gitee 令牌与信箱 ID'],
    ['gitee, 401', () => giteeSettings('@gist', { messengerGiteeToken: 'tok-unknown' }), null, false, '配置已保存，但 Gitee 令牌无效或未勾选 gists 权限'],
    ['gitee, 403', () => giteeSettings('@gist', { messengerGiteeToken: 'tok-no-scope' }), null, false, '配置已保存，但 Gitee 令牌无效或未勾选 gists 权限'],
    ['gitee, 404', () => giteeSettings('no-such-gist'), null, false, '配置已保存，但找不到该私有信箱 ID，请核对是否复制完整'],
    ['gitee, success', () => giteeSettings('@gist'), null, true, '已保存，Gitee 通道连通正常 ✓'],
    ['gitee, 500', () => giteeSettings('@gist'), 'gitee500', false, '配置已保存，Gitee 通道异常 (500)'],
    ['gitee, no connection', () => giteeSettings('@gist'), 'giteeDown', false, '配置已保存，但当前网络无法连接 Gitee'],
    ['ntfy, empty code', () => ntfySettings({ messengerRoomCode: ' ' }), null, false, '配置已保存，请填写双人配对暗号'],
    ['ntfy, success', () => ntfySettings(), null, true, '已保存，暗号直连通道正常 ✓'],
    ['ntfy, 503', () => ntfySettings(), 'ntfy503', false, '配置已保存，暗号通道连接异常 (503)'],
    ['ntfy, no connection', () => ntfySettings(), 'ntfyDown', false, '配置已保存，但当前网络无法连接暗号直连服务'],
  ])('%s', async (_name, settingsOf, trouble, ok, message) => {
    const gist = server.gitee.seed(TOKEN, []);
    const settings = settingsOf();
    if (settings.messengerGiteeGistId === ' @gist ') settings.messengerGiteeGistId = gist;
    if (trouble === 'gitee500') server.gitee.fail = { status: 500 };
    if (trouble === 'ntfy503') server.ntfy.failStatus.set(TOPIC, 503);
    if (trouble === 'giteeDown') configureMessengerEndpoints({ giteeBase: closedPort });
    if (trouble === 'ntfyDown') configureMessengerEndpoints({ ntfyBase: closedPort });
    expect(await testMessenger(settings)).toEqual({ ok, message });
    if (trouble === null && settings.messengerRoomCode.trim() && settings.messengerProvider === 'ntfy') {
      expect(server.requests.at(-1)?.query).toEqual({ poll: '1', since: '1m' });
    }
  });
});

describe('local stores', () => {
  it('keeps the 20 newest history entries, newest first, and ignores a known id', () => {
    for (let i = 0; i < 22; i++) appendNoteHistory({ id: `h_${i}`, direction: 'in', sender: 's', content: `${i}`, createdAt: '10:00' });
    const list = appendNoteHistory({ id: 'h_21', direction: 'out', sender: 'x', content: 'again', createdAt: '11:00' });
    expect(list).toHaveLength(20);
    expect(list[0]).toMatchObject({ id: 'h_21', direction: 'in' });
    expect(list[19].id).toBe('h_2');
  });

  it('counts only the 120 newest dismissed ids', async () => {
    storage.setItem(DISMISSED_IDS_KEY, JSON.stringify(Array.from({ length: 125 }, (_, i) => `d_${i}`)));
    expect(loadDismissedIds()).toHaveLength(120);
    expect(loadDismissedIds()[0]).toBe('d_5');
    await dismissNote(ntfySettings(), 'd_new');
    const stored = JSON.parse(storage.getItem(DISMISSED_IDS_KEY) ?? '[]');
    expect(stored).toHaveLength(120);
    expect([stored[0], stored[119]]).toEqual(['d_6', 'd_new']);
  });

  it('makes the client id once', () => {
    storage.clear();
    const id = getClientId();
    expect(id).toMatch(/^nimbi_[0-9a-z]{1,8}_[0-9a-z]+$/);
    expect(id.endsWith(`_${PAGE_NOW.toString(36)}`)).toBe(true);
    expect(getClientId()).toBe(id);
    expect(storage.getItem(CLIENT_ID_KEY)).toBe(id);
  });
});
