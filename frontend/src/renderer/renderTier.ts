/**
 * Render tiers. On hardware GL the cat is drawn exactly as designed (the
 * `full` tier). On a software rasteriser (Mesa's llvmpipe or softpipe,
 * SwiftShader, Microsoft's "Basic Render Driver"…) every frame costs CPU,
 * so the `software` tier draws less: busy frames held to 30 a second, a
 * sleeping cat shown on every second frame (about 6 a second), the round
 * parts of the figure with fewer segments, and a frame skipped while nothing
 * in the scene has moved by a visible amount since the last one drawn. Each
 * frame it draws matches the full tier's within the tier check's limits
 * (multisampling is kept: without it the whiskers break up and the outline
 * thins, see docs/performance.md).
 */

export type RenderQuality = 'auto' | 'full' | 'software';
export type RenderTier = 'full' | 'software';

export interface TierParams {
  /** Shortest time between busy frames (ms); 0 follows the display. */
  busyFrameMs: number;
  /** Whether a frame whose scene did not move is skipped. */
  skipUnchanged: boolean;
  /** Asleep (and past the busy moment of falling asleep), one frame in this many is drawn. */
  asleepStride: number;
  /** Scale of the figure's segment counts (1: as designed). */
  figureDetail: number;
}

const TIERS: Record<RenderTier, TierParams> = {
  full: { busyFrameMs: 0, skipUnchanged: false, asleepStride: 1, figureDetail: 1 },
  software: { busyFrameMs: 1000 / 30, skipUnchanged: true, asleepStride: 2, figureDetail: 0.6 },
};

export function tierParams(tier: RenderTier): TierParams {
  return TIERS[tier];
}

/** Names that only software rasterisers report as their renderer. */
const SOFTWARE_RENDERERS = /llvmpipe|softpipe|swrast|swiftshader|software|basic render driver/i;

/** Whether a GL renderer string names a software rasteriser. */
export function isSoftwareRenderer(renderer: string): boolean {
  return SOFTWARE_RENDERERS.test(renderer);
}

/** The quality asked for by a text (the page address's `quality`, a setting); anything unknown is `auto`. */
export function parseRenderQuality(text: string | null | undefined): RenderQuality {
  return text === 'full' || text === 'software' ? text : 'auto';
}

/** The tier for a requested quality and the context's renderer string (null when it cannot be read). */
export function chooseTier(quality: RenderQuality, renderer: string | null): RenderTier {
  if (quality !== 'auto') return quality;
  return renderer !== null && isSoftwareRenderer(renderer) ? 'software' : 'full';
}

/** The unmasked renderer string of a context, or null when the context hides it. */
export function unmaskedRenderer(gl: WebGLRenderingContext | WebGL2RenderingContext): string | null {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const value = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  return typeof value === 'string' ? value : null;
}

let pageQuality: RenderQuality | null = null;

/** The quality the page was opened with (`?quality=`), read once. */
export function pageRenderQuality(): RenderQuality {
  if (pageQuality === null) {
    pageQuality = parseRenderQuality(
      typeof window === 'undefined' ? null : new URLSearchParams(window.location.search).get('quality'),
    );
  }
  return pageQuality;
}
