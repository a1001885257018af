import { describe, expect, it } from 'vitest';
import {
  bubbleToShow,
  figureBox,
  floatPlacement,
  formatCount,
  formatCountdown,
  petScaleOf,
  petWindowSize,
  sizeChanged,
  type PetMode,
} from './petLayout';

describe('petScaleOf', () => {
  it.each([
    [undefined, 1],
    [null, 1],
    [Number.NaN, 1],
    [2, 1.25],
    [0.5, 0.75],
    [1.1, 1.1],
  ])('%s → %s', (value, scale) => {
    expect(petScaleOf(value)).toBe(scale);
  });
});

describe('figureBox', () => {
  it.each<[number, PetMode, number, number]>([
    [1, 'cat3d', 356, 234],
    [1.25, 'cat3d', 445, 293],
    [0.75, 'cat3d', 267, 176],
    [1.25, 'classic', 445, 305],
  ])('scale %s, %s → %s × %s', (scale, mode, width, height) => {
    expect(figureBox(scale, mode)).toEqual({ width, height });
  });
});

describe('petWindowSize', () => {
  it.each<[string, number, PetMode, boolean, boolean, boolean, number, number]>([
    // name, scale, mode, reply open, pending note, reminder → width, height
    ['3D at rest', 1, 'cat3d', false, false, false, 390, 326],
    ['3D with a note', 1, 'cat3d', false, true, false, 390, 378],
    ['3D with a reminder', 1, 'cat3d', false, false, true, 390, 378],
    ['3D replying to a note', 1, 'cat3d', true, true, false, 390, 480],
    ['3D writing a new note', 1, 'cat3d', true, false, true, 390, 448],
    ['3D at 1.25 at rest', 1.25, 'cat3d', false, false, false, 470, 386],
    ['3D at 1.25 replying to a note', 1.25, 'cat3d', true, true, false, 470, 540],
    ['3D at 1.25 with a reminder', 1.25, 'cat3d', false, false, true, 470, 438],
    ['3D at 0.75, held at the minimum height', 0.75, 'cat3d', false, false, false, 390, 316],
    ['3D at 0.75 replying', 0.75, 'cat3d', true, true, false, 390, 421],
    ['classic at rest', 1, 'classic', false, false, false, 390, 336],
    ['classic replying to a note', 1, 'classic', true, true, false, 390, 490],
    ['classic at 1.1 with a reminder', 1.1, 'classic', false, false, true, 414, 413],
  ])('%s', (_name, scale, mode, replyOpen, hasPendingNote, hasReminder, width, height) => {
    expect(petWindowSize({ scale, mode, replyOpen, hasPendingNote, hasReminder })).toEqual({ width, height });
  });
});

describe('sizeChanged', () => {
  it.each([
    [{ width: 390, height: 340 }, { width: 390, height: 326 }, true],
    [{ width: 390, height: 326 }, { width: 392, height: 328 }, false],
    [{ width: 390, height: 326 }, { width: 388, height: 324 }, false],
    [{ width: 390, height: 326 }, { width: 393, height: 326 }, true],
    [{ width: 390, height: 326 }, { width: 390, height: 323 }, true],
  ])('%j → %j: %s', (last, next, changed) => {
    expect(sizeChanged(last, next)).toBe(changed);
  });
});

describe('floatPlacement', () => {
  it.each([
    ['heart', 'left', 0.5, 50, 204],
    ['heart', 'right', 1, 74, 212],
    ['key', 'left', 0, 8, 126],
    ['key', 'right', 1, 88, 150],
    ['mouse', 'right', 0.25, 77.5, 132],
  ] as const)('%s on the %s, r = %s → x %s%%, %s px up', (kind, side, r, x, bottom) => {
    expect(floatPlacement(kind, side, r)).toEqual({ x, bottom });
  });
});

describe('bubbleToShow', () => {
  const none = { replyOpen: false, hasReminder: false, hasPendingNote: false, speech: null, showSpeechBubble: true };
  it.each([
    ['reply form over everything', { ...none, replyOpen: true, hasReminder: true, hasPendingNote: true, speech: 'hi' }, 'reply'],
    ['reminder over a note', { ...none, hasReminder: true, hasPendingNote: true }, 'reminder'],
    ['note over speech', { ...none, hasPendingNote: true, speech: 'hi' }, 'note'],
    ['speech alone', { ...none, speech: 'hi' }, 'speech'],
    ['speech switched off', { ...none, speech: 'hi', showSpeechBubble: false }, null],
    ['nothing', none, null],
  ])('%s', (_name, state, bubble) => {
    expect(bubbleToShow(state)).toBe(bubble);
  });
});

describe('HUD texts', () => {
  it.each([
    [1500, '25:00'],
    [61.9, '01:01'],
    [59, '00:59'],
    [0, '00:00'],
    [6000, '100:00'],
  ])('countdown %s s → %s', (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [1000000, '1,000,000'],
  ])('count %s → %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});
