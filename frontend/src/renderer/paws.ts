/**
 * Which paw strikes which key, and where a struck key (or a key the board
 * lacks) is hit. Paw L is the picture's left paw, R the right one; the board
 * faces the cat, so the owner's left-hand keys are struck by paw R.
 */
import { KB, KEY_TOP, type LayoutSpec, keyPlace } from './keyLayouts';
import type { Vec3 } from './strike';

export type PawSide = 'L' | 'R';

export const LEFT_HAND: ReadonlySet<string> = new Set([
  'Escape', 'F1', 'F2', 'F3', 'F4', 'F5',
  'Backquote', 'Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5',
  'Tab', 'KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyT',
  'CapsLock', 'KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG',
  'ShiftLeft', 'KeyZ', 'KeyX', 'KeyC', 'KeyV', 'KeyB',
  'ControlLeft', 'AltLeft', 'MetaLeft',
]);

/** Space pressed this soon after mouse activity goes to the paw that is not on the mouse. */
export const SPACE_NEAR_MOUSE_MS = 1600;

export function sideSign(side: PawSide): -1 | 1 {
  return side === 'L' ? -1 : 1;
}

export function otherPaw(side: PawSide): PawSide {
  return side === 'L' ? 'R' : 'L';
}

/** The mouse is worked by paw L, or by paw R on a left-handed desk. */
export function mousePawFor(deskDir: 1 | -1): PawSide {
  return deskDir === 1 ? 'L' : 'R';
}

export function pawForKey(code: string, now: number, lastMouse: number, mousePaw: PawSide): PawSide {
  if (code === 'Space' && now - lastMouse <= SPACE_NEAR_MOUSE_MS) return otherPaw(mousePaw);
  return LEFT_HAND.has(code) ? 'R' : 'L';
}

/** "Left" (the owner's left hand) taps with paw R, anything else with paw L. */
export function pawForHand(hand: string): PawSide {
  return hand === 'Left' ? 'R' : 'L';
}

export interface StrikeAim {
  target: Vec3;
  /** The struck key's code, or null when the board has no such key. */
  keyCode: string | null;
  /** Horizontal offset of the struck point from the keyboard's centre (for the gaze). */
  gazeOffset: number;
}

/** Fixed spot struck for a code the active board lacks. */
export const MISSING_KEY_X = 0.8;
export const MISSING_KEY_Z = KB.z0 + 0.55;

/**
 * Aim of a strike on the given board, on a desk whose base centre has moved
 * to `baseX` (negated on a left-handed desk).
 */
export function aimForKey(code: string, side: PawSide, layout: LayoutSpec, baseX: number): StrikeAim {
  const s = sideSign(side);
  const spec = layout.keys.find((k) => k.code === code);
  if (!spec) {
    const x = s * MISSING_KEY_X;
    return { target: { x, y: KEY_TOP + 0.09, z: MISSING_KEY_Z }, keyCode: null, gazeOffset: x - baseX };
  }
  const place = keyPlace(layout, spec);
  // Each paw hits its own end of the space bar.
  const x = baseX + place.ox + (code === 'Space' ? 0.3 * s : 0);
  return { target: { x, y: KEY_TOP + 0.09, z: place.z }, keyCode: code, gazeOffset: place.ox };
}
