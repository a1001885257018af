/**
 * The pet window's page: the figure (3D cat or classic figure), the HUD
 * capsule, one bubble at a time, floating labels, petting, the messenger poll,
 * and window size requests that follow what is shown.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  appendNoteHistory,
  dismissNote,
  formatClock,
  loadPendingNote,
  messengerReady,
  pollIncomingNote,
  savePendingNote,
  sendNote,
  type PendingNote,
} from '../companion/messenger';
import {
  getDashboardSnapshot,
  getSettings,
  getSoundOutput,
  onInputActivity,
  onPetInteract,
  onPetNoteReceived,
  onPetPomodoroHud,
  onPetReminder,
  onSettingsUpdated,
  onStatsReset,
  onStatsTick,
  openDashboard,
  petReady,
  resizePetWindow,
} from '../services/api';
import { startDragging } from '../services/bridge';
import { defaultSettings } from '../services/defaults';
import type { AppSettings, PetReminderPayload } from '../services/types';
import { CatView } from './CatView';
import { ClassicPet } from './classic/ClassicPet';
import { FloatLabels, type FloatLabel } from './FloatLabels';
import { Hud } from './Hud';
import { NoteBubble } from './NoteBubble';
import { petAudio } from './PetAudio';
import { PressDrag } from './pressDrag';
import {
  bubbleToShow,
  figureBox,
  figureContentHeight,
  floatPlacement,
  petScaleOf,
  petWindowSize,
  sizeChanged,
  type FloatKind,
  type Side,
  type Size,
} from './petLayout';
import { ReminderBubble } from './ReminderBubble';
import { ReplyForm } from './ReplyForm';
import { SpeechLine } from './SpeechLine';
import { CHEER_TEXT, FEED_TEXT, SENT_TEXT, STATS_RESET_TEXT, quickPhrases, randomGreeting } from './petTexts';
import { catLooks, classicLooks } from './looks';
import { errorText } from '../services/errorText';
import './petView.css';
import { useCountedPomodoro } from './pomodoroCapsule';
import { useWardrobeExtras } from './useWardrobeExtras';
import { petLook, type PetLook } from './wardrobeExtras';

const POLL_MS = 5000;
const SPEECH_MS = 3200;
const SENT_SPEECH_MS = 2500;
const MOOD_RETURN_MS = 2200;
const FLOAT_MS = 760;
const FLOATS_KEPT = 5;

type Timer = ReturnType<typeof setTimeout>;

function setTheme(theme: string): void {
  document.documentElement.setAttribute('data-theme', theme);
}

function sayReady(): void {
  petReady().catch(() => undefined);
}

export function PetView() {
  const [settings, setSettings] = useState<AppSettings>(defaultSettings);
  const [mood, setMood] = useState('happy');
  const [kpm, setKpm] = useState(0);
  const [todayKeys, setTodayKeys] = useState(0);
  const [todayClicks, setTodayClicks] = useState(0);
  const [leftTap, setLeftTap] = useState(false);
  const [rightTap, setRightTap] = useState(false);
  const [mouseTap, setMouseTap] = useState(false);
  const [speech, setSpeech] = useState<string | null>(null);
  const [floats, setFloats] = useState<FloatLabel[]>([]);
  const [pendingNote, setPendingNote] = useState<PendingNote | null>(loadPendingNote);
  const [reminder, setReminder] = useState<PetReminderPayload | null>(null);
  const [pomodoro, setPomodoro] = useCountedPomodoro();
  const [replyOpen, setReplyOpen] = useState(false);
  const [replyText, setReplyText] = useState('');
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const extras = useWardrobeExtras(settings.petPicture !== '');
  const look = petLook(settings, extras.pictures);

  // Event handlers and timers read the latest values through these references.
  const settingsRef = useRef(settings);
  settingsRef.current = settings;
  const lookRef = useRef<PetLook['kind']>(look.kind);
  lookRef.current = look.kind;
  const pendingRef = useRef(pendingNote);
  const moodRef = useRef(mood);
  moodRef.current = mood;
  const sendingRef = useRef(false);
  const lastSizeRef = useRef<Size>({ width: 390, height: 340 });
  const floatIdRef = useRef(0);
  const timers = useRef({
    speech: undefined as Timer | undefined,
    mood: undefined as Timer | undefined,
    left: undefined as Timer | undefined,
    right: undefined as Timer | undefined,
    mouse: undefined as Timer | undefined,
    floats: new Set<Timer>(),
  });

  const changePending = useCallback((note: PendingNote | null) => {
    pendingRef.current = note;
    setPendingNote(note);
    savePendingNote(note);
  }, []);

  const say = useCallback((text: string, ms: number = SPEECH_MS) => {
    const t = timers.current;
    if (t.speech !== undefined) clearTimeout(t.speech);
    setSpeech(text);
    t.speech = setTimeout(() => {
      t.speech = undefined;
      setSpeech(null);
    }, ms);
  }, []);

  const float = useCallback((text: string, kind: FloatKind, side: Side = 'right') => {
    const id = ++floatIdRef.current;
    const label: FloatLabel = { id, text, kind, ...floatPlacement(kind, side, Math.random()) };
    setFloats((list) => [...list.slice(-FLOATS_KEPT), label]);
    const t = timers.current;
    const timer = setTimeout(() => {
      t.floats.delete(timer);
      setFloats((list) => list.filter((l) => l.id !== id));
    }, FLOAT_MS);
    t.floats.add(timer);
  }, []);

  const pet = useCallback(
    (text?: string) => {
      setMood('petted');
      float('♥', 'heart', 'left');
      float('✨', 'heart', 'right');
      say(text ?? randomGreeting());
      const t = timers.current;
      if (t.mood !== undefined) clearTimeout(t.mood);
      t.mood = setTimeout(() => {
        t.mood = undefined;
        setMood('happy');
      }, MOOD_RETURN_MS);
    },
    [float, say],
  );

  const flash = useCallback((which: 'left' | 'right' | 'mouse', ms: number) => {
    const set = which === 'left' ? setLeftTap : which === 'right' ? setRightTap : setMouseTap;
    const t = timers.current;
    const old = t[which];
    if (old !== undefined) clearTimeout(old);
    set(true);
    t[which] = setTimeout(() => {
      t[which] = undefined;
      set(false);
    }, ms);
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

  /** Clears the pending note here and marks it dealt with through the messenger. */
  const dismissPending = useCallback(() => {
    const note = pendingRef.current;
    if (!note) return;
    changePending(null);
    void dismissNote(settingsRef.current, note.id);
  }, [changePending]);

  /** The reply form closes, "💌" floats and the pet confirms; a send from the form also clears its input. */
  const noteSent = useCallback((clearInput: boolean) => {
    if (clearInput) setReplyText('');
    setReplyOpen(false);
    float('💌', 'heart', 'right');
    say(SENT_TEXT, SENT_SPEECH_MS);
  }, [float, say]);

  // Start: page look, settings, today's figures, events, messenger poll.
  useEffect(() => {
    document.body.classList.add('pet-mode');
    document.body.classList.remove('dashboard-mode');
    let alive = true;

    getSettings()
      .then((s) => {
        if (!alive) return;
        setSettings(s);
        setTheme(s.theme);
      })
      .catch(() => undefined);
    getDashboardSnapshot()
      .then((snap) => {
        if (!alive) return;
        setTodayKeys(snap.today.keyCount);
        setTodayClicks(snap.today.leftClicks + snap.today.rightClicks + snap.today.middleClicks);
        setKpm(snap.currentKpm);
      })
      .catch(() => undefined);

    const subscriptions = [
      onInputActivity((e) => {
        setTodayKeys(e.todayKeys);
        setTodayClicks(e.todayClicks);
        setKpm(e.kpm);
        if (lookRef.current === 'cat3d') return;
        if (e.kind === 'key' && e.hand === 'left') {
          flash('left', 110);
          float(e.keyLabel, 'key', 'left');
        } else if (e.kind === 'key') {
          flash('right', 110);
          float(e.keyLabel, 'key', 'right');
        } else {
          flash('mouse', 130);
          float(e.keyLabel, 'mouse', 'right');
        }
      }),
      onStatsTick((tick) => {
        setKpm(tick.kpm);
        setTodayKeys(tick.todayKeys);
        setTodayClicks(tick.todayClicks);
        if (moodRef.current !== 'petted') setMood(tick.mood);
      }),
      onSettingsUpdated((s) => {
        setSettings(s);
        setTheme(s.theme);
      }),
      onPetInteract((action) => {
        if (action === 'note_sent') {
          dismissPending();
          noteSent(false);
        } else if (action === 'feed') pet(FEED_TEXT);
        else if (action === 'cheer') pet(CHEER_TEXT);
        else pet();
      }),
      onStatsReset(() => {
        setTodayKeys(0);
        setTodayClicks(0);
        setKpm(0);
        say(STATS_RESET_TEXT);
      }),
      onPetNoteReceived((note) => takeNote(note)),
      onPetReminder((r) => {
        setReminder(r);
        petAudio.playNoteChime();
        float(r.kind === 'pomodoro' ? '🍅' : '⏰', 'heart', 'right');
      }),
      onPetPomodoroHud((hud) => setPomodoro(hud)),
    ];

    const poll = setInterval(() => {
      const s = settingsRef.current;
      if (!messengerReady(s)) return;
      pollIncomingNote(s)
        .then((note) => {
          if (alive && note) takeNote(note);
        })
        .catch(() => undefined);
    }, POLL_MS);

    const t = timers.current;
    return () => {
      alive = false;
      clearInterval(poll);
      subscriptions.forEach((unsubscribe) => unsubscribe());
      for (const timer of [t.speech, t.mood, t.left, t.right, t.mouse]) if (timer !== undefined) clearTimeout(timer);
      t.floats.forEach((timer) => clearTimeout(timer));
      t.floats.clear();
    };
  }, [dismissPending, flash, float, noteSent, pet, say, takeNote]);

  // A purr or chime that cannot be heard is said once, by the pet itself.
  useEffect(() => {
    petAudio.onUnheard = (text) => say(text);
    petAudio.soundOutput = getSoundOutput;
    return () => {
      petAudio.onUnheard = null;
    };
  }, [say]);

  const scale = petScaleOf(settings.petScale);
  // A picture takes the classic figure's box.
  const mode = look.kind === 'cat3d' ? 'cat3d' : 'classic';

  // The control centre starts once the pet is on screen (the back end takes
  // the first word of it and lets later ones go).
  useEffect(() => {
    if (mode === 'cat3d') return undefined;
    const frame = requestAnimationFrame(sayReady);
    return () => cancelAnimationFrame(frame);
  }, [mode]);
  const hasPendingNote = pendingNote !== null;
  const hasReminder = reminder !== null;

  useEffect(() => {
    const next = petWindowSize({ scale, mode, replyOpen, hasPendingNote, hasReminder });
    if (!sizeChanged(lastSizeRef.current, next)) return;
    lastSizeRef.current = next;
    void resizePetWindow(next.width, next.height).catch(() => undefined);
  }, [scale, mode, replyOpen, hasPendingNote, hasReminder]);

  const submitReply = async () => {
    const text = replyText.trim();
    if (!text || sendingRef.current) return;
    setSendError(null);
    sendingRef.current = true;
    setSending(true);
    const s = settingsRef.current;
    const note = pendingRef.current;
    try {
      if (note && note.id.startsWith('local_') && !messengerReady(s)) {
        dismissPending();
        noteSent(true);
        return;
      }
      await sendNote(s, text, note?.id ?? null);
      if (pendingRef.current) dismissPending();
      noteSent(true);
    } catch (error) {
      setSendError(errorText(error));
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const toggleReply = () => {
    setReplyOpen((open) => !open);
    setSendError(null);
  };
  const openReply = () => {
    setReplyOpen(true);
    setSendError(null);
  };
  const closeReply = () => {
    setReplyOpen(false);
    setSendError(null);
  };
  const dismissFromBubble = () => {
    dismissPending();
    setReplyOpen(false);
  };
  const pressDrag = useMemo(() => new PressDrag(() => void startDragging().catch(() => undefined)), []);
  useEffect(() => () => pressDrag.stop(), [pressDrag]);
  const showDashboard = () => void openDashboard().catch(() => undefined);

  const bubble = bubbleToShow({ replyOpen, hasReminder, hasPendingNote, speech, showSpeechBubble: settings.showSpeechBubble });
  const box = figureBox(scale, mode);

  return (
    <div className="pet-view" style={{ opacity: settings.petOpacity }}>
      <FloatLabels labels={floats} />
      <div className="pet-bubble-slot">
        {bubble === 'reply' ? (
          <ReplyForm
            note={pendingNote}
            text={replyText}
            sending={sending}
            error={sendError}
            phrases={quickPhrases(settings.messengerQuickPhrases)}
            onTextChange={setReplyText}
            onSubmit={() => void submitReply()}
            onClose={closeReply}
          />
        ) : bubble === 'reminder' && reminder ? (
          <ReminderBubble reminder={reminder} onDismiss={() => setReminder(null)} />
        ) : bubble === 'note' && pendingNote ? (
          <NoteBubble note={pendingNote} onOpenReply={openReply} onDismiss={dismissFromBubble} />
        ) : bubble === 'speech' && speech ? (
          <SpeechLine text={speech} />
        ) : null}
      </div>
      <div className="pet-figure" style={{ width: box.width, height: box.height }}>
        <div
          className="pet-figure-content"
          style={{ height: figureContentHeight(mode), transform: `translateX(-50%) scale(${scale})` }}
        >
          {mode === 'cat3d' ? (
            <div className="pet-cat-box">
              <CatView
                {...catLooks(settings)}
                purrEnabled={settings.catPurrEnabled}
                listenGlobalInput
                enableWindowDrag
                onDoubleClick={showDashboard}
                onPetHead={() => float('♥', 'heart', 'left')}
                onFirstFrame={sayReady}
              />
            </div>
          ) : (
            <div
              className={look.kind === 'picture' ? 'pet-picture-box' : 'pet-classic-box'}
              onPointerDown={(e) => pressDrag.press(e)}
              onClick={() => {
                if (pressDrag.isClick()) pet();
              }}
              onDoubleClick={() => {
                if (pressDrag.isClick()) showDashboard();
              }}
            >
              {look.kind === 'picture' ? (
                look.picture && <img className="pet-picture" src={look.picture.dataUrl} alt={look.picture.name} draggable={false} />
              ) : (
                <ClassicPet
                  size={218}
                  {...classicLooks(settings, extras.packs ?? [])}
                  mood={mood}
                  leftTap={leftTap}
                  rightTap={rightTap}
                  mouseTap={mouseTap}
                />
              )}
            </div>
          )}
        </div>
      </div>
      {settings.showPetHud ? (
        <Hud
          kpm={kpm}
          todayKeys={todayKeys}
          todayClicks={todayClicks}
          pomodoro={pomodoro}
          replyOpen={replyOpen}
          onToggleReply={toggleReply}
          pressDrag={pressDrag}
          onOpenDashboard={showDashboard}
        />
      ) : null}
    </div>
  );
}
