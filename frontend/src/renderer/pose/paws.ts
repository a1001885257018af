import * as THREE from 'three';
import { approach, clamp, lerp, smoothstep } from '../math';
import type { Paw } from '../motion';
import { sideSign } from '../paws';
import { STRIKE, strikePosition } from '../strike';
import type { BodyPose, LeanPose } from './body';
import type { PoseFrame } from './frame';
import type { IdlePose } from './idle';

const tmpW = new THREE.Vector3();

/** Paws and legs: each paw strikes, holds or goes where the cat's action wants it; the legs follow; the tongue licks. */
export function posePaws(f: PoseFrame, idle: IdlePose, body: BodyPose, chest: LeanPose): void {
  const { now } = f;
  const { licking, grooming } = idle;
  const shoulderLift = { lean: chest.lean, fwd: chest.fwd, squat: body.squat, breath: body.breath, bounce: body.bounce };
  for (const paw of [f.paws.L, f.paws.R]) {
    movePaw(f, paw, idle);
    drawLeg(f, paw, shoulderLift);
  }
  const pr = f.paws.R;
  const tongueOn = (licking && pr.mode === 'lick') || (grooming && pr.mode === 'groom');
  f.figure.tongue.visible = tongueOn;
  if (tongueOn) {
    const k = licking ? Math.sin(now / 140) : Math.sin(now / 170);
    f.figure.tongue.position.y = -0.38 - 0.05 * k;
    f.figure.tongue.scale.y = 0.085 + 0.03 * k;
  }
}

function movePaw(f: PoseFrame, paw: Paw, idle: IdlePose): void {
  const { a, p, now, dt } = f;
  if (!paw.landed) {
    const elapsed = now - paw.tapAt;
    if (elapsed < STRIKE) {
      const at = strikePosition(paw.from, paw.to, elapsed);
      paw.pos.set(at.x, at.y, at.z);
      return;
    }
    f.land(paw, now);
  }
  const s = sideSign(paw.side);
  let goal: { x: number; y: number; z: number } | null = null;
  let rate = 9;
  // Rules after the first wait until the paw has rested on its key for a moment.
  const settled = now - (paw.tapAt + STRIKE) >= 110;
  const rest = f.anchors.rest[paw.side];
  if (paw.held) {
    goal = { x: paw.to.x, y: paw.to.y - 0.04, z: paw.to.z };
    rate = 30;
  } else if (!settled) {
    goal = null;
  } else if (paw.side === f.mousePaw && f.inHand) {
    paw.mode = 'mouse';
    const m = f.desk.mouse.position;
    goal = { x: m.x, y: a.mouseDown ? 0.25 : 0.3, z: m.z + 0.02 };
    rate = 16;
  } else if (idle.licking && paw.side === 'R') {
    paw.mode = 'lick';
    f.figure.head.getWorldPosition(tmpW);
    goal = { x: tmpW.x + 0.06, y: tmpW.y - 0.5 * p.headSize - 0.06 * Math.sin(now / 140), z: tmpW.z + 0.66 * p.headSize };
    rate = 12;
  } else if (idle.grooming && paw.side === 'R') {
    paw.mode = 'groom';
    goal = { x: 0.48 * p.bodyW, y: 1.38 * p.bodyH + 0.035 * Math.sin(now / 170), z: 0.68 };
    rate = 10;
  } else if (a.loaf > 0.03 || a.curl > 0.03) {
    paw.mode = 'tuck';
    goal = { x: s * 0.1, y: 0.18, z: 0.48 + 0.08 * a.curl };
    rate = 8;
  } else if (idle.swatting && paw.side === (a.pointer && a.pointer.x > 0 ? 'R' : 'L')) {
    paw.mode = 'swat';
    goal = { x: s * 0.62, y: 1.25, z: 1.05 };
    rate = 26;
  } else if (idle.stretching) {
    paw.mode = 'rest';
    goal = { x: rest.x, y: rest.y, z: rest.z + 0.85 };
    rate = 8;
  } else if (f.hovering) {
    paw.mode = 'up';
    const up = f.anchors.up[paw.side];
    goal = { x: up.x, y: up.y + 0.004 * Math.sin(now / 240 + (paw.side === 'L' ? 0 : 1.8)), z: up.z + 0.6 * a.fwd };
    rate = 20;
  } else {
    paw.mode = 'rest';
    goal = rest;
  }
  if (goal) {
    paw.pos.set(approach(paw.pos.x, goal.x, rate, dt), approach(paw.pos.y, goal.y, rate, dt), approach(paw.pos.z, goal.z, rate, dt));
  }
}

function drawLeg(f: PoseFrame, paw: Paw, b: { lean: number; fwd: number; squat: number; breath: number; bounce: number }): void {
  const p = f.p;
  const figure = f.figure;
  const leg = figure.legs[paw.side];
  const sh0 = f.anchors.shoulder[paw.side];
  const s = sideSign(paw.side);
  const sh = leg.path.p0.set(
    sh0.x + b.lean * sh0.y,
    sh0.y * (1 - 0.35 * b.fwd * b.fwd) * b.squat + 0.02 * b.breath + 0.06 * b.bounce,
    sh0.z + b.fwd * sh0.y,
  );
  leg.paw.position.copy(paw.pos);
  const tip = leg.path.p2.set(paw.pos.x, paw.pos.y + 0.05 * p.footSize, paw.pos.z - 0.1 * p.footSize);
  const dx = tip.x - sh.x;
  const dz = tip.z - sh.z;
  const drop = sh.y - tip.y;
  const slack = clamp(1 - drop / 1.25, 0, 1);
  const far = Math.sqrt(dx * dx + dz * dz);
  const ctrl = leg.path.p1.set(
    sh.x + 0.5 * dx + s * (0.1 * slack + 0.04 * far),
    tip.y + drop * (0.5 - 0.35 * slack) + 0.16 * far,
    sh.z + 0.5 * dz + 0.08 + 0.45 * slack + 0.1 * far,
  );
  const out = smoothstep(0.6, 1.0, far);
  const lifted = smoothstep(0.25, 0.7, paw.pos.y);
  const m = Math.max(out, lifted);
  // Standing on the desk the leg bows forward just enough to sit in front of the chest.
  ctrl.z = lerp(Math.max(ctrl.z, tip.z + 0.32), ctrl.z, m);
  const rimW = lerp(0.03, 0.013, m);
  leg.pawRim.position.set(0, -0.012 - 0.024 * lifted, 0.022 * (1 - lifted));
  leg.pawRim.scale.set(0.216 - 0.01 * lifted, 0.118, 0.325 - 0.01 * lifted);
  leg.core.update(leg.path, (t) => figure.legRadius(t));
  leg.rim.update(leg.path, (t) => figure.legRadius(t) + rimW * smoothstep(0.3, 0.6, t));
  leg.ball.position.copy(sh);
}
