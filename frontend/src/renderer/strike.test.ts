import { describe, expect, it } from 'vitest';
import { STRIKE, strikePosition } from './strike';

const start = { x: -0.23, y: 0.11, z: 0.76 };
const target = { x: 0.1475, y: 0.29, z: 1.37 };

describe('strike curve', () => {
  it.each([
    // elapsed, expected y: linear rise to top = target + 0.7 = 0.99 over 30 ms, then a square fall to 0.26
    [0, 0.11],
    [15, 0.11 + (0.99 - 0.11) / 2],
    [30, 0.99],
    [53, 0.99 + (0.26 - 0.99) * 0.25],
    [76, 0.26],
  ])('at %i ms the paw is at height %f', (elapsed, y) => {
    expect(strikePosition(start, target, elapsed).y).toBeCloseTo(y, 6);
  });

  it('eases out horizontally over 60 ms (cubic)', () => {
    const at30 = strikePosition(start, target, 30);
    const k = 1 - 0.5 ** 3;
    expect(at30.x).toBeCloseTo(start.x + (target.x - start.x) * k, 6);
    expect(at30.z).toBeCloseTo(start.z + (target.z - start.z) * k, 6);
    expect(strikePosition(start, target, 60).x).toBeCloseTo(target.x, 9);
    expect(strikePosition(start, target, 70).z).toBeCloseTo(target.z, 9);
  });

  it('lands 0.03 into the key', () => {
    const land = strikePosition(start, target, STRIKE);
    expect(land.y).toBeCloseTo(target.y - 0.03, 9);
  });

  it('a raised paw arcs from its own height when that is above the usual top', () => {
    const raised = { x: -0.46, y: 1.078, z: 0.9 };
    // A raised paw starts 30 ms into the strike: already at the top, it only falls.
    expect(strikePosition(raised, target, 30).y).toBeCloseTo(1.078, 9);
    expect(strikePosition(raised, target, 53).y).toBeCloseTo(1.078 + (0.26 - 1.078) * 0.25, 6);
  });
});
