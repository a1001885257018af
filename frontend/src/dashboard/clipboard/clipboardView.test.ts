import { describe, expect, it } from 'vitest';
import type { ClipboardItem } from '../../services/types';
import { barSegments, categoryStyle, copiedToast, filterPills, itemMeta, shortTime, visibleItems, type FilterId } from './clipboardView';

function item(id: number, category: string, content: string, pinned = false): ClipboardItem {
  return {
    id,
    contentHash: `h${id}`,
    category,
    content,
    imageData: null,
    charCount: content.length,
    copyCount: 1,
    pinned,
    createdAt: '2026-05-06 13:45:10',
    updatedAt: '2026-05-06 13:45:10',
  };
}

// Pinned first, newest first, as the back end lists them.
const ITEMS = [
  item(1, 'code', 'const Total = 42;', true),
  item(2, 'link', 'https://Example.com/docs'),
  item(3, 'image', '截图图片 · 640 × 480'),
  item(4, 'text', 'hello world'),
  item(5, 'number', '13800138000'),
  item(6, 'mystery', 'hello again'),
];

describe('visibleItems', () => {
  it.each<[FilterId, string, number[]]>([
    ['all', '', [1, 2, 3, 4, 5, 6]],
    ['pinned', '', [1]],
    ['code', '', [1]],
    ['image', '', [3]],
    // An unknown category is shown like text but is no text item.
    ['text', '', [4]],
    ['number', '', [5]],
    ['all', 'HELLO', [4, 6]],
    ['all', '  example.COM  ', [2]],
    ['all', '   ', [1, 2, 3, 4, 5, 6]],
    ['image', '640 ×', [3]],
    ['image', 'hello', []],
    ['pinned', 'total', [1]],
    ['pinned', 'hello', []],
    ['all', 'no such text', []],
  ])('filter %s, search %j → %j', (filter, search, ids) => {
    expect(visibleItems(ITEMS, filter, search).map((i) => i.id)).toEqual(ids);
  });
});

describe('barSegments', () => {
  it.each([
    [
      'segments in bar order; missing and zero counts get none',
      [{ category: 'text', count: 2 }, { category: 'link', count: 1 }, { category: 'image', count: 0 }, { category: 'code', count: 1 }],
      4,
      [['link', 25, '网址链接: 1 条'], ['code', 25, '代码片段: 1 条'], ['text', 50, '文本段落: 2 条']],
    ],
    ['a total of 0 divides by 1', [{ category: 'number', count: 1 }], 0, [['number', 100, '数字 / 码: 1 条']]],
    ['an unknown category gets no segment', [{ category: 'mystery', count: 3 }, { category: 'image', count: 1 }], 4, [['image', 25, '截图图片: 1 条']]],
    ['nothing stored', [], 0, []],
  ] as const)('%s', (_name, categories, total, expected) => {
    const segments = barSegments(categories, total).map((s) => [s.id, s.widthPercent, s.tooltip]);
    expect(segments).toEqual(expected);
  });
});

it('filter pills carry the totals and every category count, 0 when absent', () => {
  const pills = filterPills({
    items: [],
    totalCount: 7,
    todayCount: 2,
    pinnedCount: 3,
    categories: [{ category: 'image', count: 2 }, { category: 'link', count: 5 }],
    paused: false,
  });
  expect(pills.map((p) => [p.id, p.text])).toEqual([
    ['all', '全部 7'],
    ['pinned', '置顶 3'],
    ['link', '链接 5'],
    ['code', '代码 0'],
    ['number', '数字 0'],
    ['text', '文本 0'],
    ['image', '图片 2'],
  ]);
});

it.each([
  ['2026-05-06 13:45:10', '05-06 13:45'],
  ['2025-12-31 00:00:59', '12-31 00:00'],
])('the card time of %s is %s', (updatedAt, shown) => {
  expect(shortTime(updatedAt)).toBe(shown);
});

it.each([
  ['link', '网址链接', '#4ba8ff'],
  ['number', '数字 / 码', '#ff9f43'],
  ['image', '截图图片', '#2eb872'],
  ['mystery', '文本段落', '#ff6b4a'],
])('category %s is shown as %s in %s', (category, label, colour) => {
  expect(categoryStyle(category)).toMatchObject({ label, colour });
});

describe('a card\'s foot line and copy toast', () => {
  const cut: ClipboardItem = { ...item(7, 'text', 'a'.repeat(50_000)), truncated: true };
  it.each<[string, ClipboardItem, string, string]>([
    ['a text', item(4, 'text', 'hello world'), '11 字', '已重新复制到剪贴板 📋'],
    ['a text cut to what the history keeps', cut, '已截断，仅保留前 50000 字', '已重新复制到剪贴板 📋（已截断，仅保留前 50000 字）'],
    ['code cut the same way', { ...cut, category: 'code' }, '已截断，仅保留前 50000 字', '已重新复制到剪贴板 📋（已截断，仅保留前 50000 字）'],
    ['a text from a back end that does not say', { ...item(8, 'text', 'x'), truncated: undefined }, '1 字', '已重新复制到剪贴板 📋'],
    ['a picture', item(3, 'image', '截图图片 · 640 × 480'), '截图图片 · 640 × 480', '已复制图片回剪贴板 🖼️'],
  ])('%s', (_name, shown, meta, toast) => {
    expect(itemMeta(shown)).toBe(meta);
    expect(copiedToast(shown)).toBe(toast);
  });
});
