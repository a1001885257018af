import * as THREE from 'three';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { IDLE_ACTIONS } from './behaviour';
import { COATS } from './coats';
import { Desk } from './desk';
import { CatFigure } from './figure';
import { Motion } from './motion';
import { readPreviewSwitches } from './previewSwitches';
import { PROPORTIONS } from './proportions';

/**
 * The pose as numbers: scripted input with fake time drives whole frames and
 * every figure, desk and state value a frame writes is folded into one digest
 * per scene, so a reshuffled pose that changes a single bit shows here.
 */

function fakeElement(): Record<string, unknown> {
  return {
    style: {}, width: 0, height: 0, textContent: '', className: '', children: [],
    classList: { add() {}, remove() {}, toggle() {} },
    appendChild() {}, append() {}, setAttribute() {}, remove() {},
    getContext: () => null,
  };
}

beforeEach(() => {
  vi.stubGlobal('document', { createElement: fakeElement });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** FNV-1a over the bytes of each float64. */
class Digest {
  private h = 0x811c9dc5;
  private readonly buf = new DataView(new ArrayBuffer(8));
  add(x: number | boolean): void {
    this.buf.setFloat64(0, typeof x === 'boolean' ? (x ? 1 : 0) : x);
    for (let i = 0; i < 8; i++) {
      this.h ^= this.buf.getUint8(i);
      this.h = Math.imul(this.h, 0x01000193) >>> 0;
    }
  }
  addAll(xs: ArrayLike<number>): void {
    for (let i = 0; i < xs.length; i++) this.add(xs[i]);
  }
  get hex(): string {
    return this.h.toString(16).padStart(8, '0');
  }
}

function lcg(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function scene(random: () => number, idleActions: boolean, sleepDelay = Infinity) {
  const camera = new THREE.PerspectiveCamera(29, 356 / 228, 0.1, 100);
  camera.position.set(0, 2.4, 6);
  camera.lookAt(0, 1, 0);
  camera.updateMatrixWorld();
  const desk = new Desk(new THREE.Scene());
  const figure = new CatFigure(PROPORTIONS);
  const stage = { host: fakeElement() as unknown as HTMLElement, camera, size: () => ({ w: 356, h: 228 }), setTimer: () => undefined };
  const behaviour = {
    followKeys: true, sleepDelay, idleActions, showKeyLabels: false,
    showMouse: true, showKeyboard: true, reducedMotion: false,
  };
  const m = new Motion(figure, desk, stage, behaviour, readPreviewSwitches('', COATS.length), PROPORTIONS, 0, random);
  return { m, figure, desk };
}

type Scene = ReturnType<typeof scene>;

function fold(d: Digest, { m, figure, desk }: Scene): void {
  const a = m.a;
  for (const v of [a.thump, a.rate, a.turn, a.nod, a.tilt, a.lid, a.loaf, a.curl, a.low, a.tailDown,
    a.gazeX, a.gazeY, a.phase, a.sx, a.fwd, a.fwdGoal, a.bounceAt, a.blinkAt, a.blinkUntil, a.actUntil, a.nextAct]) d.add(v);
  figure.root.updateMatrixWorld(true);
  d.addAll(figure.torso.scale.toArray());
  for (const f of figure.hindFeet) d.addAll(f.group.position.toArray());
  d.addAll(figure.upper.matrix.elements);
  d.addAll(figure.headCarrier.matrix.elements);
  d.addAll(figure.head.position.toArray());
  d.addAll([figure.head.rotation.x, figure.head.rotation.y, figure.head.rotation.z]);
  for (const ear of figure.ears) d.add(ear.group.rotation.z);
  d.add(figure.tailMesh.rotation.z);
  d.addAll(figure.tailMesh.geometry.getAttribute('position').array as ArrayLike<number>);
  for (const eye of figure.eyes) {
    for (const patch of [eye.iris, eye.pupil, eye.lid]) {
      d.add(patch.mesh.visible);
      d.addAll(patch.mesh.position.toArray());
      d.addAll(patch.mesh.scale.toArray());
      d.add(patch.mesh.rotation.z);
    }
    d.add(eye.iris.mesh.material === figure.materials.shut);
  }
  d.add(figure.mouth.mesh.visible);
  d.addAll(figure.mouth.mesh.position.toArray());
  d.addAll(figure.mouth.mesh.scale.toArray());
  d.add(figure.tongue.visible);
  d.add(figure.tongue.position.y);
  d.add(figure.tongue.scale.y);
  for (const side of ['L', 'R'] as const) {
    const paw = m.paws[side];
    d.addAll(paw.pos.toArray());
    d.add(['rest', 'up', 'key', 'mouse', 'lick', 'groom', 'tuck', 'swat'].indexOf(paw.mode));
    const leg = figure.legs[side];
    for (const q of [leg.path.p0, leg.path.p1, leg.path.p2]) d.addAll(q.toArray());
    d.addAll(leg.pawRim.position.toArray());
    d.addAll(leg.pawRim.scale.toArray());
    d.addAll(leg.ball.position.toArray());
    d.addAll(leg.coreMesh.geometry.getAttribute('position').array as ArrayLike<number>);
    d.addAll(leg.rimMesh.geometry.getAttribute('position').array as ArrayLike<number>);
  }
  d.add(desk.board.group.position.y);
  for (const key of desk.board.keys.values()) d.add(key.glow);
}

/** Frames every `step` ms from `from` to `until`, each folded into the digest. */
function frames(d: Digest, s: Scene, from: number, until: number, step: number, at?: (t: number) => void): void {
  for (let t = from; t <= until; t += step) {
    at?.(t);
    const { dt, dtReal } = s.m.begin(t);
    s.m.pose(t, dt, dtReal);
    fold(d, s);
  }
}

const TYPED = ['KeyA', 'KeyJ', 'Space', 'KeyQ', 'KeyP', 'Digit1', 'Enter', 'KeyF'];

function typing(): string {
  const d = new Digest();
  const s = scene(lcg(7), false);
  s.m.a.pointer = { x: 0.4, y: -0.3 };
  frames(d, s, 0, 2400, 16, (t) => {
    if (t % 96 === 0 && t < 1600) s.m.keyDown(TYPED[(t / 96) % TYPED.length], t);
    if (t % 96 === 48) s.m.releaseAll(t);
    if (t === 1200) s.m.tapNow('left', t);
  });
  return d.hex;
}

function mousing(): string {
  const d = new Digest();
  const s = scene(lcg(11), false);
  frames(d, s, 0, 2400, 16, (t) => {
    if (t < 1500 && t % 32 === 0) {
      s.m.mouseMoved(t);
      s.m.a.pointer = { x: Math.sin(t / 300), y: Math.cos(t / 410) };
    }
    if (t === 640) s.m.a.mouseDown = true;
    if (t === 800) s.m.a.mouseDown = false;
    if (t === 960) s.m.mouseWheel(-1, t);
  });
  return d.hex;
}

function idle(index: number): string {
  const d = new Digest();
  const draw = (index + 0.5) / IDLE_ACTIONS.length;
  const s = scene(() => draw, true);
  s.m.a.pointer = { x: -0.2, y: 0.1 };
  frames(d, s, 0, 12_600, 40);
  return d.hex;
}

function pounce(): string {
  const d = new Digest();
  const s = scene(lcg(3), false);
  s.m.behaviour.idleActions = true;
  s.m.a.nextAct = Infinity;
  s.m.a.pointer = { x: 0.5, y: 0 };
  frames(d, s, 0, 8000, 20, (t) => {
    if (t === 6000) {
      s.m.a.act = 'pounce';
      s.m.a.actUntil = t + 1100;
    }
  });
  return d.hex;
}

function sleepAndPet(): string {
  const d = new Digest();
  const s = scene(lcg(5), false, 3000);
  frames(d, s, 0, 6400, 20, (t) => {
    if (t === 5000) s.m.keyDown('KeyK', t);
    if (t === 5100) s.m.keyUp('KeyK', t);
    if (t === 5600) {
      s.m.a.pet = true;
      s.m.a.petSide = 1;
    }
    if (t === 6200) s.m.a.pet = false;
  });
  return d.hex;
}

/** One digest per idle action, in the order of IDLE_ACTIONS. */
const IDLE_DIGESTS = [
  'd03ee55b', '53e8d3dd', '560097dd', '9f1979e8', '09b107fc', '0472e73a', '1add1de9',
  '685dbcd9', '104cc124', '533472fe', '906a2f70', '25fcb2bf', 'b2e393f8', '922e60ad'
];

describe('pose over scripted input', { timeout: 60_000 }, () => {
  it.each<[string, () => string, string]>([
    ['typing with a pointer', typing, '1354c1b4'],
    ['mousing, a click and the wheel', mousing, '603149bd'],
    ['pounce at the pointer', pounce, '6cb26674'],
    ['sleep, waking and petting', sleepAndPet, 'f83f90ea'],
    ...IDLE_ACTIONS.map((name, i) => [`idle ${name} (${i})`, () => idle(i), IDLE_DIGESTS[i]] as [string, () => string, string]),
  ])('%s', (_name, run, digest) => {
    expect(run()).toBe(digest);
  });
});
