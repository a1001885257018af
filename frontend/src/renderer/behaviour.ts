/**
 * The cat's reported state and its timing rules: sleep delay, how long
 * typing and mousing count, which idle actions exist and how long they last.
 */

export type CatState = 'sleeping' | 'petting' | 'typing' | 'mouse' | 'idle';

export const TYPING_MS = 3000;
export const MOUSING_MS = 2200;
export const HOVER_MS = 900;
export const LOOK_MS = 1000;
export const IN_HAND_MS = 1600;
export const CALM_AFTER_MS = 3500;
export const HAPPY_AFTER_PET_MS = 900;

export interface StateInputs {
  now: number;
  asleep: boolean;
  petHeld: boolean;
  happyUntil: number;
  lastKey: number;
  lastMouse: number;
  showMouse: boolean;
}

export function catState(s: StateInputs): CatState {
  if (s.asleep) return 'sleeping';
  if (s.petHeld || s.now < s.happyUntil) return 'petting';
  if (s.now - s.lastKey < TYPING_MS) return 'typing';
  if (s.showMouse && s.now - s.lastMouse < MOUSING_MS) return 'mouse';
  return 'idle';
}

const MINUTE = 60_000;

/** Delay before sleep from the factory option: absent or 0 means 5 minutes. */
export function initialSleepDelay(minutes: unknown): number {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes) || minutes === 0) return 5 * MINUTE;
  return sleepDelayFromOption(minutes);
}

/** Delay before sleep from `setOptions`: clamped to 1–120 minutes; 0 or less never sleeps. */
export function sleepDelayFromOption(minutes: number): number {
  if (!(minutes > 0)) return Infinity;
  return Math.min(120, Math.max(1, minutes)) * MINUTE;
}

export const IDLE_ACTIONS = [
  'lookL', 'lookR', 'tilt', 'ear', 'ear', 'lick', 'lick', 'groom', 'groom', 'loaf', 'curl', 'stretch', 'yawn', 'tail',
] as const;

export type IdleAction = (typeof IDLE_ACTIONS)[number] | 'pounce';

const DURATIONS: Record<string, number> = { ear: 420, lick: 3200, groom: 4600, loaf: 5200, curl: 5600 };

export function actionDuration(name: string): number {
  return DURATIONS[name] ?? 1700;
}

export function pickIdleAction(random: () => number = Math.random): IdleAction {
  return IDLE_ACTIONS[Math.min(IDLE_ACTIONS.length - 1, Math.floor(random() * IDLE_ACTIONS.length))];
}
