/**
 * The paced frame loop: each frame advances the motion, poses the figure and
 * draws it (skipping a picture already shown, and most frames of a sleeping
 * cat, on the software tier), then waits as the pacer plans: the next display
 * frame while busy, a timer at rest that any input cuts short. With manual
 * rendering a plain 33 ms interval drives the frames instead.
 */
import type * as THREE from 'three';
import type { Motion } from './motion';
import { FramePacer, SleepStride } from './pacing';
import { type RenderTier, tierParams } from './renderTier';
import { StillScene } from './stillScene';

export interface FrameLoopOptions {
  manualRender?: boolean;
  /** The most frames a second, busy or not. */
  maxFps?: number;
  /** On the software tier, the most frames a second at rest and awake. */
  restFps?: number;
  onDebug?: (message: string) => void;
}

/** What a frame reads and draws. */
export interface FrameScene {
  motion: Motion;
  scene: THREE.Scene;
  camera: THREE.PerspectiveCamera;
  canvas: HTMLCanvasElement;
  /** Host size in CSS pixels. */
  size(): { w: number; h: number };
  /** Sizes the canvas and places the camera for a host of this size. */
  prepare(w: number, h: number): void;
  draw(): void;
  /** True once the cat is destroyed. */
  dead(): boolean;
}

export interface FrameLoop {
  setAfterRender(fn: (() => void) | null): void;
  stop(): void;
}

export function startFrameLoop(tier: RenderTier, options: FrameLoopOptions, s: FrameScene): FrameLoop {
  const { motion, scene, camera, canvas, size, dead } = s;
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

  /** One frame; returns whether the cat is busy and asleep, or null when the host has no size. */
  const frame = (now: number): { busy: boolean; asleep: boolean } | null => {
    const { dt, dtReal } = motion.begin(now);
    if (dead()) return null;
    const busy = motion.busy(now);
    const asleep = motion.asleep(now);
    const { w, h } = size();
    if (w <= 0 || h <= 0) return null;
    s.prepare(w, h);
    motion.pose(now, dt, dtReal);
    if (!sleepStride.draws(asleep, busy)) return { busy, asleep };
    let drawn = true;
    if (still) {
      scene.updateMatrixWorld();
      camera.updateMatrixWorld();
      drawn = !still.matchesDrawn(scene, camera, canvas.width, canvas.height);
    }
    if (drawn) {
      s.draw();
      still?.markDrawn();
    }
    motion.overlays(now);
    if (drawn) afterRender?.();
    return { busy, asleep };
  };

  const onDisplayFrame = () => {
    raf = 0;
    if (dead()) return;
    const t0 = performance.now();
    pacer.frameStarted(t0, chained);
    const r = frame(t0);
    if (dead()) return;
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
        if (!dead()) raf = requestAnimationFrame(onDisplayFrame);
      }, d.ms);
    }
  };

  // Any input cuts a slow wait short.
  motion.onWake = () => {
    if (waitTimer && waitCancellable && !dead()) {
      clearTimeout(waitTimer);
      waitTimer = 0;
      chained = false;
      raf = requestAnimationFrame(onDisplayFrame);
    }
  };

  if (options.manualRender) {
    manualTimer = setInterval(() => {
      if (dead()) return;
      frame(performance.now());
      if (timerFrames < 3) {
        timerFrames++;
        options.onDebug?.('render:timer');
      }
    }, 33);
  } else {
    raf = requestAnimationFrame(onDisplayFrame);
  }

  return {
    setAfterRender(fn) {
      afterRender = fn;
    },
    stop() {
      afterRender = null;
      if (raf) cancelAnimationFrame(raf);
      raf = 0;
      if (waitTimer) clearTimeout(waitTimer);
      waitTimer = 0;
      if (manualTimer) clearInterval(manualTimer);
    },
  };
}
