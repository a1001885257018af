/**
 * The pet window's page: the figure (3D cat or classic figure), the HUD
 * capsule, one bubble at a time, floating labels, petting, the messenger poll,
 * and window size requests that follow what is shown.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { messengerReady, sendNote } from '../companion/messenger';
import {
  getSettings,
  getSoundOutput,
  onPetInteract,
  onPetPomodoroHud,
  onPetReminder,
  onSettingsUpdated,
  openDashboard,
  petReady,
  resizePetWindow,
} from '../services/api';
import { startDragging } from '../services/bridge';
import { defaultSettings } from '../services/defaults';
import type { AppSettings, LiveInputEvent, PetReminderPayload } from '../services/types';
import { CatView } from './CatView';
import { ClassicPet } from './classic/ClassicPet';
import { FloatLabels } from './FloatLabels';
import { Hud } from './Hud';
import { NoteBubble } from './NoteBubble';
import { petAudio } from './PetAudio';
import { PressDrag } from './pressDrag';
import {
  bubbleToShow,
  figureBox,
  figureContentHeight,
  petScaleOf,
  petWindowSize,
  sizeChanged,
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
import { useFloats } from './useFloats';
import { useLiveFigures } from './useLiveFigures';
import { useNoteInbox } from './useNoteInbox';
import { useWardrobeExtras } from './useWardrobeExtras';
import { petLook, type PetLook } from './wardrobeExtras';

const SPEECH_MS = 3200;
const SENT_SPEECH_MS = 2500;
const MOOD_RETURN_MS = 2200;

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
  const [leftTap, setLeftTap] = useState(false);
  const [rightTap, setRightTap] = useState(false);
  const [mouseTap, setMouseTap] = useState(false);
  const [speech, setSpeech] = useState<string | null>(null);
  const { floats, float } = useFloats();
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
  const moodRef = useRef(mood);
  moodRef.current = mood;
  const sendingRef = useRef(false);
  const lastSizeRef = useRef<Size>({ width: 390, height: 340 });
  const timers = useRef({
    speech: undefined as Timer | undefined,
    mood: undefined as Timer | undefined,
    left: undefined as Timer | undefined,
    right: undefined as Timer | undefined,
    mouse: undefined as Timer | undefined,
  });
  const { pendingNote, pendingRef, dismissPending } = useNoteInbox(settingsRef, float);

  const say = useCallback((text: string, ms: number = SPEECH_MS) => {
    const t = timers.current;
    if (t.speech !== undefined) clearTimeout(t.speech);
    setSpeech(text);
    t.speech = setTimeout(() => {
      t.speech = undefined;
      setSpeech(null);
    }, ms);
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

  /** The reply form closes, "💌" floats and the pet confirms; a send from the form also clears its input. */
  const noteSent = useCallback((clearInput: boolean) => {
    if (clearInput) setReplyText('');
    setReplyOpen(false);
    float('💌', 'heart', 'right');
    say(SENT_TEXT, SENT_SPEECH_MS);
  }, [float, say]);

  // Start: page look, settings, events; today's figures and the note inbox keep their own.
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

    const subscriptions = [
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
      onPetReminder((r) => {
        setReminder(r);
        petAudio.playNoteChime();
        float(r.kind === 'pomodoro' ? '🍅' : '⏰', 'heart', 'right');
      }),
      onPetPomodoroHud((hud) => setPomodoro(hud)),
    ];

    const t = timers.current;
    return () => {
      alive = false;
      subscriptions.forEach((unsubscribe) => unsubscribe());
      for (const timer of [t.speech, t.mood, t.left, t.right, t.mouse]) if (timer !== undefined) clearTimeout(timer);
    };
  }, [dismissPending, float, noteSent, pet, setPomodoro]);

  // The classic figure's paws tap and the key's label floats up; the 3D cat shows the input itself.
  const showInput = useCallback(
    (e: LiveInputEvent) => {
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
    },
    [flash, float],
  );
  const tickMood = useCallback((next: string) => {
    if (moodRef.current !== 'petted') setMood(next);
  }, []);
  const statsReset = useCallback(() => say(STATS_RESET_TEXT), [say]);
  const { kpm, todayKeys, todayClicks } = useLiveFigures(showInput, tickMood, statsReset);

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
