import { Bell, Timer } from 'lucide-react';
import type { PetReminderPayload } from '../services/types';

export interface ReminderBubbleProps {
  reminder: PetReminderPayload;
  onDismiss: () => void;
}

export function ReminderBubble({ reminder, onDismiss }: ReminderBubbleProps) {
  const pomodoro = reminder.kind === 'pomodoro';
  return (
    <div
      className={`pet-bubble pet-reminder ${pomodoro ? 'pet-reminder-pomodoro' : 'pet-reminder-other'}`}
      onClick={onDismiss}
      role="button"
    >
      <div className="pet-bubble-head">
        {pomodoro ? <Timer size={13} aria-hidden /> : <Bell size={13} aria-hidden />}
        <span className="pet-bubble-title">
          {reminder.title}
          {' · '}
          {reminder.createdAt}
        </span>
        <span className="pet-reminder-ok">知道了 ✓</span>
      </div>
      <div className="pet-bubble-body">{reminder.content}</div>
      <span className="pet-bubble-pointer" aria-hidden />
    </div>
  );
}
