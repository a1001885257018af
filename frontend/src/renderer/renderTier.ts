/**
 * Render tiers. On hardware GL the cat is drawn exactly as designed (the
 * `full` tier). On a software rasteriser (Mesa's llvmpipe or softpipe,
 * SwiftShader, Microsoft's "Basic Render Driver"…) every pixel costs CPU,
 * so the `software` tier draws the same picture more cheaply: no
 * multisampling (the halo pass smooths the edges instead), busy frames held
 * to 30 a second, and frames that would repeat the last picture skipped.
 */

export type RenderQuality = 'auto' | 'full' | 'software';
export type RenderTier = 'full' | 'software';

export interface TierParams {
  /** Samples of the scene's render target (0: a plain target). */
  samples: number;
  /** Whether the halo pass smooths the scene's edges itself. */
  smoothEdges: boolean;
  /** Shortest time between busy frames (ms); 0 follows the display. */
  busyFrameMs: number;
  /** Whether a frame whose scene did not move is skipped. */
  skipUnchanged: boolean;
}

const TIERS: Record<RenderTier, TierParams> = {
  full: { samples: 4, smoothEdges: false, busyFrameMs: 0, skipUnchanged: false },
  software: { samples: 0, smoothEdges: false, busyFrameMs: 1000 / 30, skipUnchanged: true },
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
