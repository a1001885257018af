/** A note as the pet shows it: an incoming note, or one relayed on this computer. */
export interface PendingNote {
  id: string;
  sender: string;
  content: string;
  /** "HH:MM"; notes relayed on this computer may come without it. */
  createdAt?: string;
  senderClientId?: string;
}

/** What a poll returns: the newest incoming note not yet seen. */
export interface IncomingNote {
  id: string;
  sender: string;
  senderClientId: string;
  content: string;
  createdAt: string;
}

export interface NoteHistoryEntry {
  id: string;
  direction: 'in' | 'out';
  sender: string;
  content: string;
  createdAt: string;
}

/** A note as the Gitee mailbox file keeps it. */
export interface MailboxNote {
  id: string;
  room: string;
  sender: string;
  senderClientId: string;
  content: string;
  replied: boolean;
  createdAt: string;
}

/** The settings the messenger reads. */
export interface MessengerSettings {
  messengerEnabled: boolean;
  messengerProvider: string;
  messengerRoomCode: string;
  messengerNickname: string;
  messengerGiteeToken: string;
  messengerGiteeGistId: string;
  /** The user's own ntfy server; empty or missing for the default one. */
  messengerNtfyServer?: string;
  userName: string;
}

export interface MessengerTestResult {
  ok: boolean;
  message: string;
}
