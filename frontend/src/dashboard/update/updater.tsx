/**
 * The page's one self-update state. <UpdaterProvider> around the dashboard
 * holds it; any panel reads it with useUpdater(), so the dialog and the
 * settings panel show the same progress and never start a second update.
 */
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import * as api from '../../services/api';
import type { UpdateProgress } from '../../services/types';
import { checkForUpdate, DEFAULT_UPDATE_FEED, unlessPackageManaged, type UpdateOffer } from './updateCheck';
import { APP_VERSION } from './version';

export const UPDATE_RUNNING = '已有更新正在进行';

/** What the progress shows the moment an update is asked for. */
export const CONNECTING: UpdateProgress = { stage: 'downloading', message: '正在连接更新源...', percent: 2 };

export interface Updater {
  /** The latest progress (the last `update-progress` payload), or null while idle. */
  progress: UpdateProgress | null;
  /** True from the moment an update is started until it fails (on success the program restarts). */
  upgrading: boolean;
  /**
   * Runs the update check on `feedUrl` (blank: the default source) with a
   * Gitee token; rejects with an Error whose message is the text to show
   * (also when the system's package manager installed this program).
   */
  check(feedUrl: string, token: string): Promise<UpdateOffer | null>;
  /**
   * Downloads and installs the offer's release, then the program restarts.
   * Rejects with an Error carrying the installer's text; the progress is
   * cleared then. A call while an update runs rejects with UPDATE_RUNNING.
   */
  startUpdate(offer: UpdateOffer): Promise<void>;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

function useUpdaterState(): Updater {
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [upgrading, setUpgrading] = useState(false);
  const running = useRef(false);

  useEffect(
    () =>
      api.onUpdateProgress((payload) => {
        if (running.current) setProgress(payload);
      }),
    [],
  );

  // A program the package manager installed is updated by the system: the
  // back end says so and nothing is offered.
  const check = useCallback(
    async (feedUrl: string, token: string) =>
      unlessPackageManaged(api.checkForUpdates, async () =>
        checkForUpdate(feedUrl.trim() || DEFAULT_UPDATE_FEED, APP_VERSION, token, { platform: await api.getPlatform() }),
      ),
    [],
  );

  const startUpdate = useCallback(async (offer: UpdateOffer) => {
    if (running.current) throw new Error(UPDATE_RUNNING);
    running.current = true;
    setUpgrading(true);
    setProgress(CONNECTING);
    try {
      await api.performSelfUpdate(offer.downloadUrl, offer.fallbackUrl ?? null, offer.fileSize ?? null);
    } catch (error) {
      running.current = false;
      setUpgrading(false);
      setProgress(null);
      throw asError(error);
    }
  }, []);

  return useMemo(() => ({ progress, upgrading, check, startUpdate }), [progress, upgrading, check, startUpdate]);
}

const UpdaterContext = createContext<Updater | null>(null);

/** Holds the update state for everything inside it (the dashboard page). */
export function UpdaterProvider({ children }: { children: ReactNode }) {
  const value = useUpdaterState();
  return <UpdaterContext.Provider value={value}>{children}</UpdaterContext.Provider>;
}

/** The shared state; only inside the dashboard shell. */
export function useUpdater(): Updater {
  const updater = useContext(UpdaterContext);
  if (!updater) throw new Error('useUpdater() outside the dashboard shell');
  return updater;
}

/**
 * The silent check: once per page life, as soon as `settings` are there,
 * checks the stored source with the stored token. Resolves the offer only
 * when it has an update; every failure is ignored.
 */
export function useSilentUpdateCheck(
  settings: { updateFeedUrl: string; messengerGiteeToken: string } | null,
  check: Updater['check'],
  /** A page loaded again after an unload: the check it already made, and the offer it showed. */
  earlier?: { checked: boolean; offer: UpdateOffer | null },
): [UpdateOffer | null, () => void] {
  const [offer, setOffer] = useState<UpdateOffer | null>(earlier?.offer ?? null);
  const started = useRef(earlier?.checked ?? false);
  useEffect(() => {
    if (!settings || started.current) return;
    started.current = true;
    check(settings.updateFeedUrl, settings.messengerGiteeToken)
      .then((found) => {
        if (found?.hasUpdate) setOffer(found);
      })
      .catch(() => undefined);
  }, [settings, check]);
  const dismiss = useCallback(() => setOffer(null), []);
  return [offer, dismiss];
}
