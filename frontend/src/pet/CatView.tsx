/**
 * Hosts the 3D cat renderer (the global `createCat` of /vendor/tessel.js) and
 * feeds it: the back end's raw input when `listenGlobalInput` is on, the page
 * pointer otherwise. One renderer per appearance, destroyed on teardown.
 */
import { useEffect, useRef } from 'react';
import type { CatHandle, CatOptions } from '../renderer/createCat';
import { startDragging } from '../services/bridge';
import { onCatRawInput, onStatsTick } from '../services/api';
import { petAudio } from './PetAudio';
import { RawInputDriver, pointerAim, purrLevel } from './catInput';
import { PressDrag } from './pressDrag';

export interface CatViewProps {
  coat: string;
  keyboardLayout: string;
  leftMouse: boolean;
  idleActions: boolean;
  sleepMinutes: number;
  purrEnabled: boolean;
  showKeyLabels: boolean;
  listenGlobalInput?: boolean;
  enableWindowDrag?: boolean;
  /**
   * A copy of the pet drawn in the control centre: at its on-screen size, at
   * most `PREVIEW_FPS` frames a second, and its GL context let go when it goes.
   */
  preview?: boolean;
  onDoubleClick?: () => void;
  onPetHead?: () => void;
  /** Once, after the first frame is drawn, or at once when no cat can be made. */
  onFirstFrame?: () => void;
  className?: string;
}

type CreateCat = (host: HTMLElement, options: CatOptions) => CatHandle | null;

const PURR_POLL_MS = 180;
/** The most frames a second of a preview beside the pet. */
export const PREVIEW_FPS = 15;
/**
 * A preview's frames at rest on software GL: there its breathing alone cost
 * the control centre more than the pet's own window.
 */
export const PREVIEW_REST_FPS = 8;

/** The renderer's options for the pet itself or for a preview. */
export function rendererOptions(p: CatViewProps, devicePixelRatio: number): CatOptions {
  const looks = { coat: p.coat, sleepMinutes: p.sleepMinutes, idleActions: p.idleActions };
  if (p.preview) return { ...looks, pixelRatio: 1, maxFps: PREVIEW_FPS, restFps: PREVIEW_REST_FPS, keepCanvas: false };
  return { ...looks, pixelRatio: Math.min(1.5, devicePixelRatio || 1) };
}

function globalCreateCat(): CreateCat | undefined {
  return (window as { createCat?: CreateCat }).createCat;
}

function applyOptions(cat: CatHandle, p: CatViewProps): void {
  cat.setOptions({
    coat: p.coat,
    showKeyboard: true,
    showMouse: true,
    followKeys: true,
    leftMouse: p.leftMouse,
    sleepMinutes: p.sleepMinutes,
    idleActions: p.idleActions,
    showKeyLabels: p.showKeyLabels,
  });
  cat.setLayout(p.keyboardLayout);
}

export function CatView(props: CatViewProps) {
  const { listenGlobalInput = true, enableWindowDrag = false, className } = props;
  const hostRef = useRef<HTMLDivElement>(null);
  const catRef = useRef<CatHandle | null>(null);
  // Handlers read the latest properties through this reference.
  const propsRef = useRef(props);
  propsRef.current = props;

  useEffect(() => {
    const host = hostRef.current;
    const createCat = globalCreateCat();
    if (!host) return;
    const p = propsRef.current;
    let cat: CatHandle | null = null;
    try {
      cat = createCat ? createCat(host, rendererOptions(p, window.devicePixelRatio)) : null;
    } catch {
      cat = null;
    }
    if (!cat) {
      p.onFirstFrame?.();
      return;
    }
    const live = cat;
    catRef.current = live;
    applyOptions(live, p);
    live.setAfterRender(() => {
      live.setAfterRender(null);
      propsRef.current.onFirstFrame?.();
    });

    let purrTimer: ReturnType<typeof setInterval> | undefined;
    let unsubscribe: (() => void) | undefined;
    if (listenGlobalInput) {
      petAudio.setEnabled(p.purrEnabled);
      purrTimer = setInterval(() => {
        petAudio.setIntensity(purrLevel(propsRef.current.purrEnabled, live.state()));
      }, PURR_POLL_MS);
      const driver = new RawInputDriver(live, () => ({ width: host.clientWidth, height: host.clientHeight }));
      unsubscribe = onCatRawInput((event) => driver.handle(event));
    }

    // A preview is made and let go with its tab, long after the pet last saw
    // input: it takes the desktop's idle time from the back end's tick.
    const unsubscribeTick = p.preview
      ? onStatsTick((tick) => {
          if (typeof tick.idleMs === 'number') live.noteIdle(tick.idleMs);
        })
      : undefined;

    const canvas = host.querySelector('canvas');
    const pressDrag = new PressDrag(() => void startDragging().catch(() => undefined));
    const onPointerDown = (ev: PointerEvent) => {
      if (ev.button !== 0) return;
      if (live.headSideAt(ev.pageX, ev.pageY) !== 0) propsRef.current.onPetHead?.();
      else if (enableWindowDrag) pressDrag.press(ev);
    };
    const onPointerMove = (ev: PointerEvent) => {
      if (!canvas) return;
      const onHead = live.headSideAt(ev.pageX, ev.pageY) !== 0;
      canvas.style.cursor = onHead ? 'pointer' : enableWindowDrag ? 'grab' : 'default';
      if (!listenGlobalInput) {
        const r = host.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) {
          const aim = pointerAim((ev.clientX - r.left) / r.width, (ev.clientY - r.top) / r.height);
          live.setPointerNdc(aim.x, aim.y);
        }
      }
    };
    const onDoubleClick = () => {
      if (pressDrag.isClick()) propsRef.current.onDoubleClick?.();
    };
    if (canvas) {
      canvas.style.width = '100%';
      canvas.style.height = '100%';
      canvas.style.display = 'block';
      canvas.addEventListener('pointerdown', onPointerDown);
      canvas.addEventListener('pointermove', onPointerMove);
      canvas.addEventListener('dblclick', onDoubleClick);
    }

    return () => {
      pressDrag.stop();
      if (purrTimer !== undefined) clearInterval(purrTimer);
      unsubscribe?.();
      unsubscribeTick?.();
      if (canvas) {
        canvas.removeEventListener('pointerdown', onPointerDown);
        canvas.removeEventListener('pointermove', onPointerMove);
        canvas.removeEventListener('dblclick', onDoubleClick);
      }
      petAudio.setIntensity(0);
      catRef.current = null;
      live.destroy();
      host.replaceChildren();
    };
  }, [listenGlobalInput, enableWindowDrag]);

  const { coat, keyboardLayout, leftMouse, idleActions, sleepMinutes, purrEnabled, showKeyLabels } = props;
  useEffect(() => {
    const cat = catRef.current;
    if (!cat) return;
    applyOptions(cat, propsRef.current);
    if (listenGlobalInput) petAudio.setEnabled(purrEnabled);
  }, [coat, keyboardLayout, leftMouse, idleActions, sleepMinutes, purrEnabled, showKeyLabels, listenGlobalInput]);

  return <div ref={hostRef} className={className} style={{ position: 'relative', width: '100%', height: '100%' }} />;
}
