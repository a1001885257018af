/**
 * The note waiting for the user: kept across reloads, taken from the back
 * end's push and from the messenger poll (once per note), entered in the
 * history with a chime and a floating "💌", and dismissed through the messenger.
 */
import { type RefObject, useCallback, useEffect, useRef, useState } from 'react';
import {
  appendNoteHistory,
  dismissNote,
  formatClock,
  loadPendingNote,
  messengerReady,
  pollIncomingNote,
  savePendingNote,
  type PendingNote,
} from '../companion/messenger';
import { onPetNoteReceived } from '../services/api';
import type { AppSettings } from '../services/types';
import { petAudio } from './PetAudio';
import type { FloatKind, Side } from './petLayout';

const POLL_MS = 5000;

export interface NoteInbox {
  pendingNote: PendingNote | null;
  /** The pending note as of now, for handlers that run between renders. */
  pendingRef: RefObject<PendingNote | null>;
  /** Clears the pending note here and marks it dealt with through the messenger. */
  dismissPending: () => void;
}

export function useNoteInbox(
  settingsRef: RefObject<AppSettings>,
  float: (text: string, kind: FloatKind, side?: Side) => void,
): NoteInbox {
  const [pendingNote, setPendingNote] = useState<PendingNote | null>(loadPendingNote);
  const pendingRef = useRef(pendingNote);

  const changePending = useCallback((note: PendingNote | null) => {
    pendingRef.current = note;
    setPendingNote(note);
    savePendingNote(note);
  }, []);

  const takeNote = useCallback(
    (note: PendingNote) => {
      if (pendingRef.current?.id === note.id) return;
      changePending(note);
      appendNoteHistory({
        id: note.id,
        direction: 'in',
        sender: note.sender,
        content: note.content,
        createdAt: note.createdAt || formatClock(Date.now()),
      });
      petAudio.playNoteChime();
      float('💌', 'heart', 'right');
    },
    [changePending, float],
  );

  const dismissPending = useCallback(() => {
    const note = pendingRef.current;
    if (!note) return;
    changePending(null);
    void dismissNote(settingsRef.current, note.id);
  }, [changePending, settingsRef]);

  useEffect(() => {
    let alive = true;
    const unsubscribe = onPetNoteReceived((note) => takeNote(note));
    const poll = setInterval(() => {
      const s = settingsRef.current;
      if (!messengerReady(s)) return;
      pollIncomingNote(s)
        .then((note) => {
          if (alive && note) takeNote(note);
        })
        .catch(() => undefined);
    }, POLL_MS);
    return () => {
      alive = false;
      clearInterval(poll);
      unsubscribe();
    };
  }, [settingsRef, takeNote]);

  return { pendingNote, pendingRef, dismissPending };
}
