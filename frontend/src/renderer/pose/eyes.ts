import { approach, clamp, lerp, smoothstep, uniform } from '../math';
import type { PoseFrame } from './frame';
import type { LookPose } from './head';
import type { IdlePose } from './idle';

/** The eyes blink, close while the cat rests or is happy, and gaze where the head looks. */
export function poseEyes(f: PoseFrame, idle: IdlePose, view: LookPose): void {
  const { a, now, dt, asleep, happy, looking, mousing, deskDir } = f;
  const { grooming, curling, loafing, licking, stretching, pouncing, yawn } = idle;
  const { look, following, pdx, pdy, ptr } = view;
  const shutSwitch = f.sw.eyes === 'shut';
  if (!shutSwitch && now > a.blinkAt) {
    a.blinkUntil = now + 130;
    a.blinkAt = now + uniform(2600, 5600, f.random);
  }
  const blinking = now < a.blinkUntil;
  const lidT = shutSwitch || asleep || blinking || happy || grooming ? 1
    : curling ? 0.32
    : loafing ? 0.22
    : licking || stretching || yawn > 0.25 ? 1
    : 0;
  a.lid = approach(a.lid, lidT, lidT > a.lid ? 34 : 16, f.dtReal);
  const gxT = following ? clamp(2.2 * pdx, -1, 1)
    : mousing ? -0.8 * deskDir
    : looking ? 0.5 * look
    : ptr ? clamp(1.2 * ptr.x, -1, 1)
    : 0;
  const gyT = following ? clamp(2.2 * pdy, -1, 1)
    : looking || mousing ? 1
    : ptr ? clamp(1.3 * ptr.y, -1, 1)
    : 0;
  a.gazeX = approach(a.gazeX, gxT, 9, dt);
  a.gazeY = approach(a.gazeY, gyT, 9, dt);
  placeEyes(f, looking ? 1.25 : pouncing ? 1.9 : 1);
}

/** Irises, pupils and lids for the lid closure and gaze in the animation state. */
function placeEyes(f: PoseFrame, widthFactor: number): void {
  const a = f.a;
  const figure = f.figure;
  const { x: ex, y: eyeY, er, iry, tilt } = f.eye;
  const c = a.lid;
  const shut = c > 0.7;
  const h = iry * lerp(1, 0.3, smoothstep(0, 0.8, c));
  const cy = eyeY + (0.7 * h - iry) * smoothstep(0.35, 0.7, c);
  figure.eyes.forEach((eye, i) => {
    const s = i === 0 ? -1 : 1;
    const x = s * ex;
    eye.iris.mesh.material = shut ? figure.materials.shut : eye.colour;
    eye.iris.place(x, cy, shut ? 0.92 * er : er, h, s * tilt, 0.008);
    eye.pupil.mesh.visible = c < 0.45;
    if (eye.pupil.mesh.visible) {
      const prx = 0.3 * er * widthFactor;
      const maxDx = Math.max(0, 0.9 * er - prx);
      const dx = clamp(0.42 * er * a.gazeX, -maxDx, maxDx);
      const room = h * Math.sqrt(Math.max(0, 1 - ((Math.abs(dx) + 0.7 * prx) / er) ** 2));
      const pry = Math.min(0.62 * er, 0.68 * room);
      const maxDy = Math.max(0, room - pry);
      const dy = clamp(-0.34 * iry * a.gazeY, -maxDy, maxDy);
      eye.pupil.place(x + dx, cy + dy, prx, pry, (s * tilt) / 2, 0.013);
    }
    eye.lid.mesh.visible = shut;
    if (shut) eye.lid.place(x, cy + 0.6 * h, 1.08 * er, h, s * tilt, 0.018);
  });
}
