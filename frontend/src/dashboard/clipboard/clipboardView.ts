/**
 * What the clipboard panel shows, from the back end's clipboard state: the
 * category table, the filter pills, the category bar, which items a filter and
 * a search let through, and the shortened times. Pure functions, no React.
 */
import type { ClipboardCategoryCount, ClipboardItem, ClipboardStatePayload } from '../../services/types';

export type CategoryId = 'link' | 'code' | 'number' | 'text' | 'image';
export type FilterId = 'all' | 'pinned' | CategoryId;

export interface CategoryStyle {
  id: CategoryId;
  label: string;
  colour: string;
}

/** In the bar's order. */
export const CATEGORIES: readonly CategoryStyle[] = [
  { id: 'link', label: '网址链接', colour: '#4ba8ff' },
  { id: 'code', label: '代码片段', colour: '#9b7bff' },
  { id: 'number', label: '数字 / 码', colour: '#ff9f43' },
  { id: 'text', label: '文本段落', colour: '#ff6b4a' },
  { id: 'image', label: '截图图片', colour: '#2eb872' },
];

const TEXT_STYLE = CATEGORIES[3];

/** The presentation of a category; an unknown one looks like "text". */
export function categoryStyle(category: string): CategoryStyle {
  return CATEGORIES.find((c) => c.id === category) ?? TEXT_STYLE;
}

export const EMPTY_STATE: ClipboardStatePayload = {
  items: [],
  totalCount: 0,
  todayCount: 0,
  pinnedCount: 0,
  categories: [],
  paused: false,
};

function countOf(categories: readonly ClipboardCategoryCount[], id: string): number {
  return categories.find((c) => c.category === id)?.count ?? 0;
}

export interface FilterPill {
  id: FilterId;
  text: string;
}

const FILTER_LABELS: readonly [FilterId, string][] = [
  ['link', '链接'],
  ['code', '代码'],
  ['number', '数字'],
  ['text', '文本'],
  ['image', '图片'],
];

/** The seven pills: all and pinned, then each category with its count (0 when absent). */
export function filterPills(state: ClipboardStatePayload): FilterPill[] {
  return [
    { id: 'all', text: `全部 ${state.totalCount}` },
    { id: 'pinned', text: `置顶 ${state.pinnedCount}` },
    ...FILTER_LABELS.map(([id, label]) => ({ id, text: `${label} ${countOf(state.categories, id)}` })),
  ];
}

export interface BarSegment {
  id: CategoryId;
  colour: string;
  /** Share of the whole table in percent. */
  widthPercent: number;
  tooltip: string;
}

/** One segment per category with a count above 0, as wide as count ÷ max(1, total). */
export function barSegments(categories: readonly ClipboardCategoryCount[], totalCount: number): BarSegment[] {
  const total = Math.max(1, totalCount);
  return CATEGORIES.flatMap((c) => {
    const count = countOf(categories, c.id);
    if (count <= 0) return [];
    return [{ id: c.id, colour: c.colour, widthPercent: (count / total) * 100, tooltip: `${c.label}: ${count} 条` }];
  });
}

/**
 * The items a filter and a search let through, in the order given. The search
 * is trimmed and case-insensitive, over the content (an image's caption).
 */
export function visibleItems(items: readonly ClipboardItem[], filter: FilterId, search: string): ClipboardItem[] {
  const needle = search.trim().toLowerCase();
  return items.filter((item) => {
    if (filter === 'pinned' ? !item.pinned : filter !== 'all' && item.category !== filter) return false;
    return needle === '' || item.content.toLowerCase().includes(needle);
  });
}

/** "2026-05-06 13:45:10" → "05-06 13:45" (month, day, hour and minute). */
export function shortTime(updatedAt: string): string {
  return updatedAt.slice(5, 16);
}

/** The foot line of a card: a picture's caption, a text's length, or that a text was cut. */
export function itemMeta(item: ClipboardItem): string {
  if (categoryStyle(item.category).id === 'image') return item.content;
  if (item.truncated) return `已截断，仅保留前 ${item.charCount} 字`;
  return `${item.charCount} 字`;
}

/** The toast after copying an item back; a cut text says what was copied. */
export function copiedToast(item: ClipboardItem): string {
  if (item.category === 'image') return '已复制图片回剪贴板 🖼️';
  return item.truncated ? `已重新复制到剪贴板 📋（${itemMeta(item)}）` : '已重新复制到剪贴板 📋';
}
