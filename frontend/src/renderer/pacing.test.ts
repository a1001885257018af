import { describe, expect, it } from 'vitest';
import { type BusyInputs, FramePacer, SleepStride, isBusy } from './pacing';

function sampled(gap: number, n = 7): FramePacer {
  const p = new FramePacer();
  for (let i = 0; i < n; i++) p.frameStarted(i * gap, true);
  return p;
}

describe('FramePacer', () => {
  it('follows display frames while busy until the display is measured', () => {
    const p = sampled(6.9, 3);
    expect(p.plan(true, false, 2)).toEqual({ kind: 'next-frame' });
  });

  it('keeps following display frames on a 60 Hz display', () => {
    expect(sampled(16.7).plan(true, false, 3)).toEqual({ kind: 'next-frame' });
  });

  it('holds a 144 Hz display to about 60 frames per second', () => {
    const p = sampled(6.944);
    expect(p.interval).toBeCloseTo(6.944, 6);
    expect(p.plan(true, false, 3)).toEqual({ kind: 'wait', ms: Math.round(16.7 - 3 - 0.35 * 6.944) });
  });

  it.each([
    [false, false, 55],
    [false, true, 85],
  ])('waits out the budget when not busy (asleep %s)', (_busy, asleep, budget) => {
    const p = sampled(16.7);
    expect(p.plan(false, asleep, 5)).toEqual({ kind: 'wait', ms: Math.round(budget - 5 - 0.35 * 16.7) });
  });

  it.each([
    // Frames tied to the display start part of an interval after the wait.
    ['tied to the display', 8, 0.35 * 16.7],
    ['started at once', 1, 1],
  ])('allows for how late frames after a wait start (%s)', (_what, late, slack) => {
    const p = sampled(16.7);
    let now = 200;
    for (let i = 0; i < 20; i++) {
      now += 40;
      p.waitEnded(now);
      now += late;
      p.frameStarted(now, false);
    }
    expect(p.plan(false, false, 5)).toEqual({ kind: 'wait', ms: Math.round(55 - 5 - slack) });
  });

  it('never waits less than 4 ms', () => {
    expect(sampled(16.7).plan(false, false, 200)).toEqual({ kind: 'wait', ms: 4 });
  });

  it.each([
    // 30 a second: busy frames wait, rest and sleep keep their own rates.
    [1000 / 30, true, false, 1000 / 30],
    [1000 / 30, false, false, 55],
    [1000 / 30, false, true, 85],
    // 15 a second: the idle rate is held down too.
    [1000 / 15, true, false, 1000 / 15],
    [1000 / 15, false, false, 1000 / 15],
    [1000 / 15, false, true, 85],
  ])('a pacer held to %d ms a frame (busy %s, asleep %s) waits out %d ms', (minFrameMs, busy, asleep, budget) => {
    const p = new FramePacer(minFrameMs);
    for (let i = 0; i < 7; i++) p.frameStarted(i * 16.7, true);
    expect(p.plan(busy, asleep, 5)).toEqual({ kind: 'wait', ms: Math.round(budget - 5 - 0.35 * 16.7) });
  });

  it.each([
    // At rest and awake the slower of the idle budget and the rest hold; busy and asleep keep theirs.
    [125, false, false, 125],
    [40, false, false, 1000 / 15],
    [125, true, false, 1000 / 15],
    [125, false, true, 85],
  ])('a pacer held to %d ms at rest (busy %s, asleep %s) waits out %d ms', (restFrameMs, busy, asleep, budget) => {
    const p = new FramePacer(1000 / 15, restFrameMs);
    for (let i = 0; i < 7; i++) p.frameStarted(i * 16.7, true);
    expect(p.plan(busy, asleep, 5)).toEqual({ kind: 'wait', ms: Math.round(budget - 5 - 0.35 * 16.7) });
  });

  it('a held pacer waits even before the display is measured', () => {
    expect(new FramePacer(1000 / 30).plan(true, false, 3)).toEqual({ kind: 'wait', ms: Math.round(1000 / 30 - 3) });
  });

  it('samples only gaps of 3.2–25 ms between directly chained frames, at most 6', () => {
    const p = new FramePacer();
    p.frameStarted(0, false);
    p.frameStarted(2, true); // too short
    p.frameStarted(40, true); // too long
    p.frameStarted(50, false); // after a wait: not a display interval
    expect(p.sampleCount).toBe(0);
    for (let i = 1; i <= 8; i++) p.frameStarted(50 + i * 16, true);
    expect(p.sampleCount).toBe(6);
    expect(p.interval).toBe(16);
  });
});

describe('isBusy', () => {
  const now = 100_000;
  const rest: BusyInputs = {
    now, asleep: false, sleepAt: 0, lastKey: -1e12, lastMouse: -1e12, petHeld: false, happy: false,
    mouseInHand: false, mousing: false, labelsShown: false,
  };
  it.each<[string, Partial<BusyInputs>, boolean]>([
    ['at rest', {}, false],
    ['a strike within 3000 ms', { lastKey: now - 2999 }, true],
    ['a strike 3000 ms ago', { lastKey: now - 3000 }, false],
    ['mouse activity within 2400 ms', { lastMouse: now - 2399 }, true],
    ['petted', { petHeld: true }, true],
    ['happy', { happy: true }, true],
    ['a key label shown', { labelsShown: true }, true],
    ['just fell asleep', { asleep: true, sleepAt: now - 899 }, true],
    ['asleep for a while, even with old activity flags', { asleep: true, sleepAt: now - 900, labelsShown: true }, false],
  ])('%s → %s', (_name, over, busy) => {
    expect(isBusy({ ...rest, ...over })).toBe(busy);
  });
});

describe('SleepStride', () => {
  // Per frame: a awake, b busy asleep (just fell asleep), s asleep; what is drawn.
  it.each([
    [1, 'aaassssss', '111111111'],
    [2, 'aassssss', '11101010'],
    [2, 'abbsssss', '11110101'],
    [2, 'sssasss', '1011101'],
    [3, 'assssssa', '11001001'],
  ])('stride %i over %s draws %s', (stride, frames, drawn) => {
    const s = new SleepStride(stride);
    const out = [...frames].map((f) => (s.draws(f !== 'a', f === 'b') ? '1' : '0')).join('');
    expect(out).toBe(drawn);
  });
});
