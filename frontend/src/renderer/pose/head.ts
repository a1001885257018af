import * as THREE from 'three';
import { KB } from '../keyLayouts';
import { approach, clamp } from '../math';
import type { BodyPose, LeanPose } from './body';
import type { PoseFrame } from './frame';
import type { IdlePose } from './idle';

const tmpV = new THREE.Vector3();

/** Where the head looks, which the eyes follow. */
export interface LookPose {
  /** The last key's place across the board, -1–1, while looking at it. */
  look: number;
  /** Whether the head follows the pointer while mousing. */
  following: boolean;
  /** The pointer's offset from the head on screen while following. */
  pdx: number;
  pdy: number;
  ptr: { x: number; y: number } | null;
}

/** The head turns, nods and tilts toward what holds the cat's attention; the ears flick. */
export function poseHead(f: PoseFrame, idle: IdlePose, body: BodyPose, chest: LeanPose): LookPose {
  const { a, p, now, dt, asleep, typing, looking, happy, mousing, deskDir } = f;
  const { act, left, grooming, curling, loafing, licking, stretching, crouching, yawn } = idle;
  const { breath, bounce } = body;
  const { lean, fwd, ky } = chest;
  const board = f.desk.board;
  const halfBoard = (board.layout.units * KB.unit) / 2;
  const look = looking ? clamp(a.lastGazeOffset / halfBoard, -1, 1) : 0;
  const following = mousing && a.pointer !== null;
  let pdx = 0;
  let pdy = 0;
  if (following && a.pointer) {
    f.figure.head.getWorldPosition(tmpV).project(f.stage.camera);
    pdx = a.pointer.x - tmpV.x;
    pdy = a.pointer.y + tmpV.y;
  }
  const ptr = a.pointer;
  const yawT = asleep ? 0
    : following ? clamp(0.5 * pdx, -0.4, 0.4)
    : mousing ? -0.36 * deskDir
    : looking ? 0.3 * look
    : grooming ? 0.48 + 0.05 * Math.sin(now / 180)
    : curling ? -0.14
    : loafing ? 0.1
    : act === 'lookL' ? -0.45
    : act === 'lookR' ? 0.45
    : ptr && !typing ? 0.22 * clamp(ptr.x, -1, 1)
    : 0;
  const pitchT = asleep ? 0.5
    : act === 'yawn' ? -0.3 * yawn
    : crouching ? 0.16
    : happy ? -0.12
    : grooming ? 0.3 + 0.08 * Math.sin(now / 150)
    : curling ? 0.2
    : loafing ? 0.1
    : licking ? 0.34 + 0.09 * Math.sin(now / 140)
    : stretching ? -0.18
    : looking ? 0.3
    : following ? clamp(0.5 * pdy, -0.28, 0.4)
    : mousing ? 0.22
    : ptr && !typing ? clamp(0.2 * ptr.y, -0.16, 0.2)
    : 0;
  const rollT = asleep ? 0.16
    : grooming ? -0.28
    : curling ? 0.1
    : licking ? -0.12
    : act === 'tilt' ? 0.2
    : happy ? 0.1 * (a.petSide || -1) + 0.06 * Math.sin(now / 330)
    : 0;
  a.turn = approach(a.turn, yawT, 7, dt);
  a.nod = approach(a.nod, pitchT, 6, dt);
  a.tilt = approach(a.tilt, rollT, 5, dt);
  const wk = (now - a.wokeAt) / 750;
  const shake = wk > 0.15 && wk < 1 ? 0.16 * (1 - wk) * Math.sin(26 * wk) : 0;
  const head = f.figure.head;
  head.rotation.set(a.nod + 0.05 * a.thump, a.turn + shake, a.tilt);
  const py =
    (2.3 * p.bodyH + p.neck) * (1 - 0.32 * a.loaf - 0.22 * a.curl - 0.16 * a.low) +
    0.018 * breath + 0.09 * bounce - 0.02 * a.thump - (asleep ? 0.14 : 0);
  head.position.set(grooming ? 0.04 : curling ? -0.05 : 0, py, 0.1 - 0.5 * fwd + 0.22 * a.loaf + 0.3 * a.curl);
  // The carrier cancels the chest's slant about the head's height: the head moves, unsheared.
  f.figure.headCarrier.matrix.set(1, -lean / ky, 0, lean * py, 0, 1 / ky, 0, 0, 0, -fwd / ky, 1, fwd * py, 0, 0, 0, 1);
  f.figure.headCarrier.matrixWorldNeedsUpdate = true;
  const flick = act === 'ear' ? 0.28 * Math.sin((2 * Math.PI * left) / 420) : 0;
  f.figure.ears[0].group.rotation.z = 0.24 + flick;
  f.figure.ears[1].group.rotation.z = -0.24 - 0.5 * flick;
  return { look, following, pdx, pdy, ptr };
}

/** The mouth opens with the yawn. */
export function poseMouth(f: PoseFrame, idle: IdlePose): void {
  const { yawn } = idle;
  const mouth = f.figure.mouth;
  mouth.mesh.visible = yawn > 0.04;
  if (mouth.mesh.visible) mouth.place(0, -0.29 - 0.05 * yawn, 0.03 + 0.085 * yawn, 0.01 + 0.14 * yawn, 0, 0.012);
}
