import { Send, X } from 'lucide-react';
import { useEffect, useRef, type FormEvent } from 'react';
import type { PendingNote } from '../companion/messenger';

export interface ReplyFormProps {
  note: PendingNote | null;
  text: string;
  sending: boolean;
  error: string | null;
  phrases: readonly string[];
  onTextChange: (text: string) => void;
  onSubmit: () => void;
  onClose: () => void;
}

export function ReplyForm({ note, text, sending, error, phrases, onTextChange, onSubmit, onClose }: ReplyFormProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    inputRef.current?.focus();
  }, []);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };

  return (
    <form className="pet-bubble pet-reply" onSubmit={submit}>
      <div className="pet-bubble-head">
        <span className="pet-bubble-title">{note ? `回复 ${note.sender}` : '给好友的猫猫传纸条 💌'}</span>
        <button type="button" className="pet-bubble-close" onClick={onClose}>
          <X size={12} aria-hidden />
        </button>
      </div>
      {note ? <div className="pet-reply-quote">「{note.content}」</div> : null}
      <div className="pet-reply-row">
        <input
          ref={inputRef}
          className="pet-reply-input"
          value={text}
          placeholder="输入想挂在对方猫猫头顶的话..."
          onChange={(e) => onTextChange(e.target.value)}
        />
        <button type="submit" className="pet-reply-send" aria-label="发送" disabled={sending || text.trim() === ''}>
          <Send size={13} aria-hidden />
        </button>
      </div>
      <div className="pet-reply-phrases">
        {phrases.map((phrase, i) => (
          <button
            key={`${i}:${phrase}`}
            type="button"
            className="pet-reply-phrase"
            disabled={sending}
            onClick={() => {
              onTextChange(phrase);
              inputRef.current?.focus();
            }}
          >
            {phrase}
          </button>
        ))}
      </div>
      {error ? <div className="pet-reply-error">{error}</div> : null}
      <span className="pet-bubble-pointer" aria-hidden />
    </form>
  );
}
