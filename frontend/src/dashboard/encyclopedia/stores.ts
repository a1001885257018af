/**
 * The roles and the per-role chats in local storage, with the one-time
 * migration from the older keys. The chat store has a budget so that it never
 * crowds out the tool bundle and the messenger, which share the same storage.
 */
import { pageStorage, STORAGE_KEYS, type TextStore } from '../storage';
import { BUILTIN_ROLES } from './presets';
import type { ChatMessage, ChatStore, Role } from './types';

/** The chat store's share of local storage, in UTF-16 code units. */
export const CHAT_BUDGET_CHARS = 2_000_000;
const KEEP = 40;
const KEEP_REDUCED = 24;
const DOC_CUT = 600;

const isRole = (r: unknown): r is Role => {
  const x = r as Role;
  return typeof x?.id === 'string' && typeof x.name === 'string' && typeof x.systemPrompt === 'string';
};

export function loadRoles(store: TextStore | null = pageStorage()): Role[] {
  try {
    const stored = JSON.parse(store?.getItem(STORAGE_KEYS.rolesV2) ?? 'null');
    if (Array.isArray(stored) && stored.length) {
      const roles = stored.filter(isRole).map((r) => ({ ...r, emoji: typeof r.emoji === 'string' && r.emoji ? r.emoji : '✨' }));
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
    store?.setItem(STORAGE_KEYS.rolesV2, JSON.stringify(roles));
    return roles;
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
    if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
      const chats: ChatStore = {};
      for (const [id, list] of Object.entries(stored)) if (Array.isArray(list)) chats[id] = list as ChatMessage[];
      return chats;
    }
    const legacy = JSON.parse(store?.getItem(STORAGE_KEYS.chatHistory) ?? 'null');
    if (Array.isArray(legacy) && legacy.length) {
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
