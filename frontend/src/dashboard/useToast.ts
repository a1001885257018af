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
