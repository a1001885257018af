import Papa from 'papaparse';
import { describe, expect, it } from 'vitest';
import type { StatsRange } from '../../services/types';
import { CSV_HEADER, csvCell, csvFileName, statsCsv } from './statsCsv';

const totals = { keys: 30, clicks: 3, scrolls: 2, distanceM: 1.5, activeSeconds: 150, peakKpm: 70, activeDays: 2 };
const range: StatsRange = {
  from: '2026-04-27',
  to: '2026-05-03',
  bucket: 'week',
  totals,
  points: [{ ...totals, start: '2026-04-27', end: '2026-05-03' }],
  keys: [
    { keyCode: 'A', keyLabel: 'A', count: 20 },
    { keyCode: 'OEM_COMMA', keyLabel: ',', count: 6 },
    { keyCode: 'OEM_7', keyLabel: '"', count: 3 },
    { keyCode: 'OEM_PLUS', keyLabel: '=', count: 1 },
  ],
  programs: [
    { program: '记事本', keys: 25, clicks: 2 },
    { program: '=HYPERLINK("http://x")', keys: 4, clicks: 1 },
    { program: 'two\r\nlines', keys: 1, clicks: 0 },
  ],
  programsAvailable: true,
};

describe('statsCsv', () => {
  const text = statsCsv(range);

  it('starts with a byte-order mark and ends every row with CRLF', () => {
    expect(text.startsWith('\uFEFF')).toBe(true);
    expect(text.endsWith('\r\n')).toBe(true);
  });

  it('reads back through a CSV parser as one table, labels intact and no cell a formula', () => {
    const parsed = Papa.parse<string[]>(text.slice(1), { newline: '\r\n', skipEmptyLines: true });
    expect(parsed.errors).toEqual([]);
    expect(parsed.data).toEqual([
      CSV_HEADER,
      ['合计', '', '2026-04-27', '2026-05-03', '30', '3', '2', '1.5', '3', '70', '2'],
      ['每周', '', '2026-04-27', '2026-05-03', '30', '3', '2', '1.5', '3', '70', '2'],
      ['按键', 'A', '2026-04-27', '2026-05-03', '20', '', '', '', '', '', ''],
      ['按键', ',', '2026-04-27', '2026-05-03', '6', '', '', '', '', '', ''],
      ['按键', '"', '2026-04-27', '2026-05-03', '3', '', '', '', '', '', ''],
      ['按键', "'=", '2026-04-27', '2026-05-03', '1', '', '', '', '', '', ''],
      ['程序', '记事本', '2026-04-27', '2026-05-03', '25', '2', '', '', '', '', ''],
      ['程序', `'=HYPERLINK("http://x")`, '2026-04-27', '2026-05-03', '4', '1', '', '', '', '', ''],
      ['程序', 'two\r\nlines', '2026-04-27', '2026-05-03', '1', '0', '', '', '', '', ''],
    ]);
  });
});

describe('csvCell', () => {
  it.each([
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['=1+1', "'=1+1"],
    ['+cmd', "'+cmd"],
    ['-2', "'-2"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tx', "'\tx"],
    ['=a,b', `"'=a,b"`],
    ['中文', '中文'],
  ])('%j → %j', (value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });

  it('leaves numbers as numbers', () => {
    expect(csvCell(-3)).toBe('-3');
  });
});

it('names the file after the span', () => {
  expect(csvFileName(range)).toBe('kittora-统计-2026-04-27-2026-05-03.csv');
});
