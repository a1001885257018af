/** The labels floating over the pet: each rises for a moment; only the newest few are kept. */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { FloatLabel } from './FloatLabels';
import { type FloatKind, type Side, floatPlacement } from './petLayout';

const FLOAT_MS = 760;
const FLOATS_KEPT = 5;

type Timer = ReturnType<typeof setTimeout>;

export function useFloats(): {
  floats: FloatLabel[];
  float: (text: string, kind: FloatKind, side?: Side) => void;
} {
  const [floats, setFloats] = useState<FloatLabel[]>([]);
  const floatIdRef = useRef(0);
  const timers = useRef(new Set<Timer>());

  const float = useCallback((text: string, kind: FloatKind, side: Side = 'right') => {
    const id = ++floatIdRef.current;
    const label: FloatLabel = { id, text, kind, ...floatPlacement(kind, side, Math.random()) };
    setFloats((list) => [...list.slice(-FLOATS_KEPT), label]);
    const t = timers.current;
    const timer = setTimeout(() => {
      t.delete(timer);
      setFloats((list) => list.filter((l) => l.id !== id));
    }, FLOAT_MS);
    t.add(timer);
  }, []);

  useEffect(() => {
    const t = timers.current;
    return () => {
      t.forEach((timer) => clearTimeout(timer));
      t.clear();
    };
  }, []);

  return { floats, float };
}
