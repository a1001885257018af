/**
 * Where the messenger's two channels live. The defaults are the public
 * services; a build can point them elsewhere with VITE_KITTORA_NTFY_BASE and
 * VITE_KITTORA_GITEE_BASE, and tests point them at a loopback server.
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
