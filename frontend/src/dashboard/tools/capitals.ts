/** Amounts of money in Chinese capital numerals, and the character counts. */
export const INVALID_AMOUNT = '请输入有效金额';

const NUMERALS = ['零', '壹', '贰', '叁', '肆', '伍', '陆', '柒', '捌', '玖'];
const PLACES = ['', '拾', '佰', '仟'];
const GROUPS = ['', '万', '亿'];
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

/** "" for an empty input, "请输入有效金额" for anything but an amount 0 ≤ x < 10¹². */
export function amountInCapitals(input: string): string {
  const s = input.replace(/[,，\s￥¥]/g, '');
  if (s === '') return '';
  const value = DECIMAL.test(s) ? Number(s) : NaN;
  if (!Number.isFinite(value) || value < 0) return INVALID_AMOUNT;
  // The range holds for the amount as written, in fen: 999999999999.999 is 10¹² yuan.
  const fixed = value.toFixed(2);
  if (Number(fixed) >= 1e12) return INVALID_AMOUNT;
  const [intDigits, fraction] = fixed.split('.');
  let out = '';
  if (Number(intDigits) === 0) {
    out = '零元';
  } else {
    let zeros = 0;
    for (let i = 0; i < intDigits.length; i++) {
      const digit = Number(intDigits[i]);
      const p = intDigits.length - 1 - i;
      const q = p % 4;
      if (digit === 0) {
        zeros++;
      } else {
        if (zeros > 0) out += '零';
        zeros = 0;
        out += NUMERALS[digit] + PLACES[q];
      }
      if (q === 0 && zeros < 4) out += GROUPS[Math.floor(p / 4)];
    }
    out += '元';
  }
  const jiao = Number(fraction[0]);
  const fen = Number(fraction[1]);
  if (jiao === 0 && fen === 0) return `${out}整`;
  if (jiao !== 0) out += `${NUMERALS[jiao]}角`;
  else if (Number(intDigits) !== 0) out += '零';
  if (fen !== 0) out += `${NUMERALS[fen]}分`;
  return out;
}

export interface TextCounts {
  total: number;
  chinese: number;
  nonBlank: number;
}

/** Length in UTF-16 code units, characters U+4E00–U+9FA5, and the length without white space. */
export function countText(text: string): TextCounts {
  return {
    total: text.length,
    chinese: (text.match(/[\u4e00-\u9fa5]/g) ?? []).length,
    nonBlank: text.replace(/\s/g, '').length,
  };
}
