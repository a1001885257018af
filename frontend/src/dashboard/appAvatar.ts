/** The application's built-in picture, shown when the user has not chosen an avatar. */
const SVG = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ffb39f"/><stop offset="1" stop-color="#ff6b4a"/></linearGradient></defs>
<rect width="64" height="64" rx="32" fill="url(#g)"/>
<path d="M15 27 L18 12 L28 21 Q32 20 36 21 L46 12 L49 27 Q52 33 50 40 Q46 52 32 52 Q18 52 14 40 Q12 33 15 27Z" fill="#1d1b1a"/>
<path d="M22 41 Q32 35 42 41 Q40 50 32 50 Q24 50 22 41Z" fill="#f8f6ef"/>
<ellipse cx="25" cy="33" rx="3.2" ry="3.6" fill="#e7bd3a"/><ellipse cx="39" cy="33" rx="3.2" ry="3.6" fill="#e7bd3a"/>
<ellipse cx="25" cy="33.4" rx="1.2" ry="2.6" fill="#1d1b1a"/><ellipse cx="39" cy="33.4" rx="1.2" ry="2.6" fill="#1d1b1a"/>
<path d="M30.5 41 L33.5 41 L32 42.8Z" fill="#ff8fa8"/>
</svg>`;

export const APP_AVATAR = `data:image/svg+xml;utf8,${encodeURIComponent(SVG)}`;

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
  return isAvatarDataUrl(userAvatar) ? userAvatar : APP_AVATAR;
}
