import { History, Send } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { loadNoteHistory, sendNote, type NoteHistoryEntry } from '../../companion/messenger';
import * as api from '../../services/api';
import type { AppSettings } from '../../services/types';
import { errorText } from '../../services/errorText';
import { useDraft } from '../resume';

export interface NoteBoxProps {
  settings: AppSettings;
  onToast(text: string): void;
}

const FALLBACK_PHRASES = ['💧 记得喝口水', '🍚 吃饭了吗', '💗 想你啦'];

/** A one-line note to the paired user's pet, with quick phrases and the recent notes. */
export function NoteBox({ settings, onToast }: NoteBoxProps) {
  const [text, setText] = useDraft('pet-note');
  const [sending, setSending] = useState(false);
  const [history, setHistory] = useState<NoteHistoryEntry[]>(() => loadNoteHistory());
  const [showHistory, setShowHistory] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const historyButton = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);

  // The open history closes on a press anywhere else and on Escape.
  useEffect(() => {
    if (!showHistory) return;
    const onPress = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (target && (popover.current?.contains(target) || historyButton.current?.contains(target))) return;
      setShowHistory(false);
    };
    const onKeyDown = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') setShowHistory(false);
    };
    document.addEventListener('pointerdown', onPress);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('pointerdown', onPress);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [showHistory]);
  const phrases = (settings.messengerQuickPhrases.length ? settings.messengerQuickPhrases : FALLBACK_PHRASES).slice(0, 3);

  const send = async () => {
    const content = text.trim();
    if (!content || sending) return;
    setSending(true);
    try {
      await sendNote(settings, content);
      setText('');
      setHistory(loadNoteHistory());
      void api.triggerPetInteract('note_sent').catch(() => undefined);
      onToast('已发送消息 ✓');
    } catch (e) {
      onToast(errorText(e));
    } finally {
      setSending(false);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className="note-box">
      <div className="note-input-row">
        <input
          ref={input}
          className="note-input"
          value={text}
          placeholder="发一条头顶纸条给对方..."
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
        <button
          ref={historyButton}
          type="button"
          className="round-btn"
          title="最近纸条记录"
          disabled={sending}
          onClick={() => {
            setHistory(loadNoteHistory());
            setShowHistory((s) => !s);
          }}
        >
          <History size={15} />
        </button>
        <button type="button" className="round-btn is-accent" title="发送纸条" disabled={sending} onClick={() => void send()}>
          <Send size={15} />
        </button>
        {showHistory && (
          <div className="note-popover card-surface" ref={popover}>
            <div className="eyebrow">最近纸条</div>
            {history.length === 0 ? (
              <p className="note-empty">暂无纸条记录</p>
            ) : (
              <ul>
                {history.map((h) => (
                  <li key={h.id}>
                    <div className="note-meta">
                      <b>{h.direction === 'out' ? '我发送' : h.sender}</b>
                      <span className="num">{h.createdAt}</span>
                    </div>
                    <div className="note-content">{h.content}</div>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
      <div className="note-chips">
        {phrases.map((p) => (
          <button
            key={p}
            type="button"
            className="dchip"
            disabled={sending}
            onClick={() => {
              setText(p);
              input.current?.focus();
            }}
          >
            {p}
          </button>
        ))}
      </div>
    </div>
  );
}
