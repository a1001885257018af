import { useCallback, useEffect, useRef, useState } from 'react';

export const TOAST_MS = 2800;

interface Toast {
  id: number;
  text: string;
}

/**
 * One toast at a time. Each toast stays its full time: an earlier toast's
 * timer never removes a later one.
 */
export function useToast(): [Toast | null, (text: string) => void] {
  const [toast, setToast] = useState<Toast | null>(null);
  const nextId = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const show = useCallback((text: string) => {
    const id = nextId.current++;
    setToast({ id, text });
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToast((current) => (current?.id === id ? null : current));
    }, TOAST_MS);
    timers.current.add(timer);
  }, []);

  return [toast, show];
}

const CARRIED_KEY = 'nimbi_carried_toast';

/** Keeps a toast for the page's next load (a reload right after it would cut it short). */
export function carryToast(text: string, store: Pick<Storage, 'setItem'> | null = sessionStore()): void {
  try {
    store?.setItem(CARRIED_KEY, text);
  } catch {
    // Without session storage the toast is seen until the reload only.
  }
}

/** The toast an earlier load of this page carried over, once. */
export function takeCarriedToast(store: Pick<Storage, 'getItem' | 'removeItem'> | null = sessionStore()): string | null {
  try {
    const text = store?.getItem(CARRIED_KEY) ?? null;
    if (text !== null) store?.removeItem(CARRIED_KEY);
    return text;
  } catch {
    return null;
  }
}

function sessionStore(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}
