import { X } from 'lucide-react';
import type { PendingNote } from '../companion/messenger';

export interface NoteBubbleProps {
  note: PendingNote;
  onOpenReply: () => void;
  onDismiss: () => void;
}

export function NoteBubble({ note, onOpenReply, onDismiss }: NoteBubbleProps) {
  return (
    <div className="pet-bubble pet-note" title="点击直接回复，回复后气泡自动消失" onClick={onOpenReply} role="button">
      <div className="pet-bubble-head">
        <span className="pet-note-dot" aria-hidden />
        <span className="pet-bubble-title">
          {'💌 '}
          {note.sender}
          {note.createdAt ? ` · ${note.createdAt}` : null}
        </span>
        <button
          type="button"
          className="pet-bubble-close"
          title="标记已读并收起"
          onClick={(e) => {
            e.stopPropagation();
            onDismiss();
          }}
        >
          <X size={12} aria-hidden />
        </button>
      </div>
      <div className="pet-bubble-body">{note.content}</div>
      <span className="pet-bubble-pointer" aria-hidden />
    </div>
  );
}
