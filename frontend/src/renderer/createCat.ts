/**
 * The renderer factory: puts a canvas into the host (glCanvas.ts), builds the
 * scene (camera, desk set, figure), starts the paced frame loop (frameLoop.ts)
 * and the page pointer's petting (petting.ts), and returns the handle the cat
 * view drives.
 */
import * as THREE from 'three';
import { initialSleepDelay, sleepDelayFromOption, type CatState } from './behaviour';
import { COATS, COAT_IDS, type Coat, coatById } from './coats';
import { paintOverlays } from './capture';
import { Desk } from './desk';
import { CatFigure } from './figure';
import { startFrameLoop } from './frameLoop';
import { createGlCanvas } from './glCanvas';
import { HOLD_CHECK_MS, HeldInput } from './heldInput';
import { normaliseLayoutId } from './keyLayouts';
import { Motion } from './motion';
import { startPetting } from './petting';
import { readPreviewSwitches } from './previewSwitches';
import { PROPORTIONS } from './proportions';
import { type RenderQuality, type RenderTier, tierParams } from './renderTier';

export interface CatOptions {
  coat?: string;
  sleepMinutes?: number;
  idleActions?: boolean;
  pixelRatio?: number;
  win7Capture?: boolean;
  manualRender?: boolean;
  /** The render tier: `full`, `software`, or `auto` (the GL renderer decides). Absent: the page address's `quality`, else `auto`. */
  renderQuality?: RenderQuality;
  /** The most frames a second, busy or not (previews drawn beside the pet). */
  maxFps?: number;
  /** On the software tier, the most frames a second at rest and awake (previews). */
  restFps?: number;
  /**
   * false: `destroy` lets the WebGL context go at once instead of keeping the
   * canvas for the page's next cat (a preview that must hold no GL context
   * while it is not on screen).
   */
  keepCanvas?: boolean;
  onError?: (message: string) => void;
  onDebug?: (message: string) => void;
}

export interface CatSettings {
  coat?: string;
  showKeyboard?: boolean;
  showMouse?: boolean;
  leftMouse?: boolean;
  followKeys?: boolean;
  sleepMinutes?: number;
  idleActions?: boolean;
  showKeyLabels?: boolean;
}

export interface HitRegion {
  name: 'head' | 'body' | 'tail' | 'keyboard' | 'mouse';
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CatHandle {
  readonly coats: readonly string[];
  /** The render tier this cat is drawn with. */
  readonly tier: RenderTier;
  setOptions(opts: CatSettings): void;
  setLayout(id: string): void;
  setCustomCoat(coat: Coat): void;
  setInput(keys: Iterable<string>, buttons: Iterable<unknown>): void;
  tap(hand: string): void;
  setMouseActive(): void;
  mouseMoved(): void;
  nudgeMouse(dx: number, dy: number): void;
  mouseWheel(direction: number): void;
  setPointerNdc(x: number, y: number): void;
  /** 0 off the head, −1 on its screen-right half, +1 on its screen-left half; the place where the page
   * pointer last came to counts as it was then (the head may have moved from under it since). */
  headSideAt(pageX: number, pageY: number): number;
  clear(): void;
  state(): CatState;
  idleAction(): string;
  fastForwardToSleep(): void;
  /**
   * How long the desktop has been without input, as the back end counts it: a
   * cat that has seen nothing since takes it as its own idle time (one that
   * has just been made beside a pet asleep for hours goes to sleep too).
   */
  noteIdle(ms: number): void;
  hitRegions(): HitRegion[];
  setAfterRender(fn: (() => void) | null | undefined): void;
  captureFrame(opacity: number): ImageData | null;
  destroy(): void;
}

const CAMERA_POS = new THREE.Vector3(0, 5.0, 10.2);
const LOOK_AT = new THREE.Vector3(0, 1.35, 0.45);

export function createCat(host: HTMLElement, options: CatOptions = {}): CatHandle | null {
  const now0 = performance.now();
  const gl = createGlCanvas(host, options);
  if (!gl) return null;
  const { canvas, tier } = gl;

  const sw = readPreviewSwitches(window.location.search, COATS.length);
  if (sw.wall) host.style.background = sw.wall;

  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(29, 1, 0.1, 100);
  const placeCamera = () => {
    const a = sw.orbit ?? 0;
    camera.position.set(10.2 * Math.sin(a), CAMERA_POS.y, 10.2 * Math.cos(a) + 0.45 * (1 - Math.cos(a)));
    camera.lookAt(LOOK_AT);
  };
  placeCamera();

  const desk = new Desk(scene);
  const figure = new CatFigure(PROPORTIONS, tierParams(tier).figureDetail);
  scene.add(figure.root, figure.world);

  let dead = false;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const setTimer = (fn: () => void, ms: number) => {
    const id = setTimeout(() => {
      timers.delete(id);
      if (!dead) fn();
    }, ms);
    timers.add(id);
  };
  const size = () => ({ w: host.clientWidth, h: host.clientHeight });

  const reducedMotion = !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
  const behaviour = {
    followKeys: true,
    sleepDelay: sw.sleepSeconds !== undefined ? sw.sleepSeconds * 1000 : initialSleepDelay(options.sleepMinutes),
    idleActions: options.idleActions !== false,
    showKeyLabels: false,
    showMouse: true,
    showKeyboard: true,
    reducedMotion,
  };
  const motion = new Motion(figure, desk, { host, camera, size, setTimer }, behaviour, sw, PROPORTIONS, now0);
  const held = new HeldInput();

  const applyCoat = (coat: Coat) => gl.setHalo(figure.applyCoat(coat));
  const draw = () => gl.draw(scene, camera);
  applyCoat(coatById(options.coat));
  if (sw.coatIndex !== undefined) applyCoat(COATS[sw.coatIndex]);

  const loop = startFrameLoop(tier, options, {
    motion, scene, camera, canvas, size, draw,
    prepare(w, h) {
      gl.resize(w, h, camera);
      placeCamera();
    },
    dead: () => dead,
  });

  // ---- Long holds ----------------------------------------------------------

  const holdTimer = setInterval(() => {
    if (dead) return;
    const now = performance.now();
    for (const code of held.expiredKeys(now)) motion.keyUp(code, now);
    if (held.buttonsExpired(now)) motion.a.mouseDown = false;
  }, HOLD_CHECK_MS);

  const petting = startPetting(host, scene, camera, figure, motion);


  const sleepSwitch = sw.sleepSeconds !== undefined;

  const releaseKeys = (now: number) => {
    motion.releaseAll(now);
    held.forgetKeys();
  };

  const regionOf = (objects: THREE.Object3D[], box: THREE.Box3) => {
    box.makeEmpty();
    const part = new THREE.Box3();
    for (const o of objects) {
      // Hidden parts count too, so the list always has its five regions in order.
      o.traverse((obj) => {
        const g = (obj as THREE.Mesh).geometry as THREE.BufferGeometry | undefined;
        if (!g) return;
        if (!g.boundingBox) g.computeBoundingBox();
        part.copy(g.boundingBox!).applyMatrix4(obj.matrixWorld);
        box.union(part);
      });
    }
    return box;
  };

  const handle: CatHandle = {
    coats: COAT_IDS,
    tier,

    setOptions(o) {
      if (dead || !o) return;
      const now = performance.now();
      if (o.coat !== undefined) applyCoat(coatById(o.coat));
      if (o.showKeyboard !== undefined) {
        behaviour.showKeyboard = !!o.showKeyboard;
        desk.board.group.visible = behaviour.showKeyboard;
      }
      if (o.showMouse !== undefined) {
        behaviour.showMouse = !!o.showMouse;
        desk.mouse.visible = behaviour.showMouse;
      }
      if (o.leftMouse !== undefined) desk.setHandedness(o.leftMouse ? -1 : 1);
      if (o.followKeys !== undefined) {
        behaviour.followKeys = !!o.followKeys;
        if (!behaviour.followKeys) releaseKeys(now);
      }
      if (o.sleepMinutes !== undefined && !sleepSwitch) behaviour.sleepDelay = sleepDelayFromOption(Number(o.sleepMinutes));
      if (o.idleActions !== undefined) {
        behaviour.idleActions = !!o.idleActions;
        motion.a.act = null;
        motion.a.nextAct = now + 6000 + Math.random() * 5000;
      }
      if (o.showKeyLabels !== undefined) {
        behaviour.showKeyLabels = !!o.showKeyLabels;
        if (!behaviour.showKeyLabels) motion.removeChips();
      }
    },

    setLayout(id) {
      if (dead) return;
      const next = normaliseLayoutId(id);
      if (next === desk.active) {
        desk.board.group.visible = behaviour.showKeyboard;
        return;
      }
      releaseKeys(performance.now());
      desk.setActive(next, behaviour.showKeyboard);
      motion.resetMouse();
      desk.placeMouse(0, 0);
    },

    setCustomCoat(coat) {
      if (dead || !coat) return;
      applyCoat(coat);
    },

    setInput(keys, buttons) {
      if (dead) return;
      const now = performance.now();
      const change = held.update(behaviour.followKeys ? keys : [], buttons ?? [], now);
      for (const code of change.released) motion.keyUp(code, now);
      for (const code of change.pressed) motion.keyDown(code, now);
      if (change.buttonsChanged) {
        motion.setMouseActive(now);
        motion.a.mouseDown = change.buttonsDown;
      }
    },

    tap(hand) {
      if (dead) return;
      if (!behaviour.followKeys) {
        motion.tapNow(hand, performance.now());
        return;
      }
      const strikeBefore = motion.a.lastKey;
      // The real key event of the same keystroke wins.
      setTimer(() => {
        if (motion.a.lastKey !== strikeBefore || motion.a.down.size > 0 || held.keyCount > 0) return;
        motion.tapNow(hand, performance.now());
      }, 45);
    },

    setMouseActive() {
      if (!dead) motion.setMouseActive(performance.now());
    },

    mouseMoved() {
      if (!dead) motion.mouseMoved(performance.now());
    },

    nudgeMouse(dx, dy) {
      if (!dead) motion.nudge(Number(dx) || 0, Number(dy) || 0);
    },

    mouseWheel(direction) {
      if (!dead) motion.mouseWheel(Number(direction) || 0, performance.now());
    },

    setPointerNdc(x, y) {
      if (!dead) motion.a.pointer = { x, y };
    },

    headSideAt(pageX, pageY) {
      if (dead) return 0;
      return petting.headSideAsSeen(pageX - window.scrollX, pageY - window.scrollY);
    },

    clear() {
      if (dead) return;
      const now = performance.now();
      motion.wake(now);
      motion.releaseAll(now);
      held.reset();
      motion.a.mouseDown = false;
    },

    state() {
      return motion.state(performance.now());
    },

    idleAction() {
      return motion.a.act ?? '';
    },

    fastForwardToSleep() {
      if (dead) return;
      const now = performance.now();
      motion.fallAsleep(now);
      motion.a.lastKey = -1e12;
      motion.a.lastMouse = -1e12;
    },

    noteIdle(ms) {
      if (!dead && Number.isFinite(ms) && ms >= 0) motion.noteIdle(ms, performance.now());
    },

    hitRegions() {
      const { w, h } = size();
      if (dead || w <= 0 || h <= 0) return [];
      scene.updateMatrixWorld();
      camera.updateMatrixWorld();
      const parts = figure.regionParts();
      const groups: [HitRegion['name'], THREE.Object3D[]][] = [
        ['head', parts.head],
        ['body', parts.body],
        ['tail', parts.tail],
        ['keyboard', [desk.board.group]],
        ['mouse', [desk.mouse]],
      ];
      const box = new THREE.Box3();
      const v = new THREE.Vector3();
      const out: HitRegion[] = [];
      for (const [name, objs] of groups) {
        regionOf(objs, box);
        if (box.isEmpty()) continue;
        let x0 = Infinity;
        let y0 = Infinity;
        let x1 = -Infinity;
        let y1 = -Infinity;
        for (let i = 0; i < 8; i++) {
          v.set(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y, i & 4 ? box.max.z : box.min.z).project(camera);
          const fx = (v.x + 1) / 2;
          const fy = (1 - v.y) / 2;
          x0 = Math.min(x0, fx);
          x1 = Math.max(x1, fx);
          y0 = Math.min(y0, fy);
          y1 = Math.max(y1, fy);
        }
        const c = (n: number) => Math.min(1, Math.max(0, n));
        const rx0 = c(x0 - 0.012);
        const ry0 = c(y0 - 0.012);
        out.push({ name, x: rx0, y: ry0, width: c(x1 + 0.012) - rx0, height: c(y1 + 0.012) - ry0 });
      }
      return out;
    },

    setAfterRender(fn) {
      loop.setAfterRender(dead ? null : typeof fn === 'function' ? fn : null);
    },

    captureFrame(opacity) {
      const { w, h } = size();
      if (dead || w <= 0 || h <= 0 || canvas.width < 8 || canvas.height < 8) return null;
      const out = document.createElement('canvas');
      out.width = canvas.width;
      out.height = canvas.height;
      const ctx = out.getContext('2d');
      if (!ctx) return null;
      // Without a preserved buffer, draw now so the buffer is still there when it is read.
      if (!options.win7Capture) draw();
      const alpha = Math.min(1, Math.max(0, Number(opacity)));
      ctx.globalAlpha = Number.isFinite(alpha) ? alpha : 1;
      ctx.drawImage(canvas, 0, 0);
      paintOverlays(ctx, host, motion.sleepMarker, motion.a.chips.map((c) => c.el), canvas.width / w);
      return ctx.getImageData(0, 0, out.width, out.height);
    },

    destroy() {
      if (dead) return;
      dead = true;
      loop.stop();
      clearInterval(holdTimer);
      for (const id of timers) clearTimeout(id);
      timers.clear();
      petting.dispose();
      gl.detach();
      motion.dispose();
      canvas.remove();
      figure.dispose();
      desk.dispose();
      gl.dispose();
    },
  };

  return handle;
}
