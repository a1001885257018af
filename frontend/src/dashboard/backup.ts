/**
 * The full backup: the back end's data export plus the raw text of the
 * front end's long-lived local stores, in one pretty-printed JSON file the
 * user picks. Credentials are never in the file (the back end leaves them out
 * of its export) and a restore keeps the keys the user already has. The
 * export's statistics go back through the back end, which merges them into
 * its tables.
 */
import * as api from '../services/api';
import { isInsideApp, openFileDialog, readTextFile, saveFileDialog, writeTextFile } from '../services/bridge';
import type { FileDialogOptions, SaveDialogOptions } from '../services/bridge';
import { CREDENTIAL_KEYS, DEFAULT_SETTINGS, defaultSettings } from '../services/defaults';
import { errorText } from '../services/errorText';
import type { AppSettings, StatsRestoreResult } from '../services/types';
import { isAvatarDataUrl } from './appAvatar';
import { chatStoreFrom, messagesFrom, rolesFrom } from './encyclopedia/stores';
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
  restoreStats(snapshot: unknown): Promise<StatsRestoreResult>;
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
    restoreStats: api.restoreStatsBackup,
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

const kindOf = (v: unknown): string => (Array.isArray(v) ? 'array' : v === null ? 'null' : typeof v);

/**
 * A value is taken only when it has the kind of the default (a lists' entries
 * included); the file's avatar only when it is empty (the built-in one) or a
 * bounded image data URL.
 */
function acceptable(key: keyof AppSettings, value: unknown): boolean {
  const fallback: unknown = DEFAULT_SETTINGS[key];
  if (kindOf(value) !== kindOf(fallback)) return false;
  if (typeof value === 'number' && !Number.isFinite(value)) return false;
  if (Array.isArray(value) && Array.isArray(fallback) && !value.every((x) => kindOf(x) === kindOf(fallback[0]))) return false;
  if (key === 'userAvatar') return value === '' || isAvatarDataUrl(value);
  return true;
}

/**
 * Defaults, overlaid by the current settings, overlaid by the backup's. Only
 * known settings keys of the right kind are taken from the file, never a
 * credential, and an avatar only when it is a picture.
 */
export function mergeRestoredSettings(current: AppSettings, fromBackup: Record<string, unknown>): AppSettings {
  const merged: Record<string, unknown> = { ...defaultSettings(), ...current };
  const credentials: readonly string[] = CREDENTIAL_KEYS;
  for (const [key, value] of Object.entries(fromBackup)) {
    if (key in DEFAULT_SETTINGS && !credentials.includes(key) && acceptable(key as keyof AppSettings, value)) merged[key] = value;
  }
  return merged as unknown as AppSettings;
}

/** What a restore may write to each store: the stored value, or null to leave the store as it is. */
const RESTORE_CHECKS: Record<StoreField, (value: unknown) => unknown> = {
  // The tool bundle's and the messenger's loaders repair each record; here only the shape counts.
  tools: (v) => (isObject(v) ? v : null),
  noteHistory: (v) => (Array.isArray(v) ? v : null),
  customPrompts: (v) => (Array.isArray(v) ? v : null),
  rolesV2: (v) => {
    const roles = rolesFrom(v);
    return roles.length ? roles : null;
  },
  chatByRoleV2: chatStoreFrom,
  chatHistory: (v) => (Array.isArray(v) ? messagesFrom(v) : null),
};

/**
 * The text to store for a backup's store: unchanged when only its shape is
 * checked, the readable records of the AI stores, null when it does not fit.
 */
function checkedStore(field: StoreField, text: string): string | null {
  const parsed = parseOr(text, undefined);
  const checked = RESTORE_CHECKS[field](parsed);
  if (checked === null || checked === undefined) return null;
  return checked === parsed ? text : JSON.stringify(checked);
}

/** The back end refused the backup's statistics; nothing of the backup was restored. */
export class StatsRestoreError extends Error {}

export interface RestoredBackup {
  settings: AppSettings;
  /** What was merged into the statistics; null for a file without a snapshot. */
  stats: StatsRestoreResult | null;
}

/**
 * Restores a backup the user picks: its statistics first (merged by the back
 * end, all or nothing), then the local stores it carries, then its settings
 * merged over the current ones. Undefined when cancelled. A file that is not
 * JSON rejects; statistics the back end refuses reject with a
 * StatsRestoreError before anything else is written.
 */
export async function importFullBackup(host: BackupHost = appBackupHost()): Promise<RestoredBackup | undefined> {
  if (!host.insideApp()) return undefined;
  const path = await host.openFileDialog({ title: '选择Nimbi全量备份文件 (.json)', ...FILTER });
  if (typeof path !== 'string' || path === '') return undefined;
  const record: unknown = JSON.parse(await host.readTextFile(path));
  if (!isObject(record)) throw new Error('备份文件不是 JSON 对象');

  let stats: StatsRestoreResult | null = null;
  if (isObject(record.snapshot)) {
    try {
      stats = await host.restoreStats(record.snapshot);
    } catch (error) {
      throw new StatsRestoreError(`备份中的统计数据无法恢复，本次未导入任何内容：${errorText(error)}`);
    }
  }

  if (isObject(record.localStores)) {
    for (const [field, key] of Object.entries(BACKUP_STORES) as [StoreField, string][]) {
      const text = record.localStores[field];
      if (typeof text !== 'string' || text === '') continue;
      const checked = checkedStore(field, text);
      if (checked !== null) writeRaw(key, checked, host.store);
    }
  }

  const snapshot = record.snapshot;
  const settings = isObject(snapshot) && isObject(snapshot.settings) ? snapshot.settings : isObject(record.settings) ? record.settings : null;
  if (!settings) return { settings: await host.getSettings(), stats };
  const current = await host.getSettings();
  return { settings: await host.updateSettings(mergeRestoredSettings(current, settings)), stats };
}

/** The toast after a restore: what the statistics got back, in plain numbers. */
export function restoreReport(stats: StatsRestoreResult | null): string {
  if (!stats || (stats.days === 0 && stats.achievements === 0)) return '全量备份已恢复设置与本地数据；备份中没有统计数据';
  const older = stats.complete ? '' : '（旧版备份只含近 14 天的统计，不含按键明细）';
  return `全量备份已恢复：${stats.days} 天的统计、${stats.achievements} 项成就，设置与头像已同步 ✨${older}`;
}
