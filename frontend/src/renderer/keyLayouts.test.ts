import { describe, expect, it } from 'vitest';
import { LAYOUTS, LAYOUT_IDS, baseCentre, keyClass, keyPlace, mousePlace, normaliseLayoutId } from './keyLayouts';

function place(layout: '65' | '104' | '98', code: string) {
  const l = LAYOUTS[layout];
  const spec = l.keys.find((k) => k.code === code);
  if (!spec) throw new Error(`${code} missing from ${layout}`);
  return keyPlace(l, spec);
}

describe('key positions', () => {
  it.each([
    // layout, code, x, z (hand computed from column, width, row and span)
    ['65', 'Backquote', 1.5425, 1.73],
    ['65', 'KeyJ', 0.1475, 1.37],
    ['65', 'Space', 0.2825, 1.01],
    ['65', 'Enter', 0.2825 + (7.5 - 13.875) * 0.18, 1.37],
    ['104', 'Escape', 1.5425, 1.955],
    ['104', 'NumpadAdd', 0.2825 + (7.5 - 22.2) * 0.18, 1.46],
    ['104', 'ArrowLeft', 0.2825 + (7.5 - 15.85) * 0.18, 1.01],
    ['98', 'F12', 0.2825 + (7.5 - 12.5) * 0.18, 1.955],
    ['98', 'ArrowUp', -0.982, 0.92 + (6.25 - 4.82) * 0.18],
    ['98', 'Numpad0', 0.2825 + (7.5 - 17.1) * 0.18, 1.01],
    ['98', 'PageDown', 0.2825 + (7.5 - 19.1) * 0.18, 0.92 + (6.25 - 0.45) * 0.18],
  ] as const)('%s %s sits at x %f, z %f', (layout, code, x, z) => {
    const p = place(layout, code);
    expect(p.x).toBeCloseTo(x, 6);
    expect(p.z).toBeCloseTo(z, 6);
  });

  it('measures offsets from the base centre', () => {
    expect(baseCentre(LAYOUTS['65'])).toEqual({ x: 0.2825, z: expect.closeTo(1.37, 9) });
    expect(baseCentre(LAYOUTS['104']).x).toBeCloseTo(-0.4105, 6);
    expect(place('104', 'Escape').ox).toBeCloseTo(1.5425 + 0.4105, 6);
  });

  it('puts the mouse just off the screen-left end of the board', () => {
    expect(mousePlace(LAYOUTS['65'])).toEqual({ x: expect.closeTo(-1.5125, 6), z: 1.08 });
    expect(mousePlace(LAYOUTS['104']).x).toBeCloseTo(-0.4105 - 2.043 - 0.445, 6);
  });

  it.each(LAYOUT_IDS)('layout %s: keys stay on the board and never overlap', (id) => {
    const l = LAYOUTS[id];
    const codes = new Set<string>();
    for (const k of l.keys) {
      expect(codes.has(k.code), k.code).toBe(false);
      codes.add(k.code);
      expect(k.u).toBeGreaterThanOrEqual(0);
      expect(k.u + k.w).toBeLessThanOrEqual(l.units + 1e-9);
      expect(k.row + k.span).toBeLessThanOrEqual(l.rows + 1e-9);
    }
    for (const a of l.keys) {
      for (const b of l.keys) {
        if (a === b) continue;
        const overlapX = a.u < b.u + b.w - 1e-9 && b.u < a.u + a.w - 1e-9;
        const overlapY = a.row < b.row + b.span - 1e-9 && b.row < a.row + a.span - 1e-9;
        expect(overlapX && overlapY, `${a.code} overlaps ${b.code}`).toBe(false);
      }
    }
  });

  it('the 65% board has five full rows of 15 units', () => {
    const l = LAYOUTS['65'];
    for (let row = 0; row < 5; row++) {
      const width = l.keys.filter((k) => k.row === row).reduce((s, k) => s + k.w, 0);
      expect(width).toBeCloseTo(15, 9);
    }
  });

  it('an unknown layout id selects the 65% board', () => {
    expect(normaliseLayoutId('104')).toBe('104');
    expect(normaliseLayoutId('87')).toBe('65');
    expect(normaliseLayoutId(undefined)).toBe('65');
  });
});

describe('key colour classes', () => {
  it.each([
    ['65', 'Backquote', 'accent'],
    ['65', 'Enter', 'accent'],
    ['65', 'Backspace', 'mod'],
    ['65', 'AltLeft', 'mod'],
    ['65', 'MetaRight', 'mod'],
    ['65', 'Space', 'plain'],
    ['65', 'KeyA', 'plain'],
    ['104', 'Backquote', 'plain'],
    ['104', 'Escape', 'accent'],
    ['104', 'Delete', 'mod'],
    ['104', 'Numpad0', 'mod'],
    ['104', 'F5', 'plain'],
    ['98', 'Delete', 'plain'],
    ['98', 'ControlRight', 'mod'],
    ['98', 'NumpadEnter', 'accent'],
    ['98', 'Space', 'plain'],
  ] as const)('%s %s is %s', (layout, code, cls) => {
    const spec = LAYOUTS[layout].keys.find((k) => k.code === code)!;
    expect(keyClass(spec)).toBe(cls);
  });
});
