import { describe, expect, it } from 'vitest';
import { amountInCapitals, countText } from './capitals';

describe('amount in capitals', () => {
  it.each([
    ['0', '零元整'],
    ['0.05', '零元伍分'],
    ['0.5', '零元伍角'],
    ['10.05', '壹拾元零伍分'],
    ['12800.50', '壹万贰仟捌佰元伍角'],
    ['1001', '壹仟零壹元整'],
    ['100010000', '壹亿零壹万元整'],
    ['100000000', '壹亿元整'],
    ['10000', '壹万元整'],
    ['¥1,234.5', '壹仟贰佰叁拾肆元伍角'],
    ['￥ 1，000.01', '壹仟元零壹分'],
    ['999999999999.99', '玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分'],
    ['999999999999.994', '玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分'],
    ['999999999999.999', '请输入有效金额'], // rounds to 10¹²
    ['0.004', '零元整'],
    ['0.005', '零元壹分'],
    ['', ''],
    ['  ', ''],
    ['1e12', '请输入有效金额'],
    ['1000000000000', '请输入有效金额'],
    ['-1', '请输入有效金额'],
    ['abc', '请输入有效金额'],
    ['0x10', '请输入有效金额'],
    ['1.2.3', '请输入有效金额'],
    ['Infinity', '请输入有效金额'],
  ])('%j → %s', (input, expected) => {
    expect(amountInCapitals(input)).toBe(expected);
  });
});

describe('character counts', () => {
  it.each([
    ['', { total: 0, chinese: 0, nonBlank: 0 }],
    ['你好 world', { total: 8, chinese: 2, nonBlank: 7 }],
    ['a\n\tb  c', { total: 7, chinese: 0, nonBlank: 3 }],
    ['猫🐱。', { total: 4, chinese: 1, nonBlank: 4 }], // the emoji is two code units; "。" is not a CJK ideograph
    ['龥龦', { total: 2, chinese: 1, nonBlank: 2 }], // U+9FA5 is the last counted character
  ])('%j', (text, counts) => {
    expect(countText(text)).toEqual(counts);
  });
});
