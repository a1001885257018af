import { describe, expect, it } from 'vitest';
import { HOLD_MAX, HeldInput } from './heldInput';

describe('HeldInput.update', () => {
  it('derives releases and presses from the complete held state', () => {
    const h = new HeldInput();
    expect(h.update(['KeyA', 'KeyB'], [], 0)).toMatchObject({ pressed: ['KeyA', 'KeyB'], released: [] });
    expect(h.update(['KeyB', 'KeyC'], [], 10)).toMatchObject({ pressed: ['KeyC'], released: ['KeyA'] });
    expect(h.update(new Set(['KeyB', 'KeyC']), [], 20)).toMatchObject({ pressed: [], released: [] });
    expect(h.update([], [], 30)).toMatchObject({ pressed: [], released: ['KeyB', 'KeyC'] });
  });

  it('counts only the number of held mouse buttons', () => {
    const h = new HeldInput();
    expect(h.update([], [0], 0)).toMatchObject({ buttonsChanged: true, buttonsDown: true });
    expect(h.update([], [2], 5)).toMatchObject({ buttonsChanged: false });
    expect(h.update([], [0, 2], 6)).toMatchObject({ buttonsChanged: true, buttonsDown: true });
    expect(h.update([], [], 7)).toMatchObject({ buttonsChanged: true, buttonsDown: false });
  });
});

describe('HeldInput long holds', () => {
  it(`lets go of a key held longer than ${HOLD_MAX} ms, once`, () => {
    const h = new HeldInput();
    h.update(['KeyA', 'KeyB'], [], 0);
    h.update(['KeyA', 'KeyB', 'KeyC'], [], 500);
    expect(h.expiredKeys(HOLD_MAX)).toEqual([]);
    expect(h.expiredKeys(HOLD_MAX + 1)).toEqual(['KeyA', 'KeyB']);
    expect(h.expiredKeys(HOLD_MAX + 200)).toEqual([]);
    expect(h.expiredKeys(HOLD_MAX + 501)).toEqual(['KeyC']);
  });

  it('strikes a let-go key again only after it is reported up and down anew', () => {
    const h = new HeldInput();
    h.update(['KeyA'], [], 0);
    h.expiredKeys(2000);
    expect(h.update(['KeyA'], [], 2100).pressed).toEqual([]);
    expect(h.update([], [], 2200).released).toEqual(['KeyA']);
    expect(h.update(['KeyA'], [], 2300).pressed).toEqual(['KeyA']);
  });

  it('stops counting mouse buttons held longer than the limit', () => {
    const h = new HeldInput();
    h.update([], [0], 100);
    expect(h.buttonsExpired(100 + HOLD_MAX)).toBe(false);
    expect(h.buttonsExpired(101 + HOLD_MAX)).toBe(true);
    h.update([], [], 2000);
    expect(h.buttonsExpired(9000)).toBe(false);
  });

  it('forgetting keys drops the remembered set and press times', () => {
    const h = new HeldInput();
    h.update(['KeyA'], [], 0);
    expect(h.forgetKeys()).toEqual(['KeyA']);
    expect(h.expiredKeys(5000)).toEqual([]);
    expect(h.update(['KeyA'], [], 5000).pressed).toEqual(['KeyA']);
  });
});
