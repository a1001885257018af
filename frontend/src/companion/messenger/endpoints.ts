/**
 * Where the messenger's two channels live. The defaults are the public
 * services; a build can point them elsewhere with VITE_KITTORA_NTFY_BASE and
 * VITE_KITTORA_GITEE_BASE, and tests point them at a loopback server. The
 * user may name an ntfy server of their own in the settings
 * (`messengerNtfyServer`), which then takes the default's place.
 */
export interface MessengerEndpoints {
  /** Base address of the ntfy server, without a trailing slash. */
  ntfyBase: string;
  /** Base address of the Gitee service (the API lives under /api/v5). */
  giteeBase: string;
}

const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};

const current: MessengerEndpoints = {
  ntfyBase: trimSlash(env.VITE_KITTORA_NTFY_BASE || 'https://ntfy.sh'),
  giteeBase: trimSlash(env.VITE_KITTORA_GITEE_BASE || 'https://gitee.com'),
};

function trimSlash(url: string): string {
  return url.replace(/\/+$/, '');
}

export function messengerEndpoints(): Readonly<MessengerEndpoints> {
  return current;
}

/** Replaces some of the endpoints; returns the previous values. */
export function configureMessengerEndpoints(change: Partial<MessengerEndpoints>): MessengerEndpoints {
  const previous = { ...current };
  if (change.ntfyBase !== undefined) current.ntfyBase = trimSlash(change.ntfyBase);
  if (change.giteeBase !== undefined) current.giteeBase = trimSlash(change.giteeBase);
  return previous;
}

/** Why an ntfy server address is refused; shown as it is. */
export const NTFY_SERVER_REFUSED =
  'ntfy 服务器地址无效：请填写 https:// 开头的地址（http:// 仅限本机的 127.0.0.1 或 localhost），留空则使用公共服务器';

export type NtfyServerCheck = { ok: true; base: string } | { ok: false; message: string };

/**
 * Reads the ntfy server the user typed. Empty means the default server
 * (`base` is ''). Otherwise an https address, or http to this computer only
 * (127.0.0.1 or localhost): the page is a secure context whose policy lets
 * it reach plain http there and nowhere else, so a server on the local
 * network needs https as well. A path is kept (a server behind a prefix);
 * credentials, a query or a fragment are refused, since every topic address
 * is built on this one.
 */
export function checkNtfyServer(text: string): NtfyServerCheck {
  const trimmed = text.trim();
  if (trimmed === '') return { ok: true, base: '' };
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return { ok: false, message: NTFY_SERVER_REFUSED };
  }
  const plainAllowed = url.protocol === 'http:' && (url.hostname === '127.0.0.1' || url.hostname === 'localhost');
  const fine =
    (url.protocol === 'https:' || plainAllowed) &&
    url.hostname !== '' &&
    url.username === '' &&
    url.password === '' &&
    url.search === '' &&
    url.hash === '' &&
    !trimmed.includes('?') &&
    !trimmed.includes('#');
  if (!fine) return { ok: false, message: NTFY_SERVER_REFUSED };
  return { ok: true, base: trimSlash(`${url.origin}${url.pathname}`) };
}

/**
 * The ntfy base address the messenger uses with these settings: the user's
 * own server when one is set, else the default. A stored address that is not
 * acceptable fails with the refusal rather than falling back to the public
 * server, where the notes were not meant to go.
 */
export function ntfyBaseOf(settings: { messengerNtfyServer?: string }): string {
  const checked = checkNtfyServer(settings.messengerNtfyServer ?? '');
  if (!checked.ok) throw new Error(checked.message);
  return checked.base || current.ntfyBase;
}
