/**
 * The page's local storage, or null where there is none. Reads and writes
 * through these helpers never throw: a full or blocked store only loses the
 * value.
 */
export function pageStorage(): Storage | null {
  try {
    return (globalThis as { localStorage?: Storage }).localStorage ?? null;
  } catch {
    return null;
  }
}

export function readJson(key: string): unknown {
  const raw = pageStorage()?.getItem(key);
  if (raw == null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  try {
    pageStorage()?.setItem(key, JSON.stringify(value));
  } catch {
    /* storage full or unavailable */
  }
}

export function removeKey(key: string): void {
  try {
    pageStorage()?.removeItem(key);
  } catch {
    /* storage unavailable */
  }
}
