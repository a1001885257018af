/**
 * Update check and self-update for the control centre.
 *
 * <UpdaterProvider> around the dashboard holds the page's one update state
 * (App.tsx puts it there). A panel (e.g. the settings tab's update strip):
 *   const { check, startUpdate, progress, upgrading } = useUpdater();
 *   const offer = await check(addressText, tokenText);  // blank address: the default source;
 *                                                      // null for nothing, rejects with Error(text)
 *   if (offer?.hasUpdate) await startUpdate(offer);    // rejects with Error(installer text),
 *                                                      // progress cleared; on success the app restarts
 *   progress / upgrading                              // the shared state, the same the dialog shows
 *   <UpdateProgressBar progress={progress} />         // message + bar (4–100 %, 35 % without a number)
 *
 * The version is APP_VERSION; compareVersions() orders two version texts.
 */
export { APP_VERSION, compareVersions, stripV } from './version';
export {
  checkForUpdate,
  DEFAULT_UPDATE_FEED,
  NO_RELEASE_YET,
  PACKAGE_MANAGED,
  isReleaseAsset,
  parseGiteeRepo,
  unlessPackageManaged,
  type UpdateOffer,
} from './updateCheck';
export { CONNECTING, UPDATE_RUNNING, UpdaterProvider, useSilentUpdateCheck, useUpdater, type Updater } from './updater';
export { UpdateDialog } from './UpdateDialog';
export { progressBarPercent, UpdateProgressBar } from './UpdateProgressBar';
