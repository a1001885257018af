import { approach, clamp } from '../math';
import type { PoseFrame } from './frame';
import type { IdlePose } from './idle';

/** What the body's breath, hop and squat leave for the head and the legs. */
export interface BodyPose {
  breath: number;
  bounce: number;
  squat: number;
}

/** What the chest's lean leaves for the head and the legs. */
export interface LeanPose {
  lean: number;
  fwd: number;
  ky: number;
}

/** The torso breathes, hops, loafs, curls and lowers; the hind feet follow. */
export function poseBody(f: PoseFrame, idle: IdlePose): BodyPose {
  const { a, p, now, dt, asleep } = f;
  a.phase += dt * (asleep ? 0.9 : 1.7 + Math.min(1.4, 0.14 * a.rate));
  const breath = f.b.reducedMotion ? 0 : Math.sin(a.phase);
  const e = (now - a.bounceAt) / 420;
  const bounce = e < 1 && e > -1 ? Math.sin(Math.PI * e) : 0;
  const engaged = f.typing || f.mousing || f.happy;
  a.loaf = approach(a.loaf, idle.loafing ? 1 : 0, engaged ? 8 : 4, dt);
  a.curl = approach(a.curl, idle.curling ? 1 : 0, engaged ? 8 : 3.5, dt);
  a.low = approach(a.low, idle.stretching ? 1 : idle.crouching ? 0.55 : 0, idle.crouching ? 9 : 5, dt);
  const squat = 1 - 0.3 * a.loaf - 0.2 * a.curl - 0.16 * a.low;
  f.figure.torso.scale.set(
    p.bodyW * (1 + 0.1 * a.loaf + 0.18 * a.curl + breath * (0.012 + 0.012 * a.loaf) - 0.03 * bounce),
    p.bodyH * squat * (1 + 0.012 * breath + 0.05 * bounce - 0.012 * a.thump),
    1 + 0.08 * a.loaf + 0.16 * a.curl + 0.02 * breath,
  );
  f.figure.hindFeet.forEach((foot, i) => {
    const s = i === 0 ? -1 : 1;
    foot.group.position.set(s * 0.6 * p.bodyW * (1 - 0.12 * a.loaf - 0.28 * a.curl), 0.1, 0.25 - 0.22 * a.loaf - 0.12 * a.curl);
  });
  return { breath, bounce, squat };
}

/** Lean: forward toward far rows, sideways toward the reaching paws and the mouse. */
export function poseLean(f: PoseFrame, idle: IdlePose): LeanPose {
  const { a, now, dt } = f;
  let farZ = -Infinity;
  for (const paw of Object.values(f.paws)) {
    if (paw.held || now - paw.tapAt < 260) farZ = Math.max(farZ, paw.to.z);
  }
  if (farZ > -Infinity) a.fwdGoal = clamp(0.14 + (farZ - 0.92) * 0.32, 0.14, 0.42);
  a.fwd = approach(a.fwd, f.asleep ? 0 : f.mousing ? 0.2 : f.hovering ? a.fwdGoal : 0, 7, dt);
  let reach = 0;
  for (const paw of Object.values(f.paws)) {
    if (paw.pos.z > 0.86) reach += paw.pos.x - f.anchors.rest[paw.side].x;
  }
  a.sx = approach(a.sx, clamp(0.13 * reach, -0.2, 0.2) - f.deskDir * a.mouseLean * 0.24, 9, dt);
  const lean = a.sx + 0.012 * a.thump * a.thumpSide + (idle.crouching ? 0.02 * Math.sin(now / 55) : 0);
  const fwd = a.fwd;
  const ky = 1 - 0.35 * fwd * fwd;
  // A shear, not a rotation: the chest leans while its base stays on the desk.
  f.figure.upper.matrix.set(1, lean, 0, 0, 0, ky, 0, 0, 0, fwd, 1, 0, 0, 0, 0, 1);
  f.figure.upper.matrixWorldNeedsUpdate = true;
  return { lean, fwd, ky };
}
