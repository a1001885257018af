import { describe, expect, it } from 'vitest';
import { type StateInputs, catState, initialSleepDelay, pickIdleAction, sleepDelayFromOption } from './behaviour';

const NOW = 1_000_000;
const calm: StateInputs = { now: NOW, asleep: false, petHeld: false, happyUntil: 0, lastKey: -1e12, lastMouse: -1e12, showMouse: true };

describe('catState', () => {
  it.each<[string, Partial<StateInputs>, string]>([
    ['asleep wins over everything', { asleep: true, petHeld: true, lastKey: NOW }, 'sleeping'],
    ['a held press on the head', { petHeld: true, lastKey: NOW }, 'petting'],
    ['still happy after the release', { happyUntil: NOW + 1, lastKey: NOW }, 'petting'],
    ['happiness just ended', { happyUntil: NOW, lastMouse: NOW }, 'mouse'],
    ['typing within 3000 ms', { lastKey: NOW - 2999, lastMouse: NOW }, 'typing'],
    ['typing over after 3000 ms', { lastKey: NOW - 3000 }, 'idle'],
    ['mouse within 2200 ms', { lastMouse: NOW - 2199 }, 'mouse'],
    ['mouse over after 2200 ms', { lastMouse: NOW - 2200 }, 'idle'],
    ['never "mouse" with the mouse hidden', { lastMouse: NOW, showMouse: false }, 'idle'],
    ['nothing going on', {}, 'idle'],
  ])('%s', (_name, over, expected) => {
    expect(catState({ ...calm, ...over })).toBe(expected);
  });
});

describe('sleep delay', () => {
  const min = 60_000;
  it.each([
    [undefined, 5 * min],
    [0, 5 * min],
    [10, 10 * min],
    [0.5, 1 * min],
    [500, 120 * min],
    [-1, Infinity],
  ])('factory option %s gives %f ms', (minutes, ms) => {
    expect(initialSleepDelay(minutes)).toBe(ms);
  });

  it.each([
    [0, Infinity],
    [-3, Infinity],
    [Number.NaN, Infinity],
    [1, min],
    [45, 45 * min],
    [500, 120 * min],
  ])('setOptions %f gives %f ms', (minutes, ms) => {
    expect(sleepDelayFromOption(minutes)).toBe(ms);
  });
});

describe('idle actions', () => {
  it('draws ear, lick and groom twice as often as the others', () => {
    const counts = new Map<string, number>();
    for (let i = 0; i < 14; i++) {
      const a = pickIdleAction(() => (i + 0.5) / 14);
      counts.set(a, (counts.get(a) ?? 0) + 1);
    }
    expect(counts.get('ear')).toBe(2);
    expect(counts.get('lick')).toBe(2);
    expect(counts.get('groom')).toBe(2);
    expect(counts.get('yawn')).toBe(1);
    expect(counts.size).toBe(11);
  });
});
