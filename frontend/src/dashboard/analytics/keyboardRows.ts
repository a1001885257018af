/** The on-screen keyboard of the heat map: key code, label and relative width. */
export interface BoardKey {
  code: string;
  label: string;
  width: number;
}

const k = (code: string, label: string = code, width = 1): BoardKey => ({ code, label, width });
const letters = (s: string) => [...s].map((c) => k(c));

export const KEYBOARD_ROWS: readonly (readonly BoardKey[])[] = [
  [k('ESC', 'Esc'), ...[...'1234567890'].map((d) => k(`D${d}`, d)), k('MINUS', '-'), k('EQUAL', '='), k('BACKSPACE', 'Bksp', 1.8)],
  [k('TAB', 'Tab', 1.4), ...letters('QWERTYUIOP'), k('LBRACKET', '['), k('RBRACKET', ']'), k('BACKSLASH', '\\', 1.4)],
  [k('CAPS', 'Caps', 1.6), ...letters('ASDFGHJKL'), k('SEMICOLON', ';'), k('QUOTE', "'"), k('ENTER', 'Enter', 2.2)],
  [k('LSHIFT', 'Shift', 2.2), ...letters('ZXCVBNM'), k('COMMA', ','), k('PERIOD', '.'), k('SLASH', '/'), k('RSHIFT', 'Shift', 2.2)],
  [
    k('LCTRL', 'Ctrl', 1.4), k('WIN', 'Win', 1.2), k('LALT', 'Alt', 1.2), k('SPACE', 'Space', 6.2), k('RALT', 'Alt', 1.2),
    k('LEFT', '←'), k('UP', '↑'), k('DOWN', '↓'), k('RIGHT', '→'),
  ],
];
