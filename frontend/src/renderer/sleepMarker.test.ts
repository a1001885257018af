import { describe, expect, it } from 'vitest';
import { easeInOut, floatPose, poseSleepMarker } from './sleepMarker';

describe('sleep marker float', () => {
  it.each<[number, number, number]>([
    // elapsed ms, opacity, rise in px
    [-100, 0.55, 0],
    [0, 0.55, 0],
    [600, 0.775, -4], // half way up: ease-in-out is symmetric
    [1200, 1, -8], // the top
    [1800, 0.775, -4],
    [2400, 0.55, 0], // and round again
    [3600, 1, -8],
  ])('at %i ms: opacity %f, %f px', (ms, opacity, dy) => {
    const pose = floatPose(ms);
    expect(pose.opacity).toBeCloseTo(opacity, 3);
    expect(pose.dy).toBeCloseTo(dy, 3);
    expect(pose.dx).toBeCloseTo(-dy / 4, 3);
  });

  it('eases in and out as CSS does', () => {
    // cubic-bezier(0.42, 0, 0.58, 1): slow at both ends.
    expect(easeInOut(0.25)).toBeCloseTo(0.1291, 3);
    expect(easeInOut(0.75)).toBeCloseTo(0.8709, 3);
    expect(easeInOut(0.1)).toBeLessThan(0.1);
  });

  /** Spans whose style counts the writes to it. */
  const countingSpans = () =>
    [0, 1, 2].map(() => {
      const values: Record<string, string> = { opacity: '', transform: '' };
      const span = { writes: 0, style: {} as Record<string, string> };
      for (const key of Object.keys(values)) {
        Object.defineProperty(span.style, key, {
          get: () => values[key],
          set: (v: string) => { span.writes++; values[key] = v; },
        });
      }
      return span as unknown as HTMLElement & { writes: number };
    });

  it('starts the second and third Z 0.45 s and 0.9 s after the first', () => {
    const spans = countingSpans();
    poseSleepMarker(spans, 1200);
    expect(spans.map((s) => Number(s.style.opacity))).toEqual([1, floatPose(750).opacity, floatPose(300).opacity].map((o) => Number(o.toFixed(2))));
    expect(spans[0].style.transform).toBe('translate(2.0px, -8.0px)');
    poseSleepMarker(spans, 450);
    expect(spans[1].style.opacity).toBe('0.55');
  });

  it('writes a span only when its pose changes', () => {
    const spans = countingSpans();
    poseSleepMarker(spans, 1200);
    expect(spans.map((s) => s.writes)).toEqual([2, 2, 2]);
    poseSleepMarker(spans, 1200);
    expect(spans.map((s) => s.writes)).toEqual([2, 2, 2]);
    poseSleepMarker(spans, 1500);
    expect(spans.map((s) => s.writes)).toEqual([4, 4, 4]);
    // Before their start the second and third stay at rest, written once.
    const fresh = countingSpans();
    poseSleepMarker(fresh, 100);
    poseSleepMarker(fresh, 200);
    expect(fresh.map((s) => s.writes)).toEqual([4, 2, 2]);
  });
});
