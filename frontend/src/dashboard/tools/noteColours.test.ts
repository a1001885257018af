import { describe, expect, it } from 'vitest';
import { NOTE_COLOURS, noteColourOf } from './noteColours';

describe('sticky-note colours', () => {
  it.each([
    ['cream', 'cream'],
    ['peach', 'peach'],
    ['sky', 'sky'],
    ['mint', 'mint'],
    ['', 'cream'],
    ['Sky', 'cream'],
    ['purple', 'cream'],
    // Names every object inherits are not colours.
    ['constructor', 'cream'],
    ['toString', 'cream'],
    ['__proto__', 'cream'],
    ['hasOwnProperty', 'cream'],
  ])('%j shows as %s', (stored, shown) => {
    expect(noteColourOf(stored)).toBe(shown);
    expect(NOTE_COLOURS[noteColourOf(stored)]).toMatch(/^#[0-9a-f]{6}$/);
  });
});
