import { describe, expect, it } from 'vitest';
import { LAYOUTS, baseCentre } from './keyLayouts';
import { LEFT_HAND, aimForKey, mousePawFor, pawForHand, pawForKey } from './paws';

const NOW = 100_000;
const LONG_AGO = -1e12;

describe('pawForKey', () => {
  it.each([
    ['KeyA', 'R'], ['KeyT', 'R'], ['Escape', 'R'], ['F5', 'R'], ['ControlLeft', 'R'], ['Digit5', 'R'],
    ['KeyY', 'L'], ['Digit6', 'L'], ['F6', 'L'], ['Enter', 'L'], ['ShiftRight', 'L'], ['ArrowUp', 'L'], ['Numpad1', 'L'],
  ])('%s is struck by paw %s (the board faces the cat)', (code, paw) => {
    expect(pawForKey(code, NOW, LONG_AGO, 'L')).toBe(paw);
  });

  it('covers exactly the 33 codes of the left hand', () => {
    expect(LEFT_HAND.size).toBe(33);
  });

  it.each([
    // [ms since mouse activity, mouse paw, expected]
    [0, 'L', 'R'],
    [1600, 'L', 'R'],
    [1601, 'L', 'L'],
    [500, 'R', 'L'],
    [2000, 'R', 'L'],
  ] as const)('Space %i ms after mouse activity with mouse paw %s goes to paw %s', (since, mousePaw, expected) => {
    expect(pawForKey('Space', NOW, NOW - since, mousePaw)).toBe(expected);
  });

  it('a key keeps its paw on a left-handed desk', () => {
    const mousePaw = mousePawFor(-1);
    expect(mousePaw).toBe('R');
    expect(pawForKey('KeyA', NOW, NOW, mousePaw)).toBe('R');
    expect(pawForKey('KeyJ', NOW, NOW, mousePaw)).toBe('L');
  });

  it('maps the owner hand of a tap to the paw on the other side of the picture', () => {
    expect(pawForHand('Left')).toBe('R');
    expect(pawForHand('Right')).toBe('L');
    expect(pawForHand('anything')).toBe('L');
  });
});

describe('aimForKey', () => {
  const l65 = LAYOUTS['65'];
  const base = baseCentre(l65).x;

  it('aims at the key centre, just above the cap', () => {
    const aim = aimForKey('KeyJ', 'L', l65, base);
    expect(aim.keyCode).toBe('KeyJ');
    expect(aim.target.x).toBeCloseTo(0.1475, 6);
    expect(aim.target.y).toBeCloseTo(0.29, 6);
    expect(aim.target.z).toBeCloseTo(1.37, 6);
    expect(aim.gazeOffset).toBeCloseTo(0.1475 - 0.2825, 6);
  });

  it('each paw hits its own end of the space bar', () => {
    expect(aimForKey('Space', 'L', l65, base).target.x).toBeCloseTo(0.2825 - 0.3, 6);
    expect(aimForKey('Space', 'R', l65, base).target.x).toBeCloseTo(0.2825 + 0.3, 6);
  });

  it('strikes a fixed spot on its own side for a key the board lacks', () => {
    const left = aimForKey('F5', 'R', l65, base);
    expect(left.keyCode).toBeNull();
    expect(left.target).toEqual({ x: 0.8, y: expect.closeTo(0.29, 6), z: expect.closeTo(1.47, 6) });
    expect(aimForKey('F9', 'L', l65, base).target.x).toBe(-0.8);
  });

  it('on a mirrored desk a key moves with its base but keeps its offset', () => {
    const mirrored = aimForKey('KeyJ', 'L', l65, -base);
    expect(mirrored.target.x).toBeCloseTo(-0.2825 + (0.1475 - 0.2825), 6);
    expect(mirrored.gazeOffset).toBeCloseTo(0.1475 - 0.2825, 6);
    // A missing key's gaze offset is measured from the moved base.
    expect(aimForKey('F5', 'R', l65, -base).gazeOffset).toBeCloseTo(0.8 + 0.2825, 6);
  });
});
