/**
 * What every part of a frame's pose shares: the time, the cat's state this
 * frame, its record of animation state and the parts of the figure and desk
 * the pose writes. Built once per frame by `Motion.pose`.
 */
import type { Desk } from '../desk';
import type { CatFigure } from '../figure';
import type { Behaviour, AnimState, Paw, Stage } from '../motion';
import type { PawSide } from '../paws';
import type { PreviewSwitches } from '../previewSwitches';
import type { Proportions, eyeGeometry, pawAnchors } from '../proportions';

/** What the pose keeps from one frame to the next beside the animation state. */
export interface PoseMemory {
  /** The tail's shape as last built, rebuilt only when it moves. */
  tailShape: { down: number; wag: number };
  /** Whether the running pounce has hopped yet. */
  pounceHopped: boolean;
}

export interface PoseFrame {
  now: number;
  dt: number;
  /** The frame's time step before the 50 ms cap (the eyelids follow real time). */
  dtReal: number;

  asleep: boolean;
  typing: boolean;
  hovering: boolean;
  looking: boolean;
  happy: boolean;
  mousing: boolean;
  inHand: boolean;
  deskDir: number;

  a: AnimState;
  p: Proportions;
  b: Behaviour;
  sw: PreviewSwitches;
  figure: CatFigure;
  desk: Desk;
  stage: Stage;
  paws: Record<PawSide, Paw>;
  anchors: ReturnType<typeof pawAnchors>;
  eye: ReturnType<typeof eyeGeometry>;
  memory: PoseMemory;
  random: () => number;
  mousePaw: PawSide;
  /** Lands a paw whose strike has run its course. */
  land(paw: Paw, now: number): void;
}
