/** Records exchanged with the back end, with the JSON keys it writes. */

export interface AppSettings {
  theme: string;
  petVisible: boolean;
  petAlwaysOnTop: boolean;
  petScale: number;
  petOpacity: number;
  petClickThrough: boolean;
  showPetHud: boolean;
  showSpeechBubble: boolean;
  autoStart: boolean;
  petMode: string;
  catCoat: string;
  catKeyboardLayout: string;
  catLeftMouse: boolean;
  catIdleActions: boolean;
  catSleepMinutes: number;
  catPurrEnabled: boolean;
  catShowKeyLabels: boolean;
  characterId: string;
  outfitId: string;
  accessoryId: string;
  keyboardSkinId: string;
  deskPropId: string;
  effectId: string;
  dailyKeyGoal: number;
  kpmBurstThreshold: number;
  updateFeedUrl: string;
  userName: string;
  userAvatar: string;
  messengerEnabled: boolean;
  messengerProvider: string;
  messengerRoomCode: string;
  messengerNickname: string;
  messengerCloudUrl: string;
  messengerCloudKey: string;
  messengerGiteeToken: string;
  messengerGiteeGistId: string;
  messengerQuickPhrases: string[];
  /** The user's own ntfy server (https, or http to a loopback or private address); empty for the public one. */
  messengerNtfyServer: string;
  aiProvider: string;
  aiBaseUrl: string;
  aiApiKey: string;
  aiModel: string;
  sedentaryReminderEnabled: boolean;
  sedentaryReminderMinutes: number;
  /** The own picture worn as the pet's look (a custom avatar's id); empty: `petMode` decides. */
  petPicture: string;
  /** Keys and clicks per program, only once the user turns it on. */
  appStatsEnabled: boolean;
  /** Programs never counted per program (WM_CLASS or image name, any case). */
  appStatsExcluded: string[];
  /** Unpinned rows the clipboard history keeps (20–1000) and pictures among them (0–100). */
  clipboardHistoryLimit: number;
  clipboardImageLimit: number;
  /** Programs whose copies are never recorded: window class or program name. */
  clipboardIgnoredApps: string[];
  /** Texts matching one of these regular expressions (RE2 syntax) are never recorded. */
  clipboardIgnoredPatterns: string[];
  /** The pause of the history lasts across restarts. */
  clipboardKeepPaused: boolean;
  clipboardPaused: boolean;
  /** The shortcut that opens the paste picker ("" turns it off). */
  pasteShortcut: string;
}

export interface DailyStats {
  date: string;
  keyCount: number;
  leftClicks: number;
  rightClicks: number;
  middleClicks: number;
  scrollCount: number;
  mouseDistancePx: number;
  activeSeconds: number;
  peakKpm: number;
}

export interface LifetimeStats {
  totalKeys: number;
  totalClicks: number;
  totalScrolls: number;
  totalDistanceM: number;
  totalActiveSeconds: number;
  bestPeakKpm: number;
  totalDays: number;
}

export interface HourlyPoint {
  hour: number;
  label: string;
  keyCount: number;
  mouseClicks: number;
  scrollCount: number;
}

export interface KeyStat {
  keyCode: string;
  keyLabel: string;
  count: number;
}

export interface HeatmapDay {
  date: string;
  totalActions: number;
  level: number;
}

export interface AchievementItem {
  id: string;
  title: string;
  description: string;
  icon: string;
  category: string;
  rarity: string;
  points: number;
  target: number;
  current: number;
  unlocked: boolean;
  unlockedAt: string | null;
  rewardText: string;
}

export interface DashboardSnapshot {
  today: DailyStats;
  lifetime: LifetimeStats;
  hourly: HourlyPoint[];
  recentDays: DailyStats[];
  heatmap: HeatmapDay[];
  topKeys: KeyStat[];
  allKeys: KeyStat[];
  achievements: AchievementItem[];
  settings: AppSettings;
  currentKpm: number;
  streakDays: number;
  level: number;
  expCurrent: number;
  expNext: number;
  achievementPoints: number;
}

export interface StatsTickPayload {
  kpm: number;
  todayKeys: number;
  todayClicks: number;
  todayScrolls: number;
  todayDistanceM: number;
  activeSeconds: number;
  peakKpm: number;
  mood: string;
  /** Milliseconds since the last input of any kind on the desktop (pointer moves too). */
  idleMs?: number;
  /**
   * Why counts could not be written to the store (they are held in memory and
   * written once a write succeeds); null while writes succeed.
   */
  writeError?: string | null;
}

export interface LiveInputEvent {
  kind: string;
  keyCode: string;
  keyLabel: string;
  hand: string;
  keyZone: number;
  kpm: number;
  todayKeys: number;
  todayClicks: number;
  todayScrolls: number;
  todayDistanceM: number;
  timestampMs: number;
}

export interface CatRawInputEvent {
  kind: string;
  code?: string;
  button?: string;
  delta?: number;
  nx?: number;
  ny?: number;
}

export interface PetNotePayload {
  id: string;
  sender: string;
  content: string;
  createdAt: string;
}

export interface PetReminderPayload {
  id: string;
  kind: string;
  title: string;
  content: string;
  createdAt: string;
}

export interface PomodoroHudPayload {
  active: boolean;
  mode: string;
  remainingSeconds: number;
}

export interface ClipboardItem {
  id: number;
  contentHash: string;
  category: string;
  content: string;
  /** Where an image item's picture is: an address of the page's own origin ("/clipboard-images/<id>.png"); null without one. */
  imageData: string | null;
  charCount: number;
  copyCount: number;
  pinned: boolean;
  createdAt: string;
  updatedAt: string;
  /** The text was longer than the history keeps: only its first charCount characters are here. */
  truncated?: boolean;
}

export interface ClipboardCategoryCount {
  category: string;
  count: number;
}

export interface ClipboardStatePayload {
  items: ClipboardItem[];
  totalCount: number;
  todayCount: number;
  pinnedCount: number;
  categories: ClipboardCategoryCount[];
  paused: boolean;
}

export interface CustomWardrobeItem {
  id: string;
  name: string;
  desc: string;
  category: string;
  primaryColor: string;
  secondaryColor: string;
  accentColor: string;
  hairColor?: string | null;
  eyeColor?: string | null;
  [key: string]: unknown;
}

export interface WardrobePack {
  packId: string;
  packName: string;
  author: string;
  version: string;
  apiVersion: number;
  items: CustomWardrobeItem[];
  /** Only when the listing left this pack out (it did not fit): why. Then `packId`
   *  is its file's name, which removal takes, and the rest is empty. */
  skipped?: string;
}

export interface CustomAvatarImage {
  id: string;
  name: string;
  dataUrl: string;
  /** Only when the listing left this picture's data out (it did not fit): why.
   *  Then `dataUrl` is empty. */
  skipped?: string;
}

export interface UpdateCheckResult {
  currentVersion: string;
  apiVersion: number;
  /** "unconfigured", "ready_for_remote", or "package_managed" (installed by the system's package manager). */
  status: string;
  latestVersion: string | null;
  releaseNotes: string;
  downloadUrl: string | null;
  endpointUrl: string;
}

/** What `restore_stats_backup` merged from a backup into the statistics. */
export interface StatsRestoreResult {
  /** Distinct dates among the day rows. */
  days: number;
  hours: number;
  keys: number;
  achievements: number;
  /** False for a backup written before backups carried every row: only its recent days, today's hours and achievements. */
  complete: boolean;
}

/** The `update-progress` payload of the self-update. */
export interface UpdateProgress {
  stage: 'downloading' | 'verifying' | 'installing';
  message: string;
  percent: number | null;
  downloadedBytes?: number | null;
  totalBytes?: number | null;
}

/** The `ai-stream-chunk` payload: the next piece of a chat response body (whole characters). */
export interface AiStreamChunk {
  requestId: string;
  text: string;
}

/** The `ai-stream-end` payload: `status` 0 and an `error` text when no response came. */
export interface AiStreamEnd {
  requestId: string;
  status: number;
  contentType: string | null;
  error: string | null;
}

/** Input counting on this session (get_input_access and its actions). */
export interface InputAccessStatus {
  session: 'x11' | 'wayland';
  /** "xinput2": what reaches X clients; "evdev": the input devices themselves. */
  source: 'xinput2' | 'evdev';
  /** The device access rule is installed. */
  granted: boolean;
  /** What the user should know about counting here; null on X11. */
  notice: string | null;
  /** The layout keys are mapped with, e.g. "us(dvorak)". */
  keyboardLayout: string;
  /** The user's own choice; "" follows the system. */
  keyboardLayoutOverride: string;
}

export type RangeBucket = 'day' | 'week' | 'month';

export interface RangeTotals {
  keys: number;
  clicks: number;
  scrolls: number;
  distanceM: number;
  activeSeconds: number;
  peakKpm: number;
  activeDays: number;
}

export interface RangePoint extends RangeTotals {
  start: string;
  end: string;
}

export interface ProgramStat {
  program: string;
  keys: number;
  clicks: number;
}

/** get_stats_range: any span of dates, bucketed, with both rankings. */
export interface StatsRange {
  from: string;
  to: string;
  bucket: RangeBucket;
  totals: RangeTotals;
  points: RangePoint[];
  keys: KeyStat[];
  programs: ProgramStat[];
  /** False where the platform cannot say which program is in front (Wayland). */
  programsAvailable: boolean;
}
