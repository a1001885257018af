import { describe, expect, it } from 'vitest';
import { RawInputDriver, pointerAim, purrLevel, type RawInputTarget } from './catInput';
import type { CatRawInputEvent } from '../services/types';

type Call = [string, ...unknown[]];

function recorder(): { target: RawInputTarget; calls: Call[] } {
  const calls: Call[] = [];
  const target: RawInputTarget = {
    setInput: (keys, buttons) => calls.push(['setInput', [...keys], [...buttons]]),
    setMouseActive: () => calls.push(['setMouseActive']),
    mouseWheel: (d) => calls.push(['mouseWheel', d]),
    setPointerNdc: (x, y) => calls.push(['setPointerNdc', x, y]),
    nudgeMouse: (dx, dy) => calls.push(['nudgeMouse', dx, dy]),
  };
  return { target, calls };
}

describe('RawInputDriver', () => {
  it('hands the renderer the complete held state on every press and release', () => {
    const { target, calls } = recorder();
    const driver = new RawInputDriver(target, () => ({ width: 356, height: 228 }));
    const events: CatRawInputEvent[] = [
      { kind: 'keyDown', code: 'KeyA' },
      { kind: 'keyDown', code: 'ShiftLeft' },
      { kind: 'mouseDown', button: 'Left' },
      { kind: 'keyUp', code: 'KeyA' },
      { kind: 'mouseUp', button: 'Left' },
      { kind: 'mouseWheel', delta: -1 },
      { kind: 'mouseWheel', delta: 0 },
      { kind: 'keyDown' },
      { kind: 'mouseMoved', nx: 0.5 },
    ];
    events.forEach((e) => driver.handle(e));
    expect(calls).toEqual([
      ['setInput', ['KeyA'], []],
      ['setInput', ['KeyA', 'ShiftLeft'], []],
      ['setInput', ['KeyA', 'ShiftLeft'], ['Left']],
      ['setMouseActive'],
      ['setInput', ['ShiftLeft'], ['Left']],
      ['setInput', ['ShiftLeft'], []],
      ['mouseWheel', -1],
    ]);
  });

  it('smooths the pointer and nudges the desk mouse by the raw step', () => {
    const { target, calls } = recorder();
    let now = 1000;
    let host = { width: 356, height: 228 };
    const driver = new RawInputDriver(target, () => host, () => now);
    // Expected values worked out by hand from the smoothing rule.
    driver.handle({ kind: 'mouseMoved', nx: 1, ny: 0.5 });
    now = 1050;
    driver.handle({ kind: 'mouseMoved', nx: 0.9, ny: 0.4 });
    now = 2000; // a long pause counts as 0.1 s
    host = { width: 0, height: 0 };
    driver.handle({ kind: 'mouseMoved', nx: 0.1, ny: 0.9 });

    const ndc = calls.filter((c) => c[0] === 'setPointerNdc').map((c) => c.slice(1) as number[]);
    const expected = [
      [0.1375169697, 0.1930468115],
      [0.3021406427, 0.1367452718],
      [-0.2471076794, 0.4836893578],
    ];
    ndc.forEach(([x, y], i) => {
      expect(x).toBeCloseTo(expected[i][0], 8);
      expect(y).toBeCloseTo(expected[i][1], 8);
    });
    const nudges = calls.filter((c) => c[0] === 'nudgeMouse').map((c) => c.slice(1) as number[]);
    expect(nudges).toHaveLength(2);
    expect(nudges[0][0]).toBeCloseTo(-0.1424, 10);
    expect(nudges[0][1]).toBeCloseTo(-0.0912, 10);
    expect(nudges[1]).toEqual([-0.16, 0.12]);
    expect(calls.filter((c) => c[0] === 'setMouseActive')).toHaveLength(3);
  });
});

describe('purrLevel', () => {
  it.each([
    [true, 'petting', 0.85],
    [true, 'sleeping', 0.35],
    [true, 'typing', 0],
    [false, 'petting', 0],
    [false, 'sleeping', 0],
  ])('enabled %s, %s → %s', (enabled, state, level) => {
    expect(purrLevel(enabled, state)).toBe(level);
  });
});

describe('pointerAim', () => {
  it.each([
    [0.5, 0.38, 0, 0],
    [1, 0, 0.7, -0.456],
    [2, -1, 0.7, -0.456],
    [0, 1, -0.7, 0.744],
  ])('(%s, %s) → (%s, %s)', (px, py, x, y) => {
    const aim = pointerAim(px, py);
    expect(aim.x).toBeCloseTo(x, 10);
    expect(aim.y).toBeCloseTo(y, 10);
  });
});
