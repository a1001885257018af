import { describe, expect, it } from 'vitest';
import { type CatViewProps, PREVIEW_FPS, PREVIEW_REST_FPS, rendererOptions } from './CatView';

const looks: CatViewProps = {
  coat: 'calico', keyboardLayout: '65', leftMouse: false, idleActions: true, sleepMinutes: 5,
  purrEnabled: false, showKeyLabels: false,
};

describe('rendererOptions', () => {
  it.each([
    [1, 1],
    [2, 1.5],
    [1.25, 1.25],
  ])('the pet at device pixel ratio %d draws at ratio %d, as fast as the renderer paces it, keeping its canvas', (dpr, ratio) => {
    expect(rendererOptions(looks, dpr)).toEqual({ coat: 'calico', sleepMinutes: 5, idleActions: true, pixelRatio: ratio });
  });

  it.each([1, 2])('a preview at device pixel ratio %d draws at its on-screen size, at most 15 frames a second (8 at rest on software GL), and lets its context go', (dpr) => {
    expect(rendererOptions({ ...looks, preview: true }, dpr)).toEqual({
      coat: 'calico', sleepMinutes: 5, idleActions: true, pixelRatio: 1, maxFps: PREVIEW_FPS,
      restFps: PREVIEW_REST_FPS, keepCanvas: false,
    });
    expect([PREVIEW_FPS, PREVIEW_REST_FPS]).toEqual([15, 8]);
  });
});
