import type { AppSettings } from './types';

/**
 * The front end's copy of the back end's default settings: used outside the
 * application and as the base when a backup's settings are merged.
 */
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  theme: 'sunny',
  petVisible: true,
  petAlwaysOnTop: true,
  petScale: 1.0,
  petOpacity: 1.0,
  petClickThrough: false,
  showPetHud: true,
  showSpeechBubble: true,
  autoStart: false,
  petMode: 'cat3d',
  catCoat: 'tuxedo',
  catKeyboardLayout: '65',
  catLeftMouse: false,
  catIdleActions: true,
  catSleepMinutes: 5,
  catPurrEnabled: true,
  catShowKeyLabels: true,
  characterId: 'cat_tuxedo',
  outfitId: 'piggy_pink',
  accessoryId: 'waterdrop_clip',
  keyboardSkinId: 'sakura_cream',
  deskPropId: 'latte_succulent',
  effectId: 'sakura',
  dailyKeyGoal: 5000,
  kpmBurstThreshold: 120,
  updateFeedUrl: 'https://gitee.com/kittora/kittora',
  userName: 'Nimbi',
  userAvatar: '',
  messengerEnabled: true,
  messengerProvider: 'ntfy',
  messengerRoomCode: '',
  messengerNickname: 'Nimbi主人',
  messengerCloudUrl: '',
  messengerCloudKey: '',
  messengerGiteeToken: '',
  messengerGiteeGistId: '',
  messengerQuickPhrases: ['💧 记得喝口水', '🍚 吃饭了吗', '💗 想你啦', '💤 别熬夜早点睡'],
  messengerNtfyServer: '',
  aiProvider: 'zhipu',
  aiBaseUrl: 'https://open.bigmodel.cn/api/paas/v4',
  aiApiKey: '',
  aiModel: 'glm-4v-flash',
  sedentaryReminderEnabled: true,
  sedentaryReminderMinutes: 45,
  petPicture: '',
  appStatsEnabled: false,
  appStatsExcluded: [
    'keepassxc', 'keepass', 'keepass2', '1password', 'bitwarden', 'seahorse', 'gnome-keyring', 'gcr-prompter',
    'kwalletmanager5', 'kwalletd5', 'enpass', 'lastpass', 'dashlane', 'keeper', 'nordpass', 'roboform', 'pinentry',
    'pinentry-gtk-2', 'pinentry-qt', 'polkit-gnome-authentication-agent-1', 'credentialuibroker', 'consent', 'logonui',
  ],
  clipboardHistoryLimit: 200,
  clipboardImageLimit: 36,
  clipboardIgnoredApps: ['keepassxc', 'keepass2', 'bitwarden', '1password', 'enpass', 'seahorse', 'gnome-keyring'],
  clipboardIgnoredPatterns: ['-----BEGIN [A-Z ]*PRIVATE KEY-----', '^(ghp|gho|github_pat|glpat|xox[bap])[-_][A-Za-z0-9_]{16,}$'],
  clipboardKeepPaused: false,
  clipboardPaused: false,
  pasteShortcut: 'Ctrl+Shift+V',
});

/** A fresh, mutable copy of the defaults. */
export function defaultSettings(): AppSettings {
  return {
    ...DEFAULT_SETTINGS,
    messengerQuickPhrases: [...DEFAULT_SETTINGS.messengerQuickPhrases],
    appStatsExcluded: [...DEFAULT_SETTINGS.appStatsExcluded],
    clipboardIgnoredApps: [...DEFAULT_SETTINGS.clipboardIgnoredApps],
    clipboardIgnoredPatterns: [...DEFAULT_SETTINGS.clipboardIgnoredPatterns],
  };
}

/** The settings fields that hold the user's credentials; never taken from a backup file. */
export const CREDENTIAL_KEYS = ['aiApiKey', 'messengerGiteeToken', 'messengerCloudKey'] as const;
