/**
 * The full backup: the back end's data export plus the raw text of the
 * front end's long-lived local stores, in one pretty-printed JSON file the
 * user picks. Credentials are never in the file (the back end leaves them out
 * of its export) and a restore keeps the keys the user already has.
 */
import * as api from '../services/api';
import { isInsideApp, openFileDialog, readTextFile, saveFileDialog, writeTextFile } from '../services/bridge';
import type { FileDialogOptions, SaveDialogOptions } from '../services/bridge';
import { CREDENTIAL_KEYS, DEFAULT_SETTINGS, defaultSettings } from '../services/defaults';
import type { AppSettings } from '../services/types';
import { isAvatarDataUrl } from './appAvatar';
import { STORAGE_KEYS, pageStorage, readRaw, writeRaw, type TextStore } from './storage';

export const BACKUP_SCHEMA = 'nimbi_full_backup_v1';

/** Backup field → storage key, in the file's order. */
export const BACKUP_STORES = {
  tools: STORAGE_KEYS.tools,
  rolesV2: STORAGE_KEYS.rolesV2,
  chatByRoleV2: STORAGE_KEYS.chatByRoleV2,
  noteHistory: STORAGE_KEYS.noteHistory,
  customPrompts: STORAGE_KEYS.customPrompts,
  chatHistory: STORAGE_KEYS.chatHistory,
} as const;

type StoreField = keyof typeof BACKUP_STORES;

export interface FullBackup {
  schema: string;
  exportedAt: string;
  snapshot: unknown;
  localStores: Record<StoreField, string | null>;
}

/** What the backup needs from the application; the real one is `appBackupHost()`. */
export interface BackupHost {
  insideApp(): boolean;
  exportDataJson(): Promise<string>;
  getSettings(): Promise<AppSettings>;
  updateSettings(settings: AppSettings): Promise<AppSettings>;
  saveFileDialog(options: SaveDialogOptions): Promise<string | null>;
  openFileDialog(options: FileDialogOptions): Promise<string | null>;
  readTextFile(path: string): Promise<string>;
  writeTextFile(path: string, contents: string): Promise<void>;
  store: TextStore | null;
  now(): Date;
}

export function appBackupHost(): BackupHost {
  return {
    insideApp: isInsideApp,
    exportDataJson: api.exportDataJson,
    getSettings: api.getSettings,
    updateSettings: api.updateSettings,
    saveFileDialog,
    openFileDialog,
    readTextFile,
    writeTextFile,
    store: pageStorage(),
    now: () => new Date(),
  };
}

const FILTER = { filterName: 'JSON 备份文件', filterExtension: 'json' };

function parseOr(text: string, fallback: unknown): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

export function buildBackup(exportJson: string, store: TextStore | null, now: Date): FullBackup {
  const localStores = {} as Record<StoreField, string | null>;
  for (const [field, key] of Object.entries(BACKUP_STORES) as [StoreField, string][]) localStores[field] = readRaw(key, store);
  return { schema: BACKUP_SCHEMA, exportedAt: now.toISOString(), snapshot: parseOr(exportJson, {}), localStores };
}

/** Writes a full backup where the user chooses; false when the dialog was cancelled or outside the app. */
export async function exportFullBackup(host: BackupHost = appBackupHost()): Promise<boolean> {
  if (!host.insideApp()) return false;
  const now = host.now();
  const backup = buildBackup(await host.exportDataJson(), host.store, now);
  const path = await host.saveFileDialog({
    title: '导出Nimbi全量配置与数据备份',
    defaultName: `nimbi-backup-${now.toISOString().slice(0, 10)}.json`,
    ...FILTER,
  });
  if (typeof path !== 'string' || path === '') return false;
  await host.writeTextFile(path, JSON.stringify(backup, null, 2));
  return true;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The file's avatar is taken only when it is empty (the built-in one) or a bounded image data URL. */
function acceptable(key: string, value: unknown): boolean {
  if (key === 'userAvatar') return value === '' || isAvatarDataUrl(value);
  return true;
}

/**
 * Defaults, overlaid by the current settings, overlaid by the backup's. Only
 * known settings keys are taken from the file, never a credential, and an
 * avatar only when it is a picture.
 */
export function mergeRestoredSettings(current: AppSettings, fromBackup: Record<string, unknown>): AppSettings {
  const merged: Record<string, unknown> = { ...defaultSettings(), ...current };
  const credentials: readonly string[] = CREDENTIAL_KEYS;
  for (const [key, value] of Object.entries(fromBackup)) {
    if (key in DEFAULT_SETTINGS && !credentials.includes(key) && acceptable(key, value)) merged[key] = value;
  }
  return merged as unknown as AppSettings;
}

/**
 * Restores a backup the user picks: the local stores it carries, then its
 * settings merged over the current ones. Returns the resulting settings, or
 * undefined when cancelled. A file that is not JSON rejects.
 */
export async function importFullBackup(host: BackupHost = appBackupHost()): Promise<AppSettings | undefined> {
  if (!host.insideApp()) return undefined;
  const path = await host.openFileDialog({ title: '选择Nimbi全量备份文件 (.json)', ...FILTER });
  if (typeof path !== 'string' || path === '') return undefined;
  const record: unknown = JSON.parse(await host.readTextFile(path));
  if (!isObject(record)) throw new Error('备份文件不是 JSON 对象');

  if (isObject(record.localStores)) {
    for (const [field, key] of Object.entries(BACKUP_STORES)) {
      const text = record.localStores[field];
      if (typeof text === 'string' && text !== '') writeRaw(key, text, host.store);
    }
  }

  const snapshot = record.snapshot;
  const settings = isObject(snapshot) && isObject(snapshot.settings) ? snapshot.settings : isObject(record.settings) ? record.settings : null;
  if (!settings) return host.getSettings();
  const current = await host.getSettings();
  return host.updateSettings(mergeRestoredSettings(current, settings));
}
