/**
 * How the figure moves: presses and releases become paw strikes, the desk
 * mouse follows the mouse paw, the body breathes and leans, the head turns
 * and looks, the eyes blink, idle actions play when the cat is left alone,
 * it falls asleep, wakes and can be petted. One `frame` call advances it all.
 */
import * as THREE from 'three';
import {
  HOVER_MS, IN_HAND_MS, LOOK_MS, MOUSING_MS, TYPING_MS,
  catState, type CatState,
} from './behaviour';
import type { Desk, DeskKey } from './desk';
import type { CatFigure } from './figure';
import { KB, KEY_TOP } from './keyLayouts';
import { isBusy } from './pacing';
import { NEVER, approach, clamp, uniform } from './math';
import { type PawSide, aimForKey, mousePawFor, pawForHand, pawForKey, sideSign } from './paws';
import type { PreviewSwitches } from './previewSwitches';
import { type Proportions, eyeGeometry, pawAnchors } from './proportions';
import { STRIKE, strikePosition } from './strike';
import { poseSleepMarker } from './sleepMarker';
import { poseBody, poseLean } from './pose/body';
import { poseBoard } from './pose/board';
import { poseEyes } from './pose/eyes';
import type { PoseFrame, PoseMemory } from './pose/frame';
import { poseHead, poseMouth } from './pose/head';
import { poseIdle } from './pose/idle';
import { posePaws } from './pose/paws';
import { poseTail } from './pose/tail';

export type PawMode = 'rest' | 'up' | 'key' | 'mouse' | 'lick' | 'groom' | 'tuck' | 'swat';

export interface Paw {
  side: PawSide;
  pos: THREE.Vector3;
  from: THREE.Vector3;
  to: THREE.Vector3;
  tapAt: number;
  landed: boolean;
  landedAt: number;
  /** The key that lights up on landing, or null. */
  pending: DeskKey | null;
  /** 1 while a held key belongs to this paw. */
  held: number;
  mode: PawMode;
}

export interface Chip {
  code: string;
  el: HTMLElement;
  /** World x and z of the key it floats over. */
  x: number;
  z: number;
  shownAt: number;
  /** When its fade-out started, or null while not fading. */
  fadeAt: number | null;
}

/** The renderer's record of animation state. */
export interface AnimState {
  last: number;
  lastKey: number;
  lastMouse: number;
  lastInput: number;
  sleepAt: number;
  down: Map<string, PawSide>;
  thump: number;
  thumpSide: number;
  jolt: number;
  rate: number;
  turn: number;
  nod: number;
  tilt: number;
  lid: number;
  blinkAt: number;
  blinkUntil: number;
  happyUntil: number;
  bounceAt: number;
  act: string | null;
  actUntil: number;
  nextAct: number;
  loaf: number;
  curl: number;
  low: number;
  tailDown: number;
  gazeX: number;
  gazeY: number;
  pointer: { x: number; y: number } | null;
  phase: number;
  lastGazeOffset: number;
  mouseDown: boolean;
  wigX: number;
  wigZ: number;
  mouseLean: number;
  sx: number;
  fwd: number;
  fwdGoal: number;
  wheelAt: number;
  wheelDir: number;
  chips: Chip[];
  pet: boolean;
  petSide: number;
  wokeAt: number;
}

export interface Behaviour {
  followKeys: boolean;
  /** ms without input before sleep; Infinity never sleeps. */
  sleepDelay: number;
  idleActions: boolean;
  showKeyLabels: boolean;
  showMouse: boolean;
  showKeyboard: boolean;
  reducedMotion: boolean;
}

export interface FrameResult {
  busy: boolean;
  asleep: boolean;
}

/** What the motion needs from its surroundings. */
export interface Stage {
  host: HTMLElement;
  camera: THREE.PerspectiveCamera;
  /** Host size in CSS pixels. */
  size(): { w: number; h: number };
  setTimer(fn: () => void, ms: number): void;
}

const tmpV = new THREE.Vector3();
const WHITE_MOUSE = new THREE.Color('#fbfbf3');
const SEAM = new THREE.Color('#1c1d1a');

export class Motion {
  readonly a: AnimState;
  readonly paws: Record<PawSide, Paw>;
  private readonly anchors;
  private readonly eye;
  private readonly poseMemory: PoseMemory = { tailShape: { down: -1, wag: 0 }, pounceHopped: false };
  private readonly zzz: HTMLElement;
  /** When the sleep marker last appeared (its float counts from there). */
  private zzzSince: number | null = null;
  /** The sleep marker's place and display as last written. */
  private zzzAt = { left: '', top: '', display: 'none' };
  private lastSize = { w: 0, h: 0 };
  /** Rises to the busy frame rate when something wakes the cat. */
  onWake: () => void = () => {};

  constructor(
    private readonly figure: CatFigure,
    private readonly desk: Desk,
    private readonly stage: Stage,
    readonly behaviour: Behaviour,
    private readonly sw: PreviewSwitches,
    private readonly p: Proportions,
    now: number,
    private readonly random: () => number = Math.random,
  ) {
    this.anchors = pawAnchors(p);
    this.eye = eyeGeometry(p);
    this.a = {
      last: now, lastKey: NEVER, lastMouse: NEVER, lastInput: now, sleepAt: 0, down: new Map(),
      thump: 0, thumpSide: 0, jolt: NEVER, rate: 0, turn: 0, nod: 0, tilt: 0, lid: 0,
      blinkAt: now + 2500, blinkUntil: NEVER, happyUntil: NEVER, bounceAt: NEVER,
      act: null, actUntil: NEVER, nextAct: now + 6000, loaf: 0, curl: 0, low: 0, tailDown: 0,
      gazeX: 0, gazeY: 0, pointer: null, phase: 0, lastGazeOffset: 0, mouseDown: false,
      wigX: 0, wigZ: 0, mouseLean: 0, sx: 0, fwd: 0, fwdGoal: 0.14, wheelAt: NEVER, wheelDir: 1,
      chips: [], pet: false, petSide: 0, wokeAt: NEVER,
    };
    const paw = (side: PawSide): Paw => {
      const r = this.anchors.rest[side];
      return {
        side, pos: new THREE.Vector3(r.x, r.y, r.z), from: new THREE.Vector3(r.x, r.y, r.z), to: new THREE.Vector3(r.x, r.y, r.z),
        tapAt: NEVER, landed: true, landedAt: NEVER, pending: null, held: 0, mode: 'rest',
      };
    };
    this.paws = { L: paw('L'), R: paw('R') };

    this.zzz = document.createElement('div');
    this.zzz.className = 'zzz';
    for (let i = 0; i < 3; i++) {
      const s = document.createElement('span');
      s.textContent = 'Z';
      this.zzz.appendChild(s);
    }
    this.zzz.style.display = 'none';
    stage.host.appendChild(this.zzz);
  }

  get sleepMarker(): HTMLElement {
    return this.zzz;
  }

  // ---- Queries -------------------------------------------------------------

  asleep(now: number): boolean {
    return this.a.sleepAt > 0 && now >= this.a.sleepAt;
  }

  happy(now: number): boolean {
    return this.sw.eyes === 'happy' || this.a.pet || now < this.a.happyUntil;
  }

  state(now: number): CatState {
    return catState({
      now,
      asleep: this.asleep(now),
      petHeld: this.a.pet || this.sw.eyes === 'happy',
      happyUntil: this.a.happyUntil,
      lastKey: this.a.lastKey,
      lastMouse: this.a.lastMouse,
      showMouse: this.behaviour.showMouse,
    });
  }

  private mousePaw(): PawSide {
    return mousePawFor(this.desk.deskDir);
  }

  private mouseInHand(now: number): boolean {
    return this.behaviour.showMouse && !this.asleep(now) && now - this.a.lastMouse < IN_HAND_MS;
  }

  private mousing(now: number): boolean {
    const a = this.a;
    return this.behaviour.showMouse && !this.asleep(now) && now - a.lastMouse < MOUSING_MS && a.lastMouse > a.lastKey;
  }

  // ---- Input ---------------------------------------------------------------

  /** Wakes the cat (from sleep with a blink, a head shake and a hop) and marks input now. */
  wake(now: number): void {
    const a = this.a;
    if (a.sleepAt) {
      a.sleepAt = 0;
      a.blinkUntil = now + 320;
      a.blinkAt = now + 620;
      a.wokeAt = now;
      a.bounceAt = now + 150;
    }
    a.lastInput = now;
    a.act = null;
    a.nextAct = now + uniform(6000, 11000, this.random);
    this.onWake();
  }

  /** Input the cat did not see itself: its last input is at the latest `idleMs` before now. */
  noteIdle(idleMs: number, now: number): void {
    this.a.lastInput = Math.min(this.a.lastInput, now - idleMs);
  }

  fallAsleep(now: number): void {
    this.a.sleepAt = now;
  }

  keyDown(code: string, now: number): void {
    const a = this.a;
    if (a.down.has(code)) return;
    this.wake(now);
    const side = pawForKey(code, now, a.lastMouse, this.mousePaw());
    const aim = aimForKey(code, side, this.desk.board.layout, this.desk.baseX);
    a.lastGazeOffset = aim.gazeOffset;
    a.down.set(code, side);
    const key = aim.keyCode ? this.desk.board.keys.get(aim.keyCode) ?? null : null;
    this.strike(this.paws[side], aim.target, key, now);
    this.paws[side].held = 1;
  }

  keyUp(code: string, now: number): void {
    const a = this.a;
    const side = a.down.get(code);
    if (side === undefined) return;
    a.down.delete(code);
    const key = this.desk.board.keys.get(code);
    if (key) key.down = false;
    if (![...a.down.values()].includes(side)) this.paws[side].held = 0;
    const chip = a.chips.find((c) => c.code === code && c.fadeAt === null);
    if (chip) chip.fadeAt = now;
  }

  releaseAll(now: number): void {
    for (const code of [...this.a.down.keys()]) this.keyUp(code, now);
  }

  /** A keystroke without a key to show: the paw taps its own side of the board. */
  tapNow(hand: string, now: number): void {
    const side = pawForHand(hand);
    this.wake(now);
    const s = sideSign(side);
    const target = new THREE.Vector3(s * uniform(0.45, 1.0, this.random), KEY_TOP + 0.09, KB.z0 + uniform(0.35, 0.7, this.random));
    this.strike(this.paws[side], target, null, now);
  }

  strike(paw: Paw, target: THREE.Vector3 | { x: number; y: number; z: number }, key: DeskKey | null, now: number): void {
    if (!paw.landed) {
      // The strike in flight lands now (its key lights at once), but the paw
      // stays where it is: the new strike starts from there, mid-air.
      const at = strikePosition(paw.from, paw.to, Math.min(STRIKE, now - paw.tapAt));
      this.land(paw, now);
      paw.pos.set(at.x, at.y, at.z);
    }
    const raised = paw.mode === 'up';
    if (raised) {
      const up = this.anchors.up[paw.side];
      paw.from.set(up.x, up.y, up.z);
    } else {
      paw.from.copy(paw.pos);
    }
    paw.to.set(target.x, target.y, target.z);
    // A raised paw skips the lift.
    paw.tapAt = raised ? now - 30 : now;
    paw.landed = false;
    paw.pending = key;
    paw.mode = 'key';
    this.a.lastKey = now;
    this.a.rate = Math.min(12, this.a.rate + 1);
  }

  private land(paw: Paw, now: number): void {
    const a = this.a;
    paw.landed = true;
    paw.landedAt = now;
    paw.pos.copy(strikePosition(paw.from, paw.to, STRIKE) as THREE.Vector3);
    a.thump = 1;
    a.thumpSide = sideSign(paw.side);
    a.jolt = now;
    const key = paw.pending;
    paw.pending = null;
    if (!key) return;
    key.glow = 1;
    const held = a.down.has(key.code);
    key.down = held;
    if (this.behaviour.showKeyLabels) {
      const chip = this.showChip(key, now);
      if (!held) this.stage.setTimer(() => { if (chip.fadeAt === null) chip.fadeAt = performance.now(); }, 160);
    }
  }

  private showChip(key: DeskKey, now: number): Chip {
    const el = document.createElement('div');
    el.className = 'chip';
    el.textContent = key.label;
    el.style.opacity = '0';
    this.stage.host.appendChild(el);
    const chip: Chip = { code: key.code, el, x: this.desk.keyX(key), z: key.z, shownAt: now, fadeAt: null };
    this.a.chips.push(chip);
    return chip;
  }

  removeChips(): void {
    for (const c of this.a.chips) c.el.remove();
    this.a.chips = [];
  }

  setMouseActive(now: number): void {
    this.wake(now);
    this.a.lastMouse = now;
  }

  mouseMoved(now: number): void {
    this.setMouseActive(now);
    this.nudge(uniform(-0.07, 0.07, this.random), -uniform(-0.06, 0.06, this.random));
  }

  /** Moves the desk mouse's wiggle; screen y grows downward, world z toward the board's far rows. */
  nudge(dx: number, dy: number): void {
    this.a.wigX = clamp(this.a.wigX + dx, -0.16, 0.16);
    this.a.wigZ = clamp(this.a.wigZ - dy, -0.12, 0.12);
  }

  mouseWheel(dir: number, now: number): void {
    this.setMouseActive(now);
    this.a.wheelAt = now;
    this.a.wheelDir = dir < 0 ? -1 : 1;
    this.a.wigX = clamp(this.a.wigX + uniform(-0.02, 0.02, this.random), -0.16, 0.16);
  }

  /** Forgets mouse activity and the wiggle (layout switch). */
  resetMouse(): void {
    this.a.wigX = 0;
    this.a.wigZ = 0;
    this.a.lastMouse = NEVER;
  }

  // ---- Frame ---------------------------------------------------------------

  /** Steps 1–3 of a frame: time, sleep, pose switch, activity, desk mouse, decays. */
  begin(now: number): { dt: number; dtReal: number } {
    const a = this.a;
    const dtReal = clamp((now - a.last) / 1000, 0, 1);
    const dt = Math.min(0.05, dtReal);
    a.last = now;
    if (!a.sleepAt && now - a.lastInput > this.behaviour.sleepDelay) this.fallAsleep(now);
    if (this.sw.pose) {
      a.act = this.sw.pose;
      a.actUntil = now + this.sw.left;
    }
    // The desk mouse.
    const inHand = this.mouseInHand(now);
    a.wigX *= Math.exp(-5 * dt);
    a.wigZ *= Math.exp(-5 * dt);
    a.mouseLean = approach(a.mouseLean, this.mousing(now) ? 1 : 0, 6, dt);
    this.desk.placeMouse(a.wigX, a.wigZ);
    const hl = this.figure.highlight;
    this.desk.mouseBodyMaterial.color.copy(a.mouseDown && inHand ? hl : WHITE_MOUSE);
    const k = Math.max(0, 1 - (now - a.wheelAt) / 260);
    const s = k > 0 ? Math.sin(Math.PI * (1 - k)) : 0;
    this.desk.wheel.position.set(0, 0.222 - 0.006 * s, 0.16 + 0.022 * a.wheelDir * s);
    this.desk.mouse.rotation.x = -0.07 * a.wheelDir * s;
    this.desk.seamMaterial.color.copy(SEAM).lerp(hl, s);
    a.rate *= Math.exp(-1.2 * dt);
    a.thump *= Math.exp(-13 * dt);
    return { dt, dtReal };
  }

  busy(now: number): boolean {
    const a = this.a;
    return isBusy({
      now,
      asleep: this.asleep(now),
      sleepAt: a.sleepAt,
      lastKey: a.lastKey,
      lastMouse: a.lastMouse,
      petHeld: a.pet,
      happy: this.happy(now),
      mouseInHand: this.mouseInHand(now),
      mousing: this.mousing(now),
      labelsShown: a.chips.length > 0,
    });
  }

  /** Steps 5–10: overlays' size, camera, keyboard, body, head, eyes, paws and legs. */
  pose(now: number, dt: number, dtReal: number): void {
    const { w } = this.stage.size();
    if (w !== this.lastSize.w) {
      this.zzz.style.fontSize = `${0.063 * w}px`;
      this.lastSize.w = w;
    }
    const a = this.a;
    const f: PoseFrame = {
      now, dt, dtReal,
      asleep: this.asleep(now),
      typing: now - a.lastKey < TYPING_MS,
      hovering: this.sw.hover || now - a.lastKey < HOVER_MS,
      looking: now - a.lastKey < LOOK_MS,
      happy: this.happy(now),
      mousing: this.mousing(now),
      inHand: this.mouseInHand(now),
      deskDir: this.desk.deskDir,
      a, p: this.p, b: this.behaviour, sw: this.sw, figure: this.figure, desk: this.desk, stage: this.stage,
      paws: this.paws, anchors: this.anchors, eye: this.eye, memory: this.poseMemory, random: this.random,
      mousePaw: this.mousePaw(),
      land: (paw, at) => this.land(paw, at),
    };
    poseBoard(f);
    const idle = poseIdle(f);
    const body = poseBody(f, idle);
    const chest = poseLean(f, idle);
    poseTail(f, idle);
    const view = poseHead(f, idle, body, chest);
    poseEyes(f, idle, view);
    poseMouth(f, idle);
    posePaws(f, idle, body, chest);
  }

  /** Step 12: the sleep marker and the key labels. */
  overlays(now: number): void {
    const a = this.a;
    const { w, h } = this.stage.size();
    const cam = this.stage.camera;
    const asleep = this.asleep(now);
    const display = asleep ? '' : 'none';
    if (this.zzzAt.display !== display) this.zzz.style.display = this.zzzAt.display = display;
    if (asleep && this.zzzSince === null) this.zzzSince = now;
    if (!asleep) this.zzzSince = null;
    if (asleep) {
      poseSleepMarker(this.zzz.children as HTMLCollectionOf<HTMLElement>, now - (this.zzzSince ?? now));
      this.figure.head.getWorldPosition(tmpV);
      tmpV.x += 0.5;
      tmpV.y += 0.5;
      tmpV.project(cam);
      const left = `${(((tmpV.x + 1) / 2) * w).toFixed(1)}px`;
      const top = `${(((1 - tmpV.y) / 2) * h).toFixed(1)}px`;
      if (this.zzzAt.left !== left) this.zzz.style.left = this.zzzAt.left = left;
      if (this.zzzAt.top !== top) this.zzz.style.top = this.zzzAt.top = top;
    }
    const keep: Chip[] = [];
    for (const chip of a.chips) {
      const out = chip.fadeAt === null ? 0 : (now - chip.fadeAt) / 240;
      if (out >= 1) {
        chip.el.remove();
        continue;
      }
      tmpV.set(chip.x, 0.75, chip.z).project(cam);
      const x = ((tmpV.x + 1) / 2) * w;
      const y = ((1 - tmpV.y) / 2) * h - 8 * Math.max(0, out);
      chip.el.style.left = `${x}px`;
      chip.el.style.top = `${y}px`;
      chip.el.style.opacity = String(Math.min(1, (now - chip.shownAt) / 80) * (1 - Math.max(0, out)));
      keep.push(chip);
    }
    a.chips = keep;
  }

  dispose(): void {
    this.removeChips();
    this.zzz.remove();
  }
}
