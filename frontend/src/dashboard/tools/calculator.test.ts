import { describe, expect, it } from 'vitest';
import { CALC_START, evaluate, keyForKeyboard, plainDecimal, pressKey, type CalcKey } from './calculator';

const press = (keys: CalcKey[]) => keys.reduce(pressKey, CALC_START);

describe('calculator evaluation', () => {
  it.each([
    ['1÷0', '错误'],
    ['0÷0', '错误'],
    ['0.1+0.2', '0.3'],
    ['007+1', '8'],
    ['2..3', '错误'],
    ['-5×-2', '10'],
    ['2+3×4', '14'],
    ['(2+3)×4', '20'],
    ['8÷2÷2', '2'],
    ['5--2', '7'],
    ['.5+5.', '5.5'],
    ['(1', '错误'],
    ['1+', '错误'],
    ['×3', '错误'],
    ['()', '错误'],
    ['', '0'],
    ['1e-8', '-7'], // letters are dropped before evaluation
    ['0.00000001', '0.00000001'],
    ['0.000000004', '0'],
    ['1÷3', '0.33333333'],
    ['2÷3', '0.66666667'],
    ['1000000000×1000000000000', '1000000000000000000000'],
    ['99999999999×99999999999×99999999999', '999999999970000000000000000000000'],
    ['7%3', '1'],
  ])('%s = %s', (expression, result) => {
    expect(evaluate(expression)).toBe(result);
  });

  it('writes every result as a plain decimal that reads back as the same number', () => {
    for (const v of [1e21, 1.5e-7, 1e-8, -2.5e22, 123456789012345680000, 0.1, -0]) {
      const text = plainDecimal(v);
      expect(text).not.toMatch(/e/i);
      expect(Number(text)).toBe(v === 0 ? 0 : v);
    }
    expect(plainDecimal(1e21)).toBe('1000000000000000000000');
    expect(plainDecimal(1.5e-7)).toBe('0.00000015');
  });
});

describe('calculator keys', () => {
  it.each<[string, CalcKey[], string, string]>([
    ['1÷0 = shows the error and empties the expression', ['1', '÷', '0', '='], '错误', ''],
    ['50 % gives 0.5', ['5', '0', '%'], '0.5', '0.5'],
    ['0.1+0.2 =', ['0', '.', '1', '+', '0', '.', '2', '='], '0.3', '0.3'],
    ['a result goes on being typed', ['9', '=', '5'], '95', '95'],
    ['= on an empty expression does nothing', ['='], '0', ''],
    ['DEL down to nothing shows 0', ['7', 'DEL'], '0', ''],
    ['C clears', ['7', '+', 'C'], '0', ''],
    ['% of a sum', ['1', '0', '+', '1', '0', '%'], '0.2', '0.2'],
  ])('%s', (_, keys, display, expression) => {
    expect(press(keys)).toEqual({ display, expression });
  });

  it('maps the keyboard onto the keys', () => {
    expect(['5', '.', '*', '/', 'Enter', '=', 'Backspace', 'Escape', 'Delete', '%', 'a', 'Tab'].map(keyForKeyboard)).toEqual([
      '5', '.', '×', '÷', '=', '=', 'DEL', 'C', 'C', '%', null, null,
    ]);
  });
});
