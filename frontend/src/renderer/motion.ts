/**
 * How the figure moves: presses and releases become paw strikes, the desk
 * mouse follows the mouse paw, the body breathes and leans, the head turns
 * and looks, the eyes blink, idle actions play when the cat is left alone,
 * it falls asleep, wakes and can be petted. One `frame` call advances it all.
 */
import * as THREE from 'three';
import {
  CALM_AFTER_MS, HOVER_MS, IN_HAND_MS, LOOK_MS, MOUSING_MS, TYPING_MS,
  actionDuration, catState, pickIdleAction, type CatState,
} from './behaviour';
import type { Desk, DeskKey } from './desk';
import type { CatFigure } from './figure';
import { KB, KEY_TOP } from './keyLayouts';
import { isBusy } from './pacing';
import { NEVER, approach, clamp, lerp, smoothstep, uniform } from './math';
import { type PawSide, aimForKey, mousePawFor, pawForHand, pawForKey, sideSign } from './paws';
import type { PreviewSwitches } from './previewSwitches';
import { type Proportions, eyeGeometry, pawAnchors } from './proportions';
import { STRIKE, strikePosition } from './strike';
import { poseSleepMarker } from './sleepMarker';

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
const tmpW = new THREE.Vector3();
const WHITE_MOUSE = new THREE.Color('#fbfbf3');
const SEAM = new THREE.Color('#1c1d1a');

export class Motion {
  readonly a: AnimState;
  readonly paws: Record<PawSide, Paw>;
  private readonly anchors;
  private readonly eye;
  private tailShape = { down: -1, wag: 0 };
  private pounceHopped = false;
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
    const a = this.a;
    const p = this.p;
    const b = this.behaviour;
    const { w } = this.stage.size();
    if (w !== this.lastSize.w) {
      this.zzz.style.fontSize = `${0.063 * w}px`;
      this.lastSize.w = w;
    }

    const asleep = this.asleep(now);
    const typing = now - a.lastKey < TYPING_MS;
    const hovering = this.sw.hover || now - a.lastKey < HOVER_MS;
    const looking = now - a.lastKey < LOOK_MS;
    const happy = this.happy(now);
    const mousing = this.mousing(now);
    const inHand = this.mouseInHand(now);
    const deskDir = this.desk.deskDir;

    // Keyboard: each landing jolts the board; keys glow in the highlight colour.
    const board = this.desk.board;
    board.group.position.y = -0.03 * Math.exp(-(now - a.jolt) / 55);
    for (const key of board.keys.values()) {
      if (!key.down) key.glow = Math.max(0, key.glow - 5 * dt);
    }
    this.desk.paintKeys(board, this.figure.highlight);

    // Idle actions.
    const calm =
      (b.idleActions || !!this.sw.pose) && !typing && !asleep && !happy && !mousing && now - a.lastInput > CALM_AFTER_MS;
    if (a.act && (now >= a.actUntil || !calm)) a.act = null;
    if (!a.act && calm && b.idleActions && !b.reducedMotion && now >= a.nextAct) {
      a.act = pickIdleAction(this.random);
      a.actUntil = now + actionDuration(a.act);
      a.nextAct = now + uniform(7000, 15000, this.random);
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
      if (!this.pounceHopped) a.bounceAt = now;
      this.pounceHopped = true;
    } else {
      this.pounceHopped = false;
    }
    const yawn = act === 'yawn' ? Math.pow(Math.sin(Math.PI * clamp(1 - left / 1900, 0, 1)), 0.7) : 0;

    // Body.
    a.phase += dt * (asleep ? 0.9 : 1.7 + Math.min(1.4, 0.14 * a.rate));
    const breath = b.reducedMotion ? 0 : Math.sin(a.phase);
    const e = (now - a.bounceAt) / 420;
    const bounce = e < 1 && e > -1 ? Math.sin(Math.PI * e) : 0;
    const engaged = typing || mousing || happy;
    a.loaf = approach(a.loaf, loafing ? 1 : 0, engaged ? 8 : 4, dt);
    a.curl = approach(a.curl, curling ? 1 : 0, engaged ? 8 : 3.5, dt);
    a.low = approach(a.low, stretching ? 1 : crouching ? 0.55 : 0, crouching ? 9 : 5, dt);
    const squat = 1 - 0.3 * a.loaf - 0.2 * a.curl - 0.16 * a.low;
    this.figure.torso.scale.set(
      p.bodyW * (1 + 0.1 * a.loaf + 0.18 * a.curl + breath * (0.012 + 0.012 * a.loaf) - 0.03 * bounce),
      p.bodyH * squat * (1 + 0.012 * breath + 0.05 * bounce - 0.012 * a.thump),
      1 + 0.08 * a.loaf + 0.16 * a.curl + 0.02 * breath,
    );
    this.figure.hindFeet.forEach((f, i) => {
      const s = i === 0 ? -1 : 1;
      f.group.position.set(s * 0.6 * p.bodyW * (1 - 0.12 * a.loaf - 0.28 * a.curl), 0.1, 0.25 - 0.22 * a.loaf - 0.12 * a.curl);
    });

    // Lean: forward toward far rows, sideways toward the reaching paws and the mouse.
    let farZ = -Infinity;
    for (const paw of Object.values(this.paws)) {
      if (paw.held || now - paw.tapAt < 260) farZ = Math.max(farZ, paw.to.z);
    }
    if (farZ > -Infinity) a.fwdGoal = clamp(0.14 + (farZ - 0.92) * 0.32, 0.14, 0.42);
    a.fwd = approach(a.fwd, asleep ? 0 : mousing ? 0.2 : hovering ? a.fwdGoal : 0, 7, dt);
    let reach = 0;
    for (const paw of Object.values(this.paws)) {
      if (paw.pos.z > 0.86) reach += paw.pos.x - this.anchors.rest[paw.side].x;
    }
    a.sx = approach(a.sx, clamp(0.13 * reach, -0.2, 0.2) - deskDir * a.mouseLean * 0.24, 9, dt);
    const lean = a.sx + 0.012 * a.thump * a.thumpSide + (crouching ? 0.02 * Math.sin(now / 55) : 0);
    const fwd = a.fwd;
    const ky = 1 - 0.35 * fwd * fwd;
    // A shear, not a rotation: the chest leans while its base stays on the desk.
    this.figure.upper.matrix.set(1, lean, 0, 0, 0, ky, 0, 0, 0, fwd, 1, 0, 0, 0, 0, 1);
    this.figure.upper.matrixWorldNeedsUpdate = true;

    // Tail.
    a.tailDown = approach(a.tailDown, asleep || loafing || curling ? 1 : 0, 2.6, dt);
    if (a.tailDown < 0.003) a.tailDown = 0;
    if (a.tailDown > 0.997) a.tailDown = 1;
    const wag =
      act === 'tail'
        ? Math.sin(now / 85) * Math.sin(Math.PI * clamp(1 - left / 1400, 0, 1))
        : crouching ? 0.5 * Math.sin(now / 60) : 0;
    if (Math.abs(a.tailDown - this.tailShape.down) >= 0.002 || Math.abs(wag - this.tailShape.wag) >= 0.002) {
      this.figure.shapeTail(a.tailDown, wag);
      this.tailShape = { down: a.tailDown, wag };
    }
    this.figure.tailMesh.rotation.z = 0.05 * Math.sin(now / 900) * (1 - a.tailDown) + (typing ? 0.02 * Math.sin(now / 160) : 0);

    // Head.
    const halfBoard = (board.layout.units * KB.unit) / 2;
    const look = looking ? clamp(a.lastGazeOffset / halfBoard, -1, 1) : 0;
    const following = mousing && a.pointer !== null;
    let pdx = 0;
    let pdy = 0;
    if (following && a.pointer) {
      this.figure.head.getWorldPosition(tmpV).project(this.stage.camera);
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
    const head = this.figure.head;
    head.rotation.set(a.nod + 0.05 * a.thump, a.turn + shake, a.tilt);
    const py =
      (2.3 * p.bodyH + p.neck) * (1 - 0.32 * a.loaf - 0.22 * a.curl - 0.16 * a.low) +
      0.018 * breath + 0.09 * bounce - 0.02 * a.thump - (asleep ? 0.14 : 0);
    head.position.set(grooming ? 0.04 : curling ? -0.05 : 0, py, 0.1 - 0.5 * fwd + 0.22 * a.loaf + 0.3 * a.curl);
    // The carrier cancels the chest's slant about the head's height: the head moves, unsheared.
    this.figure.headCarrier.matrix.set(1, -lean / ky, 0, lean * py, 0, 1 / ky, 0, 0, 0, -fwd / ky, 1, fwd * py, 0, 0, 0, 1);
    this.figure.headCarrier.matrixWorldNeedsUpdate = true;
    const flick = act === 'ear' ? 0.28 * Math.sin((2 * Math.PI * left) / 420) : 0;
    this.figure.ears[0].group.rotation.z = 0.24 + flick;
    this.figure.ears[1].group.rotation.z = -0.24 - 0.5 * flick;

    // Eyes.
    const shutSwitch = this.sw.eyes === 'shut';
    if (!shutSwitch && now > a.blinkAt) {
      a.blinkUntil = now + 130;
      a.blinkAt = now + uniform(2600, 5600, this.random);
    }
    const blinking = now < a.blinkUntil;
    const lidT = shutSwitch || asleep || blinking || happy || grooming ? 1
      : curling ? 0.32
      : loafing ? 0.22
      : licking || stretching || yawn > 0.25 ? 1
      : 0;
    a.lid = approach(a.lid, lidT, lidT > a.lid ? 34 : 16, dtReal);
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
    this.poseEyes(looking ? 1.25 : pouncing ? 1.9 : 1);

    const mouth = this.figure.mouth;
    mouth.mesh.visible = yawn > 0.04;
    if (mouth.mesh.visible) mouth.place(0, -0.29 - 0.05 * yawn, 0.03 + 0.085 * yawn, 0.01 + 0.14 * yawn, 0, 0.012);

    // Paws and legs.
    const shoulderLift = { lean, fwd, squat, breath, bounce };
    for (const paw of [this.paws.L, this.paws.R]) {
      this.movePaw(paw, now, dt, { inHand, hovering, licking, grooming, stretching, swatting });
      this.drawLeg(paw, shoulderLift);
    }
    const pr = this.paws.R;
    const tongueOn = (licking && pr.mode === 'lick') || (grooming && pr.mode === 'groom');
    this.figure.tongue.visible = tongueOn;
    if (tongueOn) {
      const k = licking ? Math.sin(now / 140) : Math.sin(now / 170);
      this.figure.tongue.position.y = -0.38 - 0.05 * k;
      this.figure.tongue.scale.y = 0.085 + 0.03 * k;
    }
  }

  private poseEyes(widthFactor: number): void {
    const a = this.a;
    const { x: ex, y: eyeY, er, iry, tilt } = this.eye;
    const c = a.lid;
    const shut = c > 0.7;
    const h = iry * lerp(1, 0.3, smoothstep(0, 0.8, c));
    const cy = eyeY + (0.7 * h - iry) * smoothstep(0.35, 0.7, c);
    this.figure.eyes.forEach((eye, i) => {
      const s = i === 0 ? -1 : 1;
      const x = s * ex;
      eye.iris.mesh.material = shut ? this.figure.materials.shut : eye.colour;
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

  private movePaw(
    paw: Paw,
    now: number,
    dt: number,
    f: { inHand: boolean; hovering: boolean; licking: boolean; grooming: boolean; stretching: boolean; swatting: boolean },
  ): void {
    const a = this.a;
    const p = this.p;
    if (!paw.landed) {
      const elapsed = now - paw.tapAt;
      if (elapsed < STRIKE) {
        const at = strikePosition(paw.from, paw.to, elapsed);
        paw.pos.set(at.x, at.y, at.z);
        return;
      }
      this.land(paw, now);
    }
    const s = sideSign(paw.side);
    let goal: { x: number; y: number; z: number } | null = null;
    let rate = 9;
    // Rules after the first wait until the paw has rested on its key for a moment.
    const settled = now - (paw.tapAt + STRIKE) >= 110;
    const rest = this.anchors.rest[paw.side];
    if (paw.held) {
      goal = { x: paw.to.x, y: paw.to.y - 0.04, z: paw.to.z };
      rate = 30;
    } else if (!settled) {
      goal = null;
    } else if (paw.side === this.mousePaw() && f.inHand) {
      paw.mode = 'mouse';
      const m = this.desk.mouse.position;
      goal = { x: m.x, y: a.mouseDown ? 0.25 : 0.3, z: m.z + 0.02 };
      rate = 16;
    } else if (f.licking && paw.side === 'R') {
      paw.mode = 'lick';
      this.figure.head.getWorldPosition(tmpW);
      goal = { x: tmpW.x + 0.06, y: tmpW.y - 0.5 * p.headSize - 0.06 * Math.sin(now / 140), z: tmpW.z + 0.66 * p.headSize };
      rate = 12;
    } else if (f.grooming && paw.side === 'R') {
      paw.mode = 'groom';
      goal = { x: 0.48 * p.bodyW, y: 1.38 * p.bodyH + 0.035 * Math.sin(now / 170), z: 0.68 };
      rate = 10;
    } else if (a.loaf > 0.03 || a.curl > 0.03) {
      paw.mode = 'tuck';
      goal = { x: s * 0.1, y: 0.18, z: 0.48 + 0.08 * a.curl };
      rate = 8;
    } else if (f.swatting && paw.side === (a.pointer && a.pointer.x > 0 ? 'R' : 'L')) {
      paw.mode = 'swat';
      goal = { x: s * 0.62, y: 1.25, z: 1.05 };
      rate = 26;
    } else if (f.stretching) {
      paw.mode = 'rest';
      goal = { x: rest.x, y: rest.y, z: rest.z + 0.85 };
      rate = 8;
    } else if (f.hovering) {
      paw.mode = 'up';
      const up = this.anchors.up[paw.side];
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

  private drawLeg(paw: Paw, b: { lean: number; fwd: number; squat: number; breath: number; bounce: number }): void {
    const p = this.p;
    const leg = this.figure.legs[paw.side];
    const sh0 = this.anchors.shoulder[paw.side];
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
    leg.core.update(leg.path, (t) => this.figure.legRadius(t));
    leg.rim.update(leg.path, (t) => this.figure.legRadius(t) + rimW * smoothstep(0.3, 0.6, t));
    leg.ball.position.copy(sh);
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
