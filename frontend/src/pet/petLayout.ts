/** The pet view's geometry and formatting, apart from React. */

export type PetMode = 'cat3d' | 'classic';

/** The pet's size factor: 1 when unset, kept within 0.75–1.25. */
export function petScaleOf(value: number | null | undefined): number {
  const scale = typeof value === 'number' && Number.isFinite(value) ? value : 1;
  return Math.min(1.25, Math.max(0.75, scale));
}

export function petModeOf(value: string): PetMode {
  return value === 'classic' ? 'classic' : 'cat3d';
}

/** The figure's box in px; its content is laid out at scale 1 and scaled about its bottom centre. */
export function figureBox(scale: number, mode: PetMode): { width: number; height: number } {
  return { width: Math.round(356 * scale), height: Math.round((mode === 'classic' ? 244 : 234) * scale) };
}

/** The figure's content box at scale 1. */
export function figureContentHeight(mode: PetMode): number {
  return mode === 'classic' ? 244 : 234;
}

export interface WindowSizeInput {
  scale: number;
  mode: PetMode;
  replyOpen: boolean;
  hasPendingNote: boolean;
  hasReminder: boolean;
}

export interface Size {
  width: number;
  height: number;
}

/** The window size that fits what the view shows. */
export function petWindowSize({ scale, mode, replyOpen, hasPendingNote, hasReminder }: WindowSizeInput): Size {
  const width = Math.max(390, Math.ceil(376 * scale));
  const figureHeight = Math.ceil((mode === 'classic' ? 248 : 238) * scale) + 12;
  let roomAbove = 76;
  if (replyOpen) roomAbove = hasPendingNote ? 230 : 198;
  else if (hasReminder || hasPendingNote) roomAbove = 128;
  return { width, height: Math.max(316, figureHeight + roomAbove) };
}

/** A new size is asked for only when it differs from the last request by more than 2 px. */
export function sizeChanged(last: Size, next: Size): boolean {
  return Math.abs(next.width - last.width) > 2 || Math.abs(next.height - last.height) > 2;
}

export type FloatKind = 'heart' | 'key' | 'mouse';
export type Side = 'left' | 'right';

/** Where a floating label starts: x in percent of the view's width, height above its bottom in px; r is uniform 0–1. */
export function floatPlacement(kind: FloatKind, side: Side, r: number): { x: number; bottom: number } {
  let x: number;
  if (kind === 'heart') x = 26 + 48 * r;
  else if (side === 'left') x = 8 + 14 * r;
  else x = 74 + 14 * r;
  return { x, bottom: kind === 'heart' ? 196 + 16 * r : 126 + 24 * r };
}

export type BubbleKind = 'reply' | 'reminder' | 'note' | 'speech' | null;

/** The one bubble shown, by priority: reply form, reminder, note, then the speech line. */
export function bubbleToShow(state: {
  replyOpen: boolean;
  hasReminder: boolean;
  hasPendingNote: boolean;
  speech: string | null;
  showSpeechBubble: boolean;
}): BubbleKind {
  if (state.replyOpen) return 'reply';
  if (state.hasReminder) return 'reminder';
  if (state.hasPendingNote) return 'note';
  if (state.speech && state.showSpeechBubble) return 'speech';
  return null;
}

/** Remaining pomodoro time as "MM:SS". */
export function formatCountdown(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(total / 60);
  return `${String(minutes).padStart(2, '0')}:${String(total % 60).padStart(2, '0')}`;
}

const thousands = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });

export function formatCount(n: number): string {
  return thousands.format(n);
}
