/**
 * The roles and the per-role chats in local storage, with the one-time
 * migration from the older keys. Every stored record is checked on load (the
 * storage is shared, and a restored backup writes it): what cannot be read is
 * dropped or repaired, never handed to the panel as it stands. The chat store
 * has a budget so that it never crowds out the tool bundle and the messenger,
 * which share the same storage.
 */
import { pageStorage, STORAGE_KEYS, type TextStore } from '../storage';
import { BUILTIN_ROLES } from './presets';
import type { ChatDoc, ChatMessage, ChatStore, Role } from './types';

/** The chat store's share of local storage, in UTF-16 code units. */
export const CHAT_BUDGET_CHARS = 2_000_000;
const KEEP = 40;
const KEEP_REDUCED = 24;
const DOC_CUT = 600;

type Fields = Record<string, unknown>;
const isRecord = (v: unknown): v is Fields => typeof v === 'object' && v !== null && !Array.isArray(v);
const MAX_IMAGES = 4;
const MAX_DOCS = 3;

/** Records whose `id` was seen before are left out (ids key the rows and the streamed pieces). */
function uniqueById<T extends { id: string }>(list: T[]): T[] {
  const seen = new Set<string>();
  return list.filter((x) => !seen.has(x.id) && !!seen.add(x.id));
}

/**
 * A stored role as this version reads it, or null when it lacks an id, a name
 * or a prompt; a missing emoji becomes "✨" and `pinned` is kept only when true.
 */
export function roleFrom(value: unknown): Role | null {
  if (!isRecord(value)) return null;
  const { id, name, emoji, systemPrompt } = value;
  if (typeof id !== 'string' || !id || typeof name !== 'string' || typeof systemPrompt !== 'string') return null;
  const role: Role = { id, name, emoji: typeof emoji === 'string' && emoji ? emoji : '✨', systemPrompt };
  if (value.pinned === true) role.pinned = true;
  return role;
}

export const rolesFrom = (value: unknown): Role[] => (Array.isArray(value) ? uniqueById(value.map(roleFrom).filter((r): r is Role => r !== null)) : []);

function docFrom(value: unknown): ChatDoc | null {
  if (!isRecord(value) || typeof value.name !== 'string' || typeof value.text !== 'string') return null;
  const count = value.charCount;
  return { name: value.name, charCount: typeof count === 'number' && Number.isFinite(count) && count >= 0 ? count : value.text.length, text: value.text };
}

/**
 * A stored message as this version reads it, or null when it has no id or an
 * unknown role. Other fields are repaired: text that is not text becomes
 * empty, pictures are kept only as image data URLs (at most 4), documents only
 * with a name and a text (at most 3).
 */
export function messageFrom(value: unknown): ChatMessage | null {
  if (!isRecord(value)) return null;
  const { id, role } = value;
  if (typeof id !== 'string' || !id || (role !== 'user' && role !== 'assistant')) return null;
  const message: ChatMessage = {
    id,
    role,
    content: typeof value.content === 'string' ? value.content : '',
    createdAt: typeof value.createdAt === 'string' ? value.createdAt : '',
  };
  if (Array.isArray(value.images)) {
    const images = value.images.filter((src): src is string => typeof src === 'string' && src.startsWith('data:image/')).slice(0, MAX_IMAGES);
    if (images.length) message.images = images;
  }
  if (Array.isArray(value.docs)) {
    const docs = value.docs.map(docFrom).filter((d): d is ChatDoc => d !== null).slice(0, MAX_DOCS);
    if (docs.length) message.docs = docs;
  }
  if (value.isError === true) message.isError = true;
  return message;
}

export const messagesFrom = (value: unknown): ChatMessage[] =>
  Array.isArray(value) ? uniqueById(value.map(messageFrom).filter((m): m is ChatMessage => m !== null)) : [];

/** A stored chat store (role id → messages), or null when it is not an object; lists that are not arrays are left out. */
export function chatStoreFrom(value: unknown): ChatStore | null {
  if (!isRecord(value)) return null;
  const chats: ChatStore = {};
  for (const [id, list] of Object.entries(value)) if (Array.isArray(list)) chats[id] = messagesFrom(list);
  return chats;
}

export function loadRoles(store: TextStore | null = pageStorage()): Role[] {
  try {
    const stored = JSON.parse(store?.getItem(STORAGE_KEYS.rolesV2) ?? 'null');
    if (Array.isArray(stored) && stored.length) {
      const roles = rolesFrom(stored);
      if (roles.length) return roles;
    }
    const legacy = JSON.parse(store?.getItem(STORAGE_KEYS.customPrompts) ?? 'null');
    const roles: Role[] = [...BUILTIN_ROLES];
    if (Array.isArray(legacy)) {
      for (const p of legacy) {
        if (p && p.id && p.name && p.systemPrompt) {
          roles.push({ id: String(p.id), name: String(p.name), emoji: p.emoji ? String(p.emoji) : '✨', systemPrompt: String(p.systemPrompt) });
        }
      }
    }
    const unique = uniqueById(roles);
    store?.setItem(STORAGE_KEYS.rolesV2, JSON.stringify(unique));
    return unique;
  } catch {
    return [...BUILTIN_ROLES];
  }
}

export function saveRoles(roles: Role[], store: TextStore | null = pageStorage()): void {
  try {
    store?.setItem(STORAGE_KEYS.rolesV2, JSON.stringify(roles));
  } catch {
    // storage full: the roles stay for this page's life
  }
}

export function loadChats(store: TextStore | null = pageStorage()): ChatStore {
  try {
    const stored = JSON.parse(store?.getItem(STORAGE_KEYS.chatByRoleV2) ?? 'null');
    const chats = chatStoreFrom(stored);
    if (chats) return chats;
    const legacy = messagesFrom(JSON.parse(store?.getItem(STORAGE_KEYS.chatHistory) ?? 'null'));
    if (legacy.length) {
      const chats: ChatStore = { encyclopedia: legacy };
      saveChats(chats, store);
      return chats;
    }
  } catch {
    // unreadable: start empty
  }
  return {};
}

function trimmed(chats: ChatStore, keep: number, reduce: boolean): ChatStore {
  const out: ChatStore = {};
  for (const [id, list] of Object.entries(chats)) {
    if (!list?.length) continue;
    out[id] = list.slice(-keep).map((m) => {
      if (!reduce) return m;
      const { images: _images, ...rest } = m;
      return rest.docs ? { ...rest, docs: rest.docs.map((d) => ({ ...d, text: d.text.slice(0, DOC_CUT) })) } : rest;
    });
  }
  return out;
}

/**
 * Writes the 40 newest messages of every role; when that is over the budget
 * or the storage refuses it, the 24 newest without images and with documents
 * cut to 600 characters, dropping the oldest further until it fits. Failures
 * are ignored.
 */
export function saveChats(chats: ChatStore, store: TextStore | null = pageStorage(), budget = CHAT_BUDGET_CHARS): void {
  const attempt = (value: ChatStore): boolean => {
    const text = JSON.stringify(value);
    if (text.length > budget) return false;
    try {
      store?.setItem(STORAGE_KEYS.chatByRoleV2, text);
      return true;
    } catch {
      return false;
    }
  };
  if (attempt(trimmed(chats, KEEP, false))) return;
  for (let keep = KEEP_REDUCED; keep >= 1; keep = Math.floor(keep / 2)) {
    if (attempt(trimmed(chats, keep, true))) return;
  }
}

/** Saves at most once per `intervalMs`; the last store asked for is written. */
export function throttledSaver(write: (chats: ChatStore) => void, intervalMs = 500) {
  let pending: ChatStore | null = null;
  let last = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (!pending) return;
    const chats = pending;
    pending = null;
    last = Date.now();
    write(chats);
  };
  return {
    save(chats: ChatStore) {
      pending = chats;
      const wait = last + intervalMs - Date.now();
      if (wait <= 0) flush();
      else if (!timer) timer = setTimeout(flush, wait);
    },
    flush,
  };
}
