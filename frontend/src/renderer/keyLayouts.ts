/**
 * The three little keyboards: key specifications, colour classes and where
 * every key cap sits on the desk. The board faces the cat, so column 0 is on
 * the picture's right and row 0 (the board's top row) is farthest from the cat.
 */

export type KeyClass = 'accent' | 'mod' | 'plain';
export type LayoutId = '65' | '104' | '98';

export interface KeySpec {
  code: string;
  label: string;
  /** Start column in key units. */
  u: number;
  /** Row (top of the key) in key units. */
  row: number;
  /** Width in key units. */
  w: number;
  /** Height in rows. */
  span: number;
  cls?: KeyClass;
}

export interface LayoutSpec {
  id: LayoutId;
  units: number;
  rows: number;
  keys: KeySpec[];
}

/** One key unit in world units and the keyboard's near edge. */
export const KB = { unit: 0.18, z0: 0.92 } as const;
/** Height of a key cap's top surface. */
export const KEY_TOP = 0.2;
/** Shifts keyboard and mouse so the default board and mouse are centred on the cat. */
export const DESK_DX = 0.2825;

export const KEY_COLOURS: Record<KeyClass, string> = {
  accent: '#f2b25c',
  mod: '#e3dfce',
  plain: '#fbfbf3',
};

export function keyClass(spec: KeySpec): KeyClass {
  if (spec.cls) return spec.cls;
  if (spec.code === 'Enter' || spec.code === 'Backquote') return 'accent';
  if ((spec.w > 1 && spec.code !== 'Space') || /^(Alt|Meta|Control)/.test(spec.code)) return 'mod';
  return 'plain';
}

type RowKey = [code: string, label: string, w?: number];

/** Lays a row out left to right from column 0, each key right after the previous. */
function runRow(row: number, keys: RowKey[]): KeySpec[] {
  let u = 0;
  return keys.map(([code, label, w = 1]) => {
    const spec: KeySpec = { code, label, u, row, w, span: 1 };
    u += w;
    return spec;
  });
}

function letters(chars: string): RowKey[] {
  return [...chars].map((c) => [`Key${c}`, c] as RowKey);
}

const DIGITS: RowKey[] = [...'1234567890'].map((d) => [`Digit${d}`, d] as RowKey);

function layout65(): LayoutSpec {
  const keys = [
    ...runRow(0, [['Backquote', '`'], ...DIGITS, ['Minus', '-'], ['Equal', '='], ['Backspace', '⌫', 2]]),
    ...runRow(1, [['Tab', '⇥', 1.5], ...letters('QWERTYUIOP'), ['BracketLeft', '['], ['BracketRight', ']'], ['Backslash', '\\', 1.5]]),
    ...runRow(2, [['CapsLock', '⇪', 1.75], ...letters('ASDFGHJKL'), ['Semicolon', ';'], ['Quote', "'"], ['Enter', '⏎', 2.25]]),
    ...runRow(3, [['ShiftLeft', '⇧', 2.25], ...letters('ZXCVBNM'), ['Comma', ','], ['Period', '.'], ['Slash', '/'], ['ShiftRight', '⇧', 2.75]]),
    ...runRow(4, [
      ['ControlLeft', '⌃', 1.25], ['AltLeft', '⌥', 1.25], ['MetaLeft', '⌘', 1.25], ['Space', 'space', 7.5],
      ['MetaRight', '⌘', 1.25], ['AltRight', '⌥', 1.25], ['ControlRight', '⌃', 1.25],
    ]),
  ];
  return { id: '65', units: 15, rows: 5, keys };
}

function key(code: string, label: string, u: number, row: number, w = 1, span = 1, cls?: KeyClass): KeySpec {
  return cls ? { code, label, u, row, w, span, cls } : { code, label, u, row, w, span };
}

function run(row: number, start: number, chars: RowKey[]): KeySpec[] {
  return chars.map(([code, label, w = 1], i) => key(code, label, start + i, row, w));
}

/** The main block shared by the full-size and the compact board (rows 1.25 … 5.25 left of the navigation keys). */
function mainBlock(shiftRightWidth: number): KeySpec[] {
  return [
    key('Backquote', '`', 0, 1.25, 1, 1, 'plain'),
    ...run(1.25, 1, DIGITS),
    key('Minus', '-', 11, 1.25),
    key('Equal', '=', 12, 1.25),
    key('Backspace', '⌫', 13, 1.25, 2),
    key('Tab', '⇥', 0, 2.25, 1.5),
    ...run(2.25, 1.5, letters('QWERTYUIOP')),
    key('BracketLeft', '[', 11.5, 2.25),
    key('BracketRight', ']', 12.5, 2.25),
    key('Backslash', '\\', 13.5, 2.25, 1.5),
    key('CapsLock', '⇪', 0, 3.25, 1.75),
    ...run(3.25, 1.75, letters('ASDFGHJKL')),
    key('Semicolon', ';', 10.75, 3.25),
    key('Quote', "'", 11.75, 3.25),
    key('Enter', '⏎', 12.75, 3.25, 2.25, 1, 'accent'),
    key('ShiftLeft', '⇧', 0, 4.25, 2.25),
    ...run(4.25, 2.25, letters('ZXCVBNM')),
    key('Comma', ',', 9.25, 4.25),
    key('Period', '.', 10.25, 4.25),
    key('Slash', '/', 11.25, 4.25),
    key('ShiftRight', '⇧', 12.25, 4.25, shiftRightWidth),
    key('ControlLeft', 'Ctrl', 0, 5.25, 1.25),
    key('MetaLeft', 'Win', 1.25, 5.25, 1.25),
    key('AltLeft', 'Alt', 2.5, 5.25, 1.25),
  ];
}

const NAV_X = 15.35;
const NUM_X = 18.7;

function layout104(): LayoutSpec {
  const fkeys = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map((n) => {
    const u = n <= 4 ? 1 + n : n <= 8 ? 1.5 + n : 2 + n;
    return key(`F${n}`, `F${n}`, u, 0);
  });
  const keys = [
    key('Escape', 'Esc', 0, 0, 1, 1, 'accent'),
    ...fkeys,
    key('PrintScreen', 'Prt', NAV_X, 0, 1, 1, 'mod'),
    key('ScrollLock', 'Scr', NAV_X + 1, 0, 1, 1, 'mod'),
    key('Pause', 'Pau', NAV_X + 2, 0, 1, 1, 'mod'),
    ...mainBlock(2.75),
    key('Insert', 'Ins', NAV_X, 1.25, 1, 1, 'mod'),
    key('Home', 'Hm', NAV_X + 1, 1.25, 1, 1, 'mod'),
    key('PageUp', 'PU', NAV_X + 2, 1.25, 1, 1, 'mod'),
    key('NumLock', 'Num', NUM_X, 1.25, 1, 1, 'mod'),
    key('NumpadDivide', '/', NUM_X + 1, 1.25, 1, 1, 'mod'),
    key('NumpadMultiply', '*', NUM_X + 2, 1.25, 1, 1, 'mod'),
    key('NumpadSubtract', '-', NUM_X + 3, 1.25, 1, 1, 'mod'),
    key('Delete', 'Del', NAV_X, 2.25, 1, 1, 'mod'),
    key('End', 'End', NAV_X + 1, 2.25, 1, 1, 'mod'),
    key('PageDown', 'PD', NAV_X + 2, 2.25, 1, 1, 'mod'),
    ...run(2.25, NUM_X, [['Numpad7', '7'], ['Numpad8', '8'], ['Numpad9', '9']]),
    key('NumpadAdd', '+', NUM_X + 3, 2.25, 1, 2, 'mod'),
    ...run(3.25, NUM_X, [['Numpad4', '4'], ['Numpad5', '5'], ['Numpad6', '6']]),
    key('ArrowUp', '↑', NAV_X + 1, 4.25, 1, 1, 'mod'),
    ...run(4.25, NUM_X, [['Numpad1', '1'], ['Numpad2', '2'], ['Numpad3', '3']]),
    key('NumpadEnter', '↵', NUM_X + 3, 4.25, 1, 2, 'accent'),
    key('Space', '␣', 3.75, 5.25, 6.25, 1, 'plain'),
    key('AltRight', 'Alt', 10, 5.25, 1.25),
    key('MetaRight', 'Win', 11.25, 5.25, 1.25),
    key('ContextMenu', '▤', 12.5, 5.25, 1.25),
    key('ControlRight', 'Ctrl', 13.75, 5.25, 1.25),
    key('ArrowLeft', '←', NAV_X, 5.25, 1, 1, 'mod'),
    key('ArrowDown', '↓', NAV_X + 1, 5.25, 1, 1, 'mod'),
    key('ArrowRight', '→', NAV_X + 2, 5.25, 1, 1, 'mod'),
    key('Numpad0', '0', NUM_X, 5.25, 2),
    key('NumpadDecimal', '.', NUM_X + 2, 5.25),
  ];
  return { id: '104', units: 22.7, rows: 6.25, keys };
}

function layout98(): LayoutSpec {
  const PAD = 15.6;
  const keys = [
    key('Escape', 'Esc', 0, 0, 1, 1, 'accent'),
    ...[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].map((n) => key(`F${n}`, `F${n}`, n, 0)),
    key('Delete', 'Del', PAD, 0, 1, 0.9),
    key('Insert', 'Ins', PAD + 1, 0, 1, 0.9),
    key('PageUp', 'PgUp', PAD + 2, 0, 1, 0.9),
    key('PageDown', 'PgDn', PAD + 3, 0, 1, 0.9),
    ...mainBlock(1.75),
    key('NumLock', 'Num', PAD, 1.25),
    key('NumpadDivide', '/', PAD + 1, 1.25),
    key('NumpadMultiply', '*', PAD + 2, 1.25),
    key('NumpadSubtract', '-', PAD + 3, 1.25),
    ...run(2.25, PAD, [['Numpad7', '7'], ['Numpad8', '8'], ['Numpad9', '9']]),
    key('NumpadAdd', '+', PAD + 3, 2.25, 1, 2),
    ...run(3.25, PAD, [['Numpad4', '4'], ['Numpad5', '5'], ['Numpad6', '6']]),
    ...run(4.25, PAD, [['Numpad1', '1'], ['Numpad2', '2'], ['Numpad3', '3']]),
    key('NumpadEnter', '↵', PAD + 3, 4.25, 1, 2, 'accent'),
    key('Numpad0', '0', PAD + 1, 5.25),
    key('NumpadDecimal', '.', PAD + 2, 5.25),
    key('Space', '␣', 3.75, 5.25, 6),
    key('AltRight', 'Alt', 9.75, 5.25, 1.25),
    key('Fn', 'Fn', 11, 5.25, 1.25),
    key('ControlRight', 'Ctrl', 12.25, 5.25, 0.6),
    key('ArrowUp', '↑', 14.1, 4.37, 0.85, 0.9),
    key('ArrowLeft', '←', 13.2, 5.42, 0.85, 0.8),
    key('ArrowDown', '↓', 14.1, 5.42, 0.85, 0.8),
    key('ArrowRight', '→', 15.0, 5.42, 0.9, 0.8),
  ];
  return { id: '98', units: 19.6, rows: 6.25, keys };
}

export const LAYOUTS: Record<LayoutId, LayoutSpec> = {
  '65': layout65(),
  '104': layout104(),
  '98': layout98(),
};

export const LAYOUT_IDS: LayoutId[] = ['65', '104', '98'];

/** Any id other than the three known ones selects the 65% board. */
export function normaliseLayoutId(id: unknown): LayoutId {
  return id === '104' || id === '98' || id === '65' ? id : '65';
}

/** Centre of the keyboard's base for the right-handed desk. */
export function baseCentre(layout: LayoutSpec): { x: number; z: number } {
  return {
    x: DESK_DX + (7.5 - layout.units / 2) * KB.unit,
    z: KB.z0 + (layout.rows / 2) * KB.unit,
  };
}

export interface KeyPlace {
  /** Centre x on the right-handed desk. */
  x: number;
  z: number;
  /** Offset from the base centre; kept when the desk is mirrored. */
  ox: number;
}

export function keyPlace(layout: LayoutSpec, spec: KeySpec): KeyPlace {
  const x = DESK_DX + (7.5 - (spec.u + spec.w / 2)) * KB.unit;
  const z = KB.z0 + (layout.rows - (spec.row + spec.span / 2)) * KB.unit;
  return { x, z, ox: x - baseCentre(layout).x };
}

/** Where the desk mouse sits for a layout on the right-handed desk (just off the board's screen-left end). */
export function mousePlace(layout: LayoutSpec): { x: number; z: number } {
  return { x: baseCentre(layout).x - (layout.units * KB.unit) / 2 - 0.445, z: 1.08 };
}
