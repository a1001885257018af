/**
 * The cat's WebGL canvas: a WebGL 2 context (the page's spare one when it
 * fits), the three.js renderer over it, the halo drawn in the same frame
 * where WebGL 2 allows and as a CSS filter elsewhere, and giving the context
 * back (kept for the page's next cat, or lost at once) when the cat goes.
 */
import * as THREE from 'three';
import { type Halo, haloFilter } from './coats';
import { HaloPass, canDrawHalo } from './halo';
import { type RenderQuality, type RenderTier, chooseTier, pageRenderQuality, unmaskedRenderer } from './renderTier';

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

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export interface GlCanvasOptions {
  pixelRatio?: number;
  /** Keeps the drawing buffer between frames (the capture reads it later). */
  win7Capture?: boolean;
  renderQuality?: RenderQuality;
  /** false: the context goes at once when the cat goes, instead of waiting for the page's next cat. */
  keepCanvas?: boolean;
  onError?: (message: string) => void;
}

export interface GlCanvas {
  readonly canvas: HTMLCanvasElement;
  readonly tier: RenderTier;
  /** Sizes the drawing buffer and the camera to the host's CSS size, when it changed. */
  resize(w: number, h: number, camera: THREE.PerspectiveCamera): void;
  /** Sets the halo's colour for the coat's outline. */
  setHalo(outline: Halo): void;
  draw(scene: THREE.Scene, camera: THREE.PerspectiveCamera): void;
  /** Stops reporting a lost context (the first step of the cat's end). */
  detach(): void;
  /** Lets the halo and the renderer go and keeps or loses the context (the last step). */
  dispose(): void;
}

/** Puts a WebGL canvas into `host`; null (after `onError`) when no renderer can be made. */
export function createGlCanvas(host: HTMLElement, options: GlCanvasOptions): GlCanvas | null {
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

  return {
    canvas,
    tier,
    resize(w, h, camera) {
      const bw = Math.round(w * pixelRatio);
      const bh = Math.round(h * pixelRatio);
      if (canvas.width !== bw || canvas.height !== bh) {
        renderer.setSize(w, h, false);
        camera.aspect = w / h;
        camera.fov = w >= h ? 31 : 38;
        camera.updateProjectionMatrix();
      }
    },
    setHalo(outline) {
      if (halo) halo.setHalo(outline);
      else canvas.style.filter = haloFilter(outline);
    },
    draw(scene, camera) {
      if (halo) halo.render(scene, camera);
      else renderer.render(scene, camera);
    },
    detach() {
      canvas.removeEventListener('webglcontextlost', onContextLost);
    },
    dispose() {
      halo?.dispose();
      renderer.dispose();
      releaseCanvas(renderer, gl2, preserveDrawingBuffer, options.keepCanvas !== false);
    },
  };
}
