import { useEffect, useState } from 'react';
import { getPlatform, type Platform } from '../services/api';

/** The system the application runs on; Linux until the back end has said. */
export function usePlatform(): Platform {
  const [platform, setPlatform] = useState<Platform>('linux');
  useEffect(() => {
    let live = true;
    void getPlatform().then((name) => {
      if (live) setPlatform(name);
    });
    return () => {
      live = false;
    };
  }, []);
  return platform;
}
