import type { RangeTotals, StatsRange } from '../../services/types';

/**
 * The chosen range as one long table a spreadsheet filters by its first
 * column: the totals, one row per chart bucket, one per key and one per
 * program. UTF-8 with a byte-order mark (Excel then reads the Chinese labels),
 * CRLF line ends and RFC 4180 quoting.
 */
export const CSV_HEADER = ['类别', '名称', '开始日期', '结束日期', '按键次数', '点击次数', '滚轮次数', '移动距离（米）', '活跃分钟', '最高每分钟按键', '活跃天数'];

const BUCKET_LABEL = { day: '每日', week: '每周', month: '每月' } as const;

/**
 * A text cell: one a spreadsheet would read as a formula (starting with
 * = + - @, or a tab or carriage return that some strip first) is kept as text
 * by a leading apostrophe; quoted when it holds a quote, comma or line break.
 */
export function csvCell(value: string | number): string {
  if (typeof value === 'number') return String(value);
  let text = value;
  if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const totalsCells = (t: RangeTotals): (string | number)[] => [
  t.keys,
  t.clicks,
  t.scrolls,
  t.distanceM,
  Math.round(t.activeSeconds / 60),
  t.peakKpm,
  t.activeDays,
];

export function statsCsv(range: StatsRange): string {
  const rows: (string | number)[][] = [CSV_HEADER];
  rows.push(['合计', '', range.from, range.to, ...totalsCells(range.totals)]);
  for (const p of range.points) rows.push([BUCKET_LABEL[range.bucket], '', p.start, p.end, ...totalsCells(p)]);
  for (const k of range.keys) rows.push(['按键', k.keyLabel, range.from, range.to, k.count, '', '', '', '', '', '']);
  for (const p of range.programs) rows.push(['程序', p.program, range.from, range.to, p.keys, p.clicks, '', '', '', '', '']);
  return '\uFEFF' + rows.map((r) => r.map(csvCell).join(',')).join('\r\n') + '\r\n';
}

export const csvFileName = (range: StatsRange): string => `kittora-统计-${range.from}-${range.to}.csv`;
