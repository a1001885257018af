/**
 * The page pointer over the cat: a press on the head pets it (which half
 * tells the side it leans to) until the press ends, and the pointer's place
 * is what the head follows and where the desk mouse wiggles from.
 */
import * as THREE from 'three';
import type { CatFigure } from './figure';
import type { Motion } from './motion';

export interface Petting {
  /** The head's side under a client point, taking the place the pointer last came to as it was seen then. */
  headSideAsSeen(cx: number, cy: number): number;
  dispose(): void;
}

const HOVER_SLACK_PX = 2;

export function startPetting(
  host: HTMLElement, scene: THREE.Scene, camera: THREE.PerspectiveCamera, figure: CatFigure, motion: Motion,
): Petting {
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

  return {
    headSideAsSeen,
    dispose() {
      window.removeEventListener('pointermove', onPointerMove);
      window.removeEventListener('pointerdown', onPointerDown);
      window.removeEventListener('pointerup', onPointerUp);
      window.removeEventListener('pointercancel', onPointerUp);
    },
  };
}
