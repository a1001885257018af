export { formatClock, localClock } from './clock';
export { checkNtfyServer, configureMessengerEndpoints, messengerEndpoints } from './endpoints';
export {
  createGiteeMailbox,
  dismissNote,
  escapeNonAscii,
  messengerReady,
  pollIncomingNote,
  sendNote,
  testMessenger,
} from './messenger';
export { roomTopic } from './roomTopic';
export {
  appendNoteHistory,
  getClientId,
  loadDismissedIds,
  loadNoteHistory,
  loadPendingNote,
  savePendingNote,
} from './stores';
export type { IncomingNote, MessengerSettings, MessengerTestResult, NoteHistoryEntry, PendingNote } from './types';
