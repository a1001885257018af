import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, it } from 'vitest';
import { KEYBOARD_ROWS } from './keyboardRows';

/** Key code → label of the back end's key table, the codes the statistics are kept under. */
function backEndKeys(): Map<string, string> {
  const table = readFileSync(resolve(import.meta.dirname, '../../../../backend/input_hook/key_table.cc'), 'utf8');
  const keys = new Map([...table.matchAll(/\{0x[0-9A-Fa-f]+, "([A-Z0-9_]+)", "((?:[^"\\]|\\.)*)"/g)].map((m) => [m[1], m[2].replace(/\\(.)/g, '$1')]));
  // Letters and digits are not in the table: the back end names them by rule.
  for (const c of 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') keys.set(c, c);
  for (const d of '0123456789') keys.set(`D${d}`, d);
  return keys;
}

it('every key on the board is a key the back end counts, under the same label', () => {
  const keys = backEndKeys();
  const board = KEYBOARD_ROWS.flat();
  expect(board.filter((k) => keys.get(k.code) !== k.label).map((k) => [k.code, k.label, keys.get(k.code)])).toEqual([]);
});

it.each([
  [0, 14, 14.8, 'Esc', 'Bksp'],
  [1, 14, 14.8, 'Tab', '\\'],
  [2, 13, 14.8, 'Caps', 'Enter'],
  [3, 12, 14.4, 'Shift', 'Shift'],
  [4, 9, 15.2, 'Ctrl', '→'],
])('row %d: %d keys, %d units wide, %s … %s', (row, count, width, first, last) => {
  const keys = KEYBOARD_ROWS[row];
  expect(keys).toHaveLength(count);
  expect(keys.reduce((s, k) => s + k.width, 0)).toBeCloseTo(width, 6);
  expect([keys[0].label, keys.at(-1)!.label]).toEqual([first, last]);
});
