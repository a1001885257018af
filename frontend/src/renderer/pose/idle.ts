import { CALM_AFTER_MS, actionDuration, pickIdleAction } from '../behaviour';
import { clamp, uniform } from '../math';
import type { PoseFrame } from './frame';

/** The idle action this frame and what the other parts read of it. */
export interface IdlePose {
  act: string | null;
  /** ms left of the action. */
  left: number;
  licking: boolean;
  grooming: boolean;
  loafing: boolean;
  curling: boolean;
  stretching: boolean;
  pouncing: boolean;
  crouching: boolean;
  swatting: boolean;
  /** How wide the yawn is, 0–1. */
  yawn: number;
}

/** Ends the running idle action or starts the next while the cat is left alone. */
export function poseIdle(f: PoseFrame): IdlePose {
  const { a, b, now, typing, asleep, happy, mousing } = f;
  const calm =
    (b.idleActions || !!f.sw.pose) && !typing && !asleep && !happy && !mousing && now - a.lastInput > CALM_AFTER_MS;
  if (a.act && (now >= a.actUntil || !calm)) a.act = null;
  if (!a.act && calm && b.idleActions && !b.reducedMotion && now >= a.nextAct) {
    a.act = pickIdleAction(f.random);
    a.actUntil = now + actionDuration(a.act);
    a.nextAct = now + uniform(7000, 15000, f.random);
  }
  const act = a.act;
  const left = a.actUntil - now;
  const licking = act === 'lick';
  const grooming = act === 'groom';
  const loafing = act === 'loaf';
  const curling = act === 'curl';
  const stretching = act === 'stretch';
  const pouncing = act === 'pounce';
  const crouching = pouncing && left > 520;
  const swatting = pouncing && left <= 520 && left > 120;
  if (pouncing && left <= 520) {
    if (!f.memory.pounceHopped) a.bounceAt = now;
    f.memory.pounceHopped = true;
  } else {
    f.memory.pounceHopped = false;
  }
  const yawn = act === 'yawn' ? Math.pow(Math.sin(Math.PI * clamp(1 - left / 1900, 0, 1)), 0.7) : 0;
  return { act, left, licking, grooming, loafing, curling, stretching, pouncing, crouching, swatting, yawn };
}
