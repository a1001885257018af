import { Keyboard, MessageCircle, MousePointer2, Timer, Zap } from 'lucide-react';
import type { PointerEvent } from 'react';
import type { PomodoroHudPayload } from '../services/types';
import { formatCount, formatCountdown } from './petLayout';
import type { PressDrag } from './pressDrag';

export interface HudProps {
  kpm: number;
  todayKeys: number;
  todayClicks: number;
  pomodoro: PomodoroHudPayload;
  replyOpen: boolean;
  onToggleReply: () => void;
  /** Moving a press on the capsule drags the window. */
  pressDrag: PressDrag;
  onOpenDashboard: () => void;
}

/** The capsule under the figure: today's figures, the pomodoro pill and the note button. */
export function Hud({ kpm, todayKeys, todayClicks, pomodoro, replyOpen, onToggleReply, pressDrag, onOpenDashboard }: HudProps) {
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    if ((e.target as Element).closest('button')) return;
    pressDrag.press(e);
  };
  const onDoubleClick = () => {
    if (pressDrag.isClick()) onOpenDashboard();
  };
  return (
    <div className="pet-hud" title="拖动移动桌宠 · 双击打开控制中心" onPointerDown={onPointerDown} onDoubleClick={onDoubleClick}>
      {pomodoro.active ? (
        <span className={`pet-hud-pomodoro ${pomodoro.mode === 'focus' ? 'is-focus' : 'is-break'}`}>
          <Timer size={11} aria-hidden />
          {formatCountdown(pomodoro.remainingSeconds)}
        </span>
      ) : null}
      <span className={`pet-hud-kpm ${kpm > 0 ? 'is-live' : ''}`}>
        <Zap size={11} aria-hidden />
        <b className="pet-hud-kpm-value">{kpm}</b>
        <small>KPM</small>
      </span>
      <span className="pet-hud-figure pet-hud-keys">
        <Keyboard size={12} aria-hidden />
        {formatCount(todayKeys)}
      </span>
      <span className="pet-hud-divider" aria-hidden />
      <span className="pet-hud-figure pet-hud-clicks">
        <MousePointer2 size={12} aria-hidden />
        {formatCount(todayClicks)}
      </span>
      <button
        type="button"
        className={`pet-hud-note ${replyOpen ? 'is-open' : ''}`}
        title="给好友猫猫传纸条"
        onClick={onToggleReply}
      >
        <MessageCircle size={13} aria-hidden />
      </button>
    </div>
  );
}
