/**
 * The renderer factory: puts a canvas into the host, builds the scene (camera,
 * desk set, figure), runs the paced frame loop and returns the handle the
 * cat view drives.
 */
import * as THREE from 'three';
import { initialSleepDelay, sleepDelayFromOption, type CatState } from './behaviour';
import { COATS, COAT_IDS, type Coat, coatById, haloFilter } from './coats';
import { paintOverlays } from './capture';
import { Desk } from './desk';
import { CatFigure } from './figure';
import { HaloPass, canDrawHalo } from './halo';
import { HOLD_CHECK_MS, HeldInput } from './heldInput';
import { normaliseLayoutId } from './keyLayouts';
import { Motion } from './motion';
import { FramePacer, SleepStride } from './pacing';
import { readPreviewSwitches } from './previewSwitches';
import { StillScene } from './stillScene';
import { PROPORTIONS } from './proportions';
import {
  type RenderQuality, type RenderTier, chooseTier, pageRenderQuality, tierParams, unmaskedRenderer,
} from './renderTier';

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

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** A WebGL 2 canvas whose cat was destroyed, kept for the next cat of the page. */
interface SpareCanvas {
  canvas: HTMLCanvasElement;
  gl: WebGL2RenderingContext;
  preserveDrawingBuffer: boolean;
}

/** The page's GL renderer string, read from its first context (null: hidden or no WebGL 2). */
let rendererString: string | null | undefined;

function tierFor(quality: RenderQuality, gl: WebGL2RenderingContext | null): RenderTier {
  if (quality !== 'auto') return quality;
  if (rendererString === undefined && gl) rendererString = unmaskedRenderer(gl);
  return chooseTier(quality, rendererString ?? null);
}

/**
 * At most one spare per page. The overview's preview is destroyed each time
 * the control centre is hidden and created again when it is shown; a new
 * context each time would keep the old one's GL memory (tens of MB in
 * software GL, with its compiled shaders) until the garbage collector
 * happens to collect the old canvas, which can take many reopenings.
 */
let spare: SpareCanvas | null = null;

function webgl2Canvas(
  preserveDrawingBuffer: boolean, useSpare: boolean,
): { canvas: HTMLCanvasElement; gl: WebGL2RenderingContext | null } {
  const kept = useSpare ? spare : null;
  if (useSpare) spare = null;
  if (kept && !kept.gl.isContextLost()) {
    if (kept.preserveDrawingBuffer === preserveDrawingBuffer) return { canvas: kept.canvas, gl: kept.gl };
    // Of no use to this cat: let it go as a destroyed cat's context otherwise goes.
    kept.gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
  const canvas = document.createElement('canvas');
  const gl = canvas.getContext('webgl2', {
    alpha: true, antialias: false, depth: false, stencil: false, premultipliedAlpha: true, preserveDrawingBuffer,
  });
  return { canvas, gl };
}

/** Keeps the destroyed cat's canvas for the next cat (when `keep`), or lets its context go. */
function releaseCanvas(
  renderer: THREE.WebGLRenderer, gl: WebGL2RenderingContext | null, preserveDrawingBuffer: boolean, keep: boolean,
): void {
  const canvas = renderer.domElement;
  // The drawing buffer shrinks until the canvas is sized again (or for good).
  canvas.width = 1;
  canvas.height = 1;
  if (keep && gl && !spare && !gl.isContextLost()) {
    renderer.resetState();
    canvas.removeAttribute('style');
    spare = { canvas, gl, preserveDrawingBuffer };
  } else {
    renderer.forceContextLoss();
  }
}

export function createCat(host: HTMLElement, options: CatOptions = {}): CatHandle | null {
  const now0 = performance.now();
  let renderer: THREE.WebGLRenderer;
  let halo: HaloPass | null = null;
  // With WebGL 2 the scene is multisampled into a target and the halo is
  // composed in the same frame (see halo.ts); the canvas itself then needs
  // neither antialiasing nor a depth buffer. Elsewhere the halo is a CSS filter.
  const preserveDrawingBuffer = !!options.win7Capture;
  let gl2: WebGL2RenderingContext | null = null;
  let tier: RenderTier = 'full';
  try {
    const { canvas: own, gl } = webgl2Canvas(preserveDrawingBuffer, options.keepCanvas !== false);
    gl2 = gl;
    tier = tierFor(options.renderQuality ?? pageRenderQuality(), gl2);
    renderer = gl2
      ? new THREE.WebGLRenderer({ canvas: own, context: gl2, alpha: true, preserveDrawingBuffer })
      : new THREE.WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer });
    if (gl2 && canDrawHalo(renderer)) halo = new HaloPass(renderer);
  } catch (e) {
    options.onError?.(errorText(e));
    return null;
  }
  const pixelRatio =
    options.pixelRatio && options.pixelRatio > 0 ? options.pixelRatio : Math.min(1.5, window.devicePixelRatio || 1);
  renderer.setPixelRatio(pixelRatio);
  renderer.setClearColor(0x000000, 0);
  const canvas = renderer.domElement;
  host.appendChild(canvas);
  const onContextLost = (ev: Event) => {
    ev.preventDefault();
    options.onError?.('WebGL context lost');
  };
  canvas.addEventListener('webglcontextlost', onContextLost);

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

  const applyCoat = (coat: Coat) => {
    const outline = figure.applyCoat(coat);
    if (halo) halo.setHalo(outline);
    else canvas.style.filter = haloFilter(outline);
  };
  const draw = () => {
    if (halo) halo.render(scene, camera);
    else renderer.render(scene, camera);
  };
  applyCoat(coatById(options.coat));
  if (sw.coatIndex !== undefined) applyCoat(COATS[sw.coatIndex]);

  // ---- Frame loop and pacing ----------------------------------------------

  // A frame that would draw the picture already shown is skipped (software tier).
  const still = tierParams(tier).skipUnchanged ? new StillScene() : null;
  // A sleeping cat is shown on one frame in `asleepStride` (software tier); the motion runs on every frame.
  const sleepStride = new SleepStride(tierParams(tier).asleepStride);
  const maxFps = options.maxFps && options.maxFps > 0 ? options.maxFps : 0;
  const restFps = tier === 'software' && options.restFps && options.restFps > 0 ? options.restFps : 0;
  const pacer = new FramePacer(Math.max(tierParams(tier).busyFrameMs, maxFps ? 1000 / maxFps : 0), restFps ? 1000 / restFps : 0);
  let afterRender: (() => void) | null = null;
  let raf = 0;
  let waitTimer: ReturnType<typeof setTimeout> | 0 = 0;
  let waitCancellable = false;
  let chained = false;
  let manualTimer: ReturnType<typeof setInterval> | 0 = 0;
  let timerFrames = 0;

  const resize = (w: number, h: number) => {
    const bw = Math.round(w * pixelRatio);
    const bh = Math.round(h * pixelRatio);
    if (canvas.width !== bw || canvas.height !== bh) {
      renderer.setSize(w, h, false);
      camera.aspect = w / h;
      camera.fov = w >= h ? 31 : 38;
      camera.updateProjectionMatrix();
    }
  };

  /** One frame; returns whether the cat is busy and asleep, or null when the host has no size. */
  const frame = (now: number): { busy: boolean; asleep: boolean } | null => {
    const { dt, dtReal } = motion.begin(now);
    if (dead) return null;
    const busy = motion.busy(now);
    const asleep = motion.asleep(now);
    const { w, h } = size();
    if (w <= 0 || h <= 0) return null;
    resize(w, h);
    placeCamera();
    motion.pose(now, dt, dtReal);
    if (!sleepStride.draws(asleep, busy)) return { busy, asleep };
    let drawn = true;
    if (still) {
      scene.updateMatrixWorld();
      camera.updateMatrixWorld();
      drawn = !still.matchesDrawn(scene, camera, canvas.width, canvas.height);
    }
    if (drawn) {
      draw();
      still?.markDrawn();
    }
    motion.overlays(now);
    if (drawn) afterRender?.();
    return { busy, asleep };
  };

  const onDisplayFrame = () => {
    raf = 0;
    if (dead) return;
    const t0 = performance.now();
    pacer.frameStarted(t0, chained);
    const r = frame(t0);
    if (dead) return;
    if (!r) {
      chained = false;
      raf = requestAnimationFrame(onDisplayFrame);
      return;
    }
    const d = pacer.plan(r.busy, r.asleep, performance.now() - t0);
    if (d.kind === 'next-frame') {
      chained = true;
      raf = requestAnimationFrame(onDisplayFrame);
    } else {
      chained = false;
      waitCancellable = !r.busy;
      waitTimer = setTimeout(() => {
        waitTimer = 0;
        pacer.waitEnded(performance.now());
        if (!dead) raf = requestAnimationFrame(onDisplayFrame);
      }, d.ms);
    }
  };

  // Any input cuts a slow wait short.
  motion.onWake = () => {
    if (waitTimer && waitCancellable && !dead) {
      clearTimeout(waitTimer);
      waitTimer = 0;
      chained = false;
      raf = requestAnimationFrame(onDisplayFrame);
    }
  };

  if (options.manualRender) {
    manualTimer = setInterval(() => {
      if (dead) return;
      frame(performance.now());
      if (timerFrames < 3) {
        timerFrames++;
        options.onDebug?.('render:timer');
      }
    }, 33);
  } else {
    raf = requestAnimationFrame(onDisplayFrame);
  }

  // ---- Long holds ----------------------------------------------------------

  const holdTimer = setInterval(() => {
    if (dead) return;
    const now = performance.now();
    for (const code of held.expiredKeys(now)) motion.keyUp(code, now);
    if (held.buttonsExpired(now)) motion.a.mouseDown = false;
  }, HOLD_CHECK_MS);

  // ---- Page pointer: petting and pointer tracking ---------------------------

  const ray = new THREE.Raycaster();
  const ndc = new THREE.Vector2();
  /** 0 off the head, −1 on its screen-right half, +1 on its screen-left half (client coordinates). */
  const headSideAtClient = (cx: number, cy: number): number => {
    const r = host.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return 0;
    if (cx < r.left || cx > r.right || cy < r.top || cy > r.bottom) return 0;
    ndc.set(((cx - r.left) / r.width) * 2 - 1, -(((cy - r.top) / r.height) * 2 - 1));
    scene.updateMatrixWorld();
    ray.setFromCamera(ndc, camera);
    const hits = ray.intersectObject(figure.head, true).filter((h) => h.object.visible);
    if (!hits.length) return 0;
    const centre = figure.head.getWorldPosition(new THREE.Vector3()).project(camera);
    return ndc.x > centre.x ? -1 : 1;
  };

  // Where the page pointer last came to and whether the head was under it
  // there (the pointing hand the page shows). A press at that very place acts
  // on what the user saw: the head may have turned since (it follows the
  // pointer, and the press itself can arrive after the cat has started
  // reaching for its mouse).
  let hover: { x: number; y: number; side: number } | null = null;
  const HOVER_SLACK_PX = 2;
  const headSideAsSeen = (cx: number, cy: number): number => {
    const side = headSideAtClient(cx, cy);
    if (side !== 0 || !hover) return side;
    return Math.abs(hover.x - cx) <= HOVER_SLACK_PX && Math.abs(hover.y - cy) <= HOVER_SLACK_PX ? hover.side : 0;
  };

  let lastPointer: { x: number; y: number } | null = null;
  const onPointerMove = (ev: PointerEvent) => {
    if (ev.pointerType === 'touch') return;
    const now = performance.now();
    hover = { x: ev.clientX, y: ev.clientY, side: headSideAtClient(ev.clientX, ev.clientY) };
    const r = host.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) {
      motion.a.pointer = { x: ((ev.clientX - r.left) / r.width) * 2 - 1, y: ((ev.clientY - r.top) / r.height) * 2 - 1 };
    }
    if (lastPointer) {
      const dx = ev.clientX - lastPointer.x;
      const dy = ev.clientY - lastPointer.y;
      if (Math.abs(dx) + Math.abs(dy) > 2) {
        motion.setMouseActive(now);
        motion.nudge(0.004 * dx, 0.004 * dy);
      }
    }
    lastPointer = { x: ev.clientX, y: ev.clientY };
  };
  const onPointerDown = (ev: PointerEvent) => {
    if (ev.button !== 0) return;
    const now = performance.now();
    motion.wake(now);
    const target = ev.target instanceof Element ? ev.target : null;
    if (target && !host.contains(target)) return;
    if (target?.closest('button, input, textarea, select, a')) return;
    const side = headSideAsSeen(ev.clientX, ev.clientY);
    if (side !== 0) {
      motion.a.pet = true;
      motion.a.petSide = side;
    }
  };
  const onPointerUp = () => {
    if (!motion.a.pet) return;
    motion.a.pet = false;
    motion.a.happyUntil = performance.now() + 900;
  };
  window.addEventListener('pointermove', onPointerMove);
  window.addEventListener('pointerdown', onPointerDown);
  window.addEventListener('pointerup', onPointerUp);
  window.addEventListener('pointercancel', onPointerUp);

  // ---- Handle --------------------------------------------------------------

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
      return headSideAsSeen(pageX - window.scrollX, pageY - window.scrollY);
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
      afterRender = dead ? null : typeof fn === 'function' ? fn : null;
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
      afterRender = null;
      if (raf) cancelAnimationFrame(raf);
      raf = 0;
      if (waitTimer) clearTimeout(waitTimer);
      waitTimer = 0;
      if (manualTimer) clearInterval(manualTimer);
      clearInterval(holdTimer);
      for (const id of timers) clearTimeout(id);
      timers.clear();
      window.removeEventListener('pointermove', onPointerMove);
      window.removeEventListener('pointerdown', onPointerDown);
      window.removeEventListener('pointerup', onPointerUp);
      window.removeEventListener('pointercancel', onPointerUp);
      canvas.removeEventListener('webglcontextlost', onContextLost);
      motion.dispose();
      canvas.remove();
      figure.dispose();
      desk.dispose();
      halo?.dispose();
      renderer.dispose();
      releaseCanvas(renderer, gl2, preserveDrawingBuffer, options.keepCanvas !== false);
    },
  };

  return handle;
}
