/**
 * The avatar shown for the user: their own picture when they chose one, else
 * the application icon (the same drawing as the window and tray icon).
 */
import appIcon from '../../../icons/128x128.png';

export const APP_AVATAR: string = appIcon;

/**
 * The longest stored avatar text: a 256 px picture kept as read (under
 * 420,000 bytes) grows by a third as base64, plus its header.
 */
export const MAX_AVATAR_CHARS = 600_000;

/** Whether a text may be stored and shown as the user's avatar: a bounded image data URL. */
export function isAvatarDataUrl(value: unknown): value is string {
  return typeof value === 'string' && /^data:image\//i.test(value) && value.length <= MAX_AVATAR_CHARS;
}

/** The picture to show: the user's avatar when it is an image data URL, else the application's. */
export function avatarOf(userAvatar: string): string {
  const value = userAvatar.trim();
  return isAvatarDataUrl(value) ? value : APP_AVATAR;
}
