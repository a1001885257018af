/**
 * One function per back-end command and one per listened event. Outside the
 * application (a plain browser preview) commands answer placeholder values and
 * listeners never fire.
 */
import { invoke, isInsideApp, listen } from './bridge';
import { defaultSettings } from './defaults';
import { sampleSnapshot } from './sampleSnapshot';
import type {
  AiStreamChunk,
  AiStreamEnd,
  AppSettings,
  CatRawInputEvent,
  ClipboardStatePayload,
  CustomAvatarImage,
  DashboardSnapshot,
  InputAccessStatus,
  LiveInputEvent,
  PetNotePayload,
  PetReminderPayload,
  PomodoroHudPayload,
  RangeBucket,
  StatsRange,
  StatsRestoreResult,
  StatsTickPayload,
  UpdateCheckResult,
  UpdateProgress,
  WardrobePack,
} from './types';

const OUTSIDE = '仅在应用内可用';

function call<T>(cmd: string, args: Record<string, unknown>, outside: () => T): Promise<T> {
  return isInsideApp() ? invoke<T>(cmd, args) : Promise.resolve(outside());
}

function callInsideOnly<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return isInsideApp() ? invoke<T>(cmd, args) : Promise.reject(OUTSIDE);
}

const nothing = (): void => undefined;

/** Outside the application: the span with nothing in it. */
const emptyRange = (from: string, to: string, bucket: RangeBucket): StatsRange => ({
  from: from || to,
  to,
  bucket,
  totals: { keys: 0, clicks: 0, scrolls: 0, distanceM: 0, activeSeconds: 0, peakKpm: 0, activeDays: 0 },
  points: [],
  keys: [],
  programs: [],
  programsAvailable: false,
});

// Outside the application the preview remembers settings changes for the page's life.
let previewSettings: AppSettings = defaultSettings();

// ---- Commands

export const getSettings = (): Promise<AppSettings> => call('get_settings', {}, () => previewSettings);
export const updateSettings = (settings: AppSettings): Promise<AppSettings> =>
  call('update_settings', { settings }, () => (previewSettings = settings));
export const togglePetWindow = (): Promise<boolean> => call('toggle_pet_window', {}, () => true);
export const openDashboard = (): Promise<void> => call('open_dashboard', {}, nothing);
/** The pet has drawn its first picture (or has none to draw): the control centre may start. */
export const petReady = (): Promise<void> => call('pet_ready', {}, nothing);
export const resetPetPosition = (): Promise<void> => call('reset_pet_position', {}, nothing);
export const resizePetWindow = (width: number, height: number): Promise<void> =>
  call('resize_pet_window', { width, height }, nothing);
export const triggerPetInteract = (action: string): Promise<void> => call('trigger_pet_interact', { action }, nothing);
export const broadcastPetNote = (sender: string, content: string): Promise<void> =>
  call('broadcast_pet_note', { sender, content }, nothing);
export const broadcastPetReminder = (kind: string, title: string, content: string): Promise<void> =>
  call('broadcast_pet_reminder', { kind, title, content }, nothing);
export const broadcastPomodoroHud = (active: boolean, mode: string, remainingSeconds: number): Promise<void> =>
  call('broadcast_pomodoro_hud', { active, mode, remainingSeconds: Math.max(0, Math.round(remainingSeconds)) }, nothing);
export const getDashboardSnapshot = (): Promise<DashboardSnapshot> =>
  call('get_dashboard_snapshot', {}, () => ({ ...sampleSnapshot(), settings: previewSettings }));
/** Any span of dates (from '' = the first stored day); an empty range outside the application. */
export const getStatsRange = (from: string, to: string, bucket: RangeBucket): Promise<StatsRange> =>
  call('get_stats_range', { from, to, bucket }, () => emptyRange(from, to, bucket));
export const resetTodayStats = (): Promise<void> => call('reset_today_stats', {}, nothing);
/** The indented JSON export; empty outside the application (nothing exported). */
export const exportDataJson = (): Promise<string> => call('export_data_json', {}, () => '');
/** Merges a backup's statistics (its snapshot as exported) into the store. */
export const restoreStatsBackup = (snapshot: unknown): Promise<StatsRestoreResult> =>
  callInsideOnly('restore_stats_backup', { snapshot });

export const getClipboardState = (): Promise<ClipboardStatePayload> =>
  call('get_clipboard_state', {}, () => ({ items: [], totalCount: 0, todayCount: 0, pinnedCount: 0, categories: [], paused: false }));
export const copyClipboardItem = (id: number): Promise<void> => call('copy_clipboard_item', { id }, nothing);
export const toggleClipboardPin = (id: number): Promise<boolean> => call('toggle_clipboard_pin', { id }, () => false);
export const deleteClipboardItem = (id: number): Promise<void> => call('delete_clipboard_item', { id }, nothing);
export const clearClipboardItems = (keepPinned: boolean): Promise<void> =>
  call('clear_clipboard_items', { keepPinned }, nothing);
export const setClipboardPaused = (paused: boolean): Promise<boolean> =>
  call('set_clipboard_paused', { paused }, () => paused);
/** The programs seen copying lately, newest first (the settings offer them as programs not to record). */
export const getClipboardRecentPrograms = (): Promise<{ windowClass: string; instance: string; program: string }[]> =>
  call('get_clipboard_recent_programs', {}, () => []);

export const listCustomPacks = (): Promise<WardrobePack[]> => call('list_custom_packs', {}, () => []);
export const importCustomPack = (filePath: string): Promise<WardrobePack> => callInsideOnly('import_custom_pack', { filePath });
export const removeCustomPack = (packId: string): Promise<void> => call('remove_custom_pack', { packId }, nothing);
export const getPackTemplateJson = (): Promise<string> => call('get_pack_template_json', {}, () => '');
export const listCustomAvatars = (): Promise<CustomAvatarImage[]> => call('list_custom_avatars', {}, () => []);
export const importCustomAvatarImage = (filePath: string, displayName: string | null): Promise<CustomAvatarImage> =>
  callInsideOnly('import_custom_avatar_image', { filePath, displayName });
export const removeCustomAvatar = (id: string): Promise<void> => call('remove_custom_avatar', { id }, nothing);
export const checkForUpdates = (): Promise<UpdateCheckResult> => callInsideOnly('check_for_updates');
/** The system the application runs on; the preview outside it counts as Linux. */
export type Platform = 'linux' | 'windows';
let platformAnswer: Promise<Platform> | null = null;
/** Asked once per page: the answer never changes while the page runs. */
export const getPlatform = (): Promise<Platform> => {
  platformAnswer ??= call<string>('get_platform', {}, () => 'linux').then(
    (name): Platform => (name === 'windows' ? 'windows' : 'linux'),
    (): Platform => 'linux',
  );
  return platformAnswer;
};
export const getPlatformNotice = (): Promise<string | null> => call('get_platform_notice', {}, () => null);
/** Whether the machine has a sound server or playback device (a browser is taken to have one). */
export const getSoundOutput = (): Promise<boolean> => call('get_sound_output', {}, () => true);
/** Which input source counts and the user's consent to reading input devices (null outside the app). */
export const getInputAccess = (): Promise<InputAccessStatus | null> => call('get_input_access', {}, () => null);
/** Asks the system (polkit) to grant or take back read access to keyboards and mice. */
export const setInputAccess = (grant: boolean): Promise<InputAccessStatus> =>
  callInsideOnly<InputAccessStatus>('set_input_access', { grant });
/** The keyboard layout keys are counted with; "" follows the system's. */
export const setKeyboardLayout = (layout: string): Promise<InputAccessStatus> =>
  callInsideOnly<InputAccessStatus>('set_keyboard_layout', { layout });
export const performSelfUpdate = (downloadUrl: string, fallbackUrl: string | null, expectedSize: number | null): Promise<void> =>
  callInsideOnly('perform_self_update', { downloadUrl, fallbackUrl, expectedSize });
/** Starts the chat request `body` (JSON text) to `url`; its response comes as ai-stream events. */
export const aiStreamStart = (requestId: string, url: string, body: string): Promise<void> =>
  callInsideOnly('ai_stream_start', { requestId, url, body });
/** The hidden control centre's answer to dashboard-release: its next wake-up (wall ms) and whether it must stay. */
export const dashboardRelease = (wakeAt: number | null, keep: boolean): Promise<{ released: boolean }> =>
  call('dashboard_release', { wakeAt, keep }, () => ({ released: false }));
export const aiStreamAbort = (requestId: string): Promise<void> => callInsideOnly('ai_stream_abort', { requestId });

// ---- Events

type Unsubscribe = () => void;

function on<T>(event: string, callback: (payload: T) => void): Unsubscribe {
  return isInsideApp() ? listen<T>(event, callback) : () => undefined;
}

export const onSettingsUpdated = (cb: (settings: AppSettings) => void): Unsubscribe => on('settings-updated', cb);
export const onDashboardVisibility = (cb: (visible: boolean) => void): Unsubscribe => on('dashboard-visibility', cb);
export const onDashboardRelease = (cb: () => void): Unsubscribe => on('dashboard-release', () => cb());
export const onDashboardMaximized = (cb: (maximized: boolean) => void): Unsubscribe => on('dashboard-maximized', cb);
export const onPetInteract = (cb: (action: string) => void): Unsubscribe => on('pet-interact', cb);
export const onPetNoteReceived = (cb: (note: PetNotePayload) => void): Unsubscribe => on('pet-note-received', cb);
export const onPetReminder = (cb: (reminder: PetReminderPayload) => void): Unsubscribe => on('pet-reminder', cb);
export const onPetPomodoroHud = (cb: (hud: PomodoroHudPayload) => void): Unsubscribe => on('pet-pomodoro-hud', cb);
export const onStatsTick = (cb: (tick: StatsTickPayload) => void): Unsubscribe => on('stats-tick', cb);
export const onInputActivity = (cb: (event: LiveInputEvent) => void): Unsubscribe => on('input-activity', cb);
export const onCatRawInput = (cb: (event: CatRawInputEvent) => void): Unsubscribe => on('cat-raw-input', cb);
export const onStatsReset = (cb: () => void): Unsubscribe => on('stats-reset', () => cb());
export const onPacksUpdated = (cb: () => void): Unsubscribe => on('packs-updated', () => cb());
export const onClipboardUpdated = (cb: () => void): Unsubscribe => on('clipboard-updated', () => cb());
export const onUpdateProgress = (cb: (progress: UpdateProgress) => void): Unsubscribe => on('update-progress', cb);
export const onAiStreamChunk = (cb: (chunk: AiStreamChunk) => void): Unsubscribe => on('ai-stream-chunk', cb);
export const onAiStreamEnd = (cb: (end: AiStreamEnd) => void): Unsubscribe => on('ai-stream-end', cb);
