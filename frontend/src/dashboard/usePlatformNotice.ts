import { useEffect, useRef, useState } from 'react';
import { getPlatformNotice } from '../services/api';

/**
 * Shows the back end's platform notice (e.g. input of Wayland-native programs
 * cannot be counted) once, the first time the control centre is on screen.
 */
export function usePlatformNotice(show: (text: string) => void, visible: boolean): void {
  const [notice, setNotice] = useState<string | null>(null);
  const shown = useRef(false);
  useEffect(() => {
    let live = true;
    getPlatformNotice()
      .then((text) => {
        if (live) setNotice(text);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => {
    if (notice && visible && !shown.current) {
      shown.current = true;
      show(notice);
    }
  }, [notice, visible, show]);
}
