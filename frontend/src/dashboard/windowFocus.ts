/**
 * Window behaviour of the control centre that outlives any one panel: each
 * tab opens at its top, and a window shown again starts with no control
 * focused (the ✕ that hid it would otherwise take the next Space or Enter).
 */
import { useEffect, useLayoutEffect, useRef } from 'react';

/** A reference for the scrolling area; it returns to the top whenever `tab` changes. */
export function useScrollTopOnTab<T extends HTMLElement>(tab: string) {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    ref.current?.scrollTo({ top: 0, left: 0 });
  }, [tab]);
  return ref;
}

/** When the window is shown again, focus goes back to the page body. */
export function useFocusBodyWhenShown(visible: boolean): void {
  const wasVisible = useRef(visible);
  useEffect(() => {
    if (visible && !wasVisible.current) {
      const active = document.activeElement;
      if (active instanceof HTMLElement && active !== document.body) active.blur();
    }
    wasVisible.current = visible;
  }, [visible]);
}
