/**
 * The front end's local-storage keys (one storage per page origin, shared by
 * the pet and dashboard windows). Every value is JSON text; reads tolerate a
 * missing key or broken JSON, writes ignore storage errors.
 */
export const STORAGE_KEYS = {
  tools: 'nimbi_tools_bundle_v1',
  rolesV2: 'nimbi_ai_roles_v2',
  chatByRoleV2: 'nimbi_ai_chat_by_role_v2',
  customPrompts: 'nimbi_ai_custom_prompts_v1',
  chatHistory: 'nimbi_ai_chat_history_v1',
  clientId: 'nimbi_client_id_v1',
  pendingNote: 'nimbi_pending_note_v1',
  dismissedNoteIds: 'nimbi_dismissed_note_ids_v1',
  noteHistory: 'nimbi_note_history_v1',
  resume: 'nimbi_dashboard_resume_v1',
} as const;

/** The minimal storage surface used here, so tests can pass a Map-backed stand-in. */
export interface TextStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem?(key: string): void;
}

export function pageStorage(): TextStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readRaw(key: string, store: TextStore | null = pageStorage()): string | null {
  try {
    return store?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeRaw(key: string, value: string, store: TextStore | null = pageStorage()): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Storage full or disabled: the value lives on in memory until the next write.
  }
}

export function removeRaw(key: string, store: TextStore | null = pageStorage()): void {
  try {
    store?.removeItem?.(key);
  } catch {
    // Disabled storage holds nothing to remove.
  }
}

/** The parsed value, or `fallback` when the key is missing or its JSON is broken. */
export function readJson(key: string, fallback: unknown, store: TextStore | null = pageStorage()): unknown {
  const raw = readRaw(key, store);
  if (raw === null) return fallback;
  try {
    return JSON.parse(raw);
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown, store: TextStore | null = pageStorage()): void {
  writeRaw(key, JSON.stringify(value), store);
}
