/**
 * The calculator's arithmetic: a small recursive-descent parser over decimal
 * numbers, + - * / % (remainder), signs and parentheses. Results are rounded to
 * 8 decimal places and written as plain decimals, never with an exponent, so a
 * result typed back in means the same number.
 */
export const CALC_ERROR = '错误';

export const CALC_KEYS = ['C', 'DEL', '%', '÷', '7', '8', '9', '×', '4', '5', '6', '-', '1', '2', '3', '+', '0', '.', '='] as const;
export type CalcKey = (typeof CALC_KEYS)[number];

class SyntaxFault extends Error {}

function parse(text: string): number {
  let pos = 0;
  const peek = () => text[pos];

  const number = (): number => {
    const start = pos;
    while (pos < text.length && /[0-9.]/.test(text[pos])) pos++;
    const literal = text.slice(start, pos);
    if (!/^(\d+\.?\d*|\.\d+)$/.test(literal)) throw new SyntaxFault(literal);
    return Number(literal);
  };

  const primary = (): number => {
    const c = peek();
    if (c === '(') {
      pos++;
      const value = sum();
      if (peek() !== ')') throw new SyntaxFault('missing )');
      pos++;
      return value;
    }
    if (c !== undefined && /[0-9.]/.test(c)) return number();
    throw new SyntaxFault(`unexpected ${c ?? 'end'}`);
  };

  const unary = (): number => {
    const c = peek();
    if (c === '+' || c === '-') {
      pos++;
      const value = unary();
      return c === '-' ? -value : value;
    }
    return primary();
  };

  const product = (): number => {
    let value = unary();
    for (let c = peek(); c === '*' || c === '/' || c === '%'; c = peek()) {
      pos++;
      const rhs = unary();
      value = c === '*' ? value * rhs : c === '/' ? value / rhs : value % rhs;
    }
    return value;
  };

  const sum = (): number => {
    let value = product();
    for (let c = peek(); c === '+' || c === '-'; c = peek()) {
      pos++;
      const rhs = product();
      value = c === '+' ? value + rhs : value - rhs;
    }
    return value;
  };

  const value = sum();
  if (pos !== text.length) throw new SyntaxFault(`unexpected ${text[pos]}`);
  return value;
}

/** `v` in the shortest decimal form that reads back as `v`, without an exponent. */
export function plainDecimal(v: number): string {
  if (Object.is(v, -0)) return '0';
  const shortest = String(v);
  const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(shortest);
  if (!m) return shortest;
  const [, sign, lead, rest = '', expText] = m;
  const digits = lead + rest;
  const exp = Number(expText);
  if (exp >= 0) {
    const intLen = exp + 1;
    return sign + (digits.length <= intLen ? digits + '0'.repeat(intLen - digits.length) : `${digits.slice(0, intLen)}.${digits.slice(intLen)}`);
  }
  return `${sign}0.${'0'.repeat(-exp - 1)}${digits}`;
}

/** The result text of an expression as typed on the keys: a number or "错误". */
export function evaluate(expression: string): string {
  const cleaned = expression.replace(/×/g, '*').replace(/÷/g, '/').replace(/[^0-9+\-*/.%() ]/g, '').replace(/ /g, '');
  if (cleaned === '') return '0';
  let v: number;
  try {
    v = parse(cleaned);
  } catch {
    return CALC_ERROR;
  }
  if (!Number.isFinite(v)) return CALC_ERROR;
  // Beyond 1e15 a double holds no fraction digits that rounding could change.
  const rounded = Math.abs(v) < 1e15 ? Math.round(v * 1e8) / 1e8 : v;
  return plainDecimal(rounded);
}

export interface CalcState {
  expression: string;
  display: string;
}

export const CALC_START: CalcState = { expression: '', display: '0' };

/** The state after pressing `key`. */
export function pressKey(state: CalcState, key: CalcKey): CalcState {
  const e = state.expression;
  switch (key) {
    case 'C':
      return CALC_START;
    case 'DEL': {
      const rest = e.slice(0, -1);
      return { expression: rest, display: rest || '0' };
    }
    case '=':
    case '%': {
      if (e === '') return state;
      const r = evaluate(key === '=' ? e : `(${e})/100`);
      return { expression: r === CALC_ERROR ? '' : r, display: r };
    }
    default:
      return { expression: e + key, display: e + key };
  }
}

/** The calculator key a keyboard key stands for on the focused card, if any. */
export function keyForKeyboard(key: string): CalcKey | null {
  if (/^[0-9]$/.test(key) || key === '.' || key === '+' || key === '-' || key === '%') return key as CalcKey;
  switch (key) {
    case '*':
      return '×';
    case '/':
      return '÷';
    case 'Enter':
    case '=':
      return '=';
    case 'Backspace':
      return 'DEL';
    case 'Escape':
    case 'Delete':
      return 'C';
    default:
      return null;
  }
}
