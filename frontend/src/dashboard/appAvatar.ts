/**
 * The avatar shown for the user: their own picture when they chose one, else
 * the application icon (the same drawing as the window and tray icon).
 */
import appIcon from '../../../icons/128x128.png';

export const APP_AVATAR: string = appIcon;

/** Only an image the user uploaded (kept as a data:image/ URL) is shown; anything else falls back. */
export function avatarOf(userAvatar: string): string {
  const value = userAvatar.trim();
  return /^data:image\//i.test(value) ? value : APP_AVATAR;
}
