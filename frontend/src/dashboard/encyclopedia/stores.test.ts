import { afterEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS, type TextStore } from '../storage';
import { BUILTIN_ROLES } from './presets';
import { loadChats, loadRoles, saveChats, throttledSaver } from './stores';
import { chatPreview } from './RoleList';
import { buildMessages } from './chatRequest';
import type { ChatMessage } from './types';

/** A Map-backed storage that refuses values longer than `limit` like a full quota. */
function memory(initial: Record<string, string> = {}, limit = Infinity) {
  const map = new Map(Object.entries(initial));
  const store: TextStore & { map: Map<string, string>; writes: number } = {
    map,
    writes: 0,
    getItem: (k) => map.get(k) ?? null,
    setItem(k, v) {
      if (v.length > limit) throw new DOMException('full', 'QuotaExceededError');
      store.writes += 1;
      map.set(k, v);
    },
  };
  return store;
}

const m = (i: number, extra: Partial<ChatMessage> = {}): ChatMessage => ({ id: `m${i}`, role: 'user', content: `第${i}条`, createdAt: '09:00', ...extra });

describe('roles', () => {
  it('seeds the built-in roles plus valid legacy prompts, and writes them', () => {
    const store = memory({
      [STORAGE_KEYS.customPrompts]: JSON.stringify([{ id: 'p1', name: '律师', systemPrompt: '你是律师' }, { id: 'p2', name: '缺提示词' }]),
    });
    const roles = loadRoles(store);
    expect(roles.map((r) => r.id)).toEqual([...BUILTIN_ROLES.map((r) => r.id), 'p1']);
    expect(roles.at(-1)!.emoji).toBe('✨');
    expect(JSON.parse(store.map.get(STORAGE_KEYS.rolesV2)!)).toEqual(roles);
  });
  it('uses a stored non-empty list, and the built-ins (unwritten) when storage is broken', () => {
    const mine = [{ id: 'x', name: 'X', emoji: '🐶', systemPrompt: 'p' }];
    expect(loadRoles(memory({ [STORAGE_KEYS.rolesV2]: JSON.stringify(mine) }))).toEqual(mine);
    const broken = memory({ [STORAGE_KEYS.rolesV2]: '[oops' });
    expect(loadRoles(broken)).toEqual(BUILTIN_ROLES);
    expect(broken.writes).toBe(0);
  });
});

describe('chats', () => {
  it('migrates the legacy history into the encyclopedia role once', () => {
    const store = memory({ [STORAGE_KEYS.chatHistory]: JSON.stringify([m(1)]) });
    expect(loadChats(store)).toEqual({ encyclopedia: [m(1)] });
    expect(JSON.parse(store.map.get(STORAGE_KEYS.chatByRoleV2)!)).toEqual({ encyclopedia: [m(1)] });
    expect(loadChats(memory({ [STORAGE_KEYS.chatByRoleV2]: '[]' }))).toEqual({});
  });

  it('keeps the 40 newest per role and leaves out empty chats', () => {
    const store = memory();
    saveChats({ a: Array.from({ length: 50 }, (_, i) => m(i)), b: [] }, store);
    const saved = JSON.parse(store.map.get(STORAGE_KEYS.chatByRoleV2)!);
    expect(Object.keys(saved)).toEqual(['a']);
    expect(saved.a.map((x: ChatMessage) => x.id)).toEqual(Array.from({ length: 40 }, (_, i) => `m${i + 10}`));
  });

  it('over the budget or the quota: 24 newest without images and with short documents, then fewer', () => {
    const image = `data:image/png;base64,${'A'.repeat(50_000)}`;
    const doc = { name: 'd.txt', charCount: 5000, text: '字'.repeat(5000) };
    const chats = { a: Array.from({ length: 40 }, (_, i) => m(i, { images: [image], docs: [doc] })) };
    for (const [store, budget] of [
      [memory({}, 200_000), Infinity],
      [memory(), 100_000],
    ] as const) {
      saveChats(chats, store, budget);
      const saved = JSON.parse(store.map.get(STORAGE_KEYS.chatByRoleV2)!);
      expect(saved.a.length).toBeLessThanOrEqual(24);
      expect(saved.a.at(-1).id).toBe('m39');
      expect(saved.a.every((x: ChatMessage) => !x.images && x.docs![0].text.length === 600)).toBe(true);
    }
  });
});

describe('stored records are checked on load', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  const good = { id: 'a1', role: 'assistant', content: '好的', createdAt: '09:01' };
  // Each stored message → what the panel receives (null: left out).
  it.each([
    ['a valid message', good, good],
    ['no content', { id: 'u1', role: 'user', createdAt: '09:00' }, { id: 'u1', role: 'user', content: '', createdAt: '09:00' }],
    ['content not text', { ...good, content: { text: 'x' } }, { ...good, content: '' }],
    ['no time', { id: 'u1', role: 'user', content: 'hi' }, { id: 'u1', role: 'user', content: 'hi', createdAt: '' }],
    ['images not a list', { ...good, images: PNG }, good],
    ['images with junk and remote addresses', { ...good, images: [PNG, 7, null, 'https://tracker.example/p.png'] }, { ...good, images: [PNG] }],
    ['five pictures', { ...good, images: Array(5).fill(PNG) }, { ...good, images: Array(4).fill(PNG) }],
    [
      'documents without a count or a text',
      { ...good, docs: [{ name: 'a.txt', text: 'abc' }, { name: 'b.txt' }, 'c.txt', { name: 'd.txt', text: 'x', charCount: 'lots' }] },
      { ...good, docs: [{ name: 'a.txt', charCount: 3, text: 'abc' }, { name: 'd.txt', charCount: 1, text: 'x' }] },
    ],
    ['an error flag that is not true', { ...good, isError: 'yes' }, good],
    ['an error answer', { ...good, isError: true }, { ...good, isError: true }],
    ['no id', { role: 'user', content: 'hi', createdAt: '09:00' }, null],
    ['a numeric id', { ...good, id: 5 }, null],
    ['an unknown role', { ...good, role: 'system' }, null],
    ['not an object', 'hello', null],
    ['null', null, null],
  ])('%s', (_case, stored, expected) => {
    const chats = loadChats(memory({ [STORAGE_KEYS.chatByRoleV2]: JSON.stringify({ encyclopedia: [stored] }) }));
    expect(chats.encyclopedia).toEqual(expected === null ? [] : [expected]);
    // What the panel does with every message: the role list's preview and the next request.
    expect(() => chatPreview(chats.encyclopedia)).not.toThrow();
    expect(() => buildMessages('', chats.encyclopedia)).not.toThrow();
  });

  it('leaves out chats that are not lists and repeated message ids; the legacy history is checked the same way', () => {
    const chats = loadChats(memory({ [STORAGE_KEYS.chatByRoleV2]: JSON.stringify({ a: 'x', b: null, c: [good, good, { ...good, id: 'a2' }] }) }));
    expect(chats).toEqual({ c: [good, { ...good, id: 'a2' }] });
    const legacy = memory({ [STORAGE_KEYS.chatHistory]: JSON.stringify([null, { ...good, role: 'bot' }, good]) });
    expect(loadChats(legacy)).toEqual({ encyclopedia: [good] });
  });

  // Each stored role list → the roles the panel receives.
  const builtins = BUILTIN_ROLES.map((r) => r.id);
  it.each([
    ['a role without a prompt is left out', [{ id: 'x', name: 'X' }, { id: 'y', name: 'Y', systemPrompt: 'p' }], ['y']],
    ['a role with a numeric id is left out', [{ id: 1, name: 'X', systemPrompt: 'p' }, { id: 'y', name: 'Y', systemPrompt: 'p' }], ['y']],
    ['a repeated id is read once', [{ id: 'y', name: 'Y', systemPrompt: 'p' }, { id: 'y', name: 'Z', systemPrompt: 'q' }], ['y']],
    ['nothing readable: the built-in roles', [null, 'role', { id: 'x' }], builtins],
    ['not a list: the built-in roles', { id: 'x', name: 'X', systemPrompt: 'p' }, builtins],
  ])('%s', (_case, stored, ids) => {
    expect(loadRoles(memory({ [STORAGE_KEYS.rolesV2]: JSON.stringify(stored) })).map((r) => r.id)).toEqual(ids);
  });

  it('repairs the fields of a role it keeps', () => {
    const [role] = loadRoles(memory({ [STORAGE_KEYS.rolesV2]: JSON.stringify([{ id: 'x', name: 'X', systemPrompt: 'p', emoji: 3, pinned: 'no', extra: 1 }]) }));
    expect(role).toEqual({ id: 'x', name: 'X', emoji: '✨', systemPrompt: 'p' });
  });
});

describe('throttled saving', () => {
  afterEach(() => vi.useRealTimers());
  it('writes at most twice a second, the newest store last', () => {
    vi.useFakeTimers();
    const writes: number[] = [];
    const saver = throttledSaver((c) => writes.push(c.a.length), 500);
    for (let i = 1; i <= 20; i++) {
      saver.save({ a: Array.from({ length: i }, (_, j) => m(j)) });
      vi.advanceTimersByTime(50);
    }
    // 1000 ms of pieces every 50 ms: the first at once, then one per 500 ms.
    expect(writes).toEqual([1, 10, 20]);
    vi.advanceTimersByTime(500);
    expect(writes).toEqual([1, 10, 20]);
    saver.save({ a: [m(1)] });
    saver.flush();
    expect(writes.at(-1)).toBe(1);
  });
});
