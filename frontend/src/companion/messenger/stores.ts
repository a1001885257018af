/** The messenger's local stores, shared by the pet window and the dashboard. */
import { pageStorage, readJson, removeKey, writeJson } from './storage';
import type { NoteHistoryEntry, PendingNote } from './types';

export const PENDING_NOTE_KEY = 'nimbi_pending_note_v1';
export const DISMISSED_IDS_KEY = 'nimbi_dismissed_note_ids_v1';
export const NOTE_HISTORY_KEY = 'nimbi_note_history_v1';
export const CLIENT_ID_KEY = 'nimbi_client_id_v1';

const DISMISSED_KEEP = 120;
const HISTORY_KEEP = 20;

/** `count` random base-36 characters. */
export function randomBase36(count: number): string {
  const bytes = new Uint8Array(count);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => (b % 36).toString(36)).join('');
}

export function newNoteId(now: number = Date.now()): string {
  return `note_${now}_${randomBase36(5)}`;
}

let memoryClientId: string | null = null;

/** This installation's id, made and stored on first use; it never changes afterwards. */
export function getClientId(): string {
  const storage = pageStorage();
  const stored = storage?.getItem(CLIENT_ID_KEY);
  if (stored) return stored;
  const id = memoryClientId ?? `nimbi_${randomBase36(8)}_${Date.now().toString(36)}`;
  memoryClientId = id;
  try {
    storage?.setItem(CLIENT_ID_KEY, id);
  } catch {
    /* kept for this page's life only */
  }
  return id;
}

function isNote(value: unknown): value is PendingNote {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === 'string' && typeof v.sender === 'string' && typeof v.content === 'string';
}

export function savePendingNote(note: PendingNote | null): void {
  if (note) writeJson(PENDING_NOTE_KEY, note);
  else removeKey(PENDING_NOTE_KEY);
}

export function loadPendingNote(): PendingNote | null {
  const value = readJson(PENDING_NOTE_KEY);
  return isNote(value) ? value : null;
}

/** The dismissed note ids: the newest 120 of the stored list. */
export function loadDismissedIds(): string[] {
  const value = readJson(DISMISSED_IDS_KEY);
  if (!Array.isArray(value)) return [];
  return value.filter((id): id is string => typeof id === 'string').slice(-DISMISSED_KEEP);
}

export function addDismissedId(id: string): void {
  const ids = loadDismissedIds().filter((known) => known !== id);
  ids.push(id);
  writeJson(DISMISSED_IDS_KEY, ids.slice(-DISMISSED_KEEP));
}

function isHistoryEntry(value: unknown): value is NoteHistoryEntry {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.id === 'string' &&
    (v.direction === 'in' || v.direction === 'out') &&
    typeof v.sender === 'string' &&
    typeof v.content === 'string' &&
    typeof v.createdAt === 'string'
  );
}

/** The note history, newest first; empty when absent or unreadable. */
export function loadNoteHistory(): NoteHistoryEntry[] {
  const value = readJson(NOTE_HISTORY_KEY);
  return Array.isArray(value) ? value.filter(isHistoryEntry) : [];
}

/** Puts the entry first (keeping 20) unless its id is already listed; returns the list. */
export function appendNoteHistory(entry: NoteHistoryEntry): NoteHistoryEntry[] {
  const list = loadNoteHistory();
  if (list.some((known) => known.id === entry.id)) return list;
  const next = [entry, ...list].slice(0, HISTORY_KEEP);
  writeJson(NOTE_HISTORY_KEY, next);
  return next;
}
