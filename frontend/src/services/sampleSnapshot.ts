import { defaultSettings } from './defaults';
import type { AchievementItem, DailyStats, DashboardSnapshot, HeatmapDay, HourlyPoint, KeyStat } from './types';

// id, title, description, icon, category, rarity, target, points, rewardText — in the board's order.
type AchievementRow = [string, string, string, string, string, string, number, number, string];
const ACHIEVEMENTS: readonly AchievementRow[] = [
  ["keys_500", "初露锋芒", "累计敲击键盘达到 500 次", "keyboard", "键盘宗师", "N", 500, 10, "解锁衣橱：蓝莓水滴卫衣"],
  ["keys_3000", "节奏敲击手", "累计敲击键盘达到 3,000 次", "keyboard", "键盘宗师", "R", 3000, 25, "解锁键盘：星夜透光轴"],
  ["keys_15000", "万字码农", "累计敲击键盘达到 15,000 次", "flame", "键盘宗师", "SR", 15000, 60, "星尘 +60 · 称号：灵感泉涌"],
  ["keys_50000", "键帽抛光大师", "累计敲击键盘达到 50,000 次", "crown", "键盘宗师", "SR", 50000, 120, "解锁衣橱：星夜紫芋卫衣"],
  ["keys_150000", "指尖交响曲", "累计敲击键盘达到 150,000 次", "crown", "键盘宗师", "SSR", 150000, 250, "星尘 +250 · 称号：指尖演奏家"],
  ["keys_500000", "半百万传说", "累计敲击键盘突破 500,000 次", "crown", "键盘宗师", "SSR", 500000, 500, "传说称号：键皇降临"],
  ["speed_100", "疾风起势", "单分钟峰值手速达到 100 KPM", "zap", "疾风手速", "N", 100, 15, "解锁配饰：疾风闪电发卡"],
  ["speed_160", "电光火石", "单分钟峰值手速达到 160 KPM", "zap", "疾风手速", "R", 160, 35, "星尘 +35 · 称号：电光指法"],
  ["speed_220", "无影幻指", "单分钟峰值手速突破 220 KPM", "rocket", "疾风手速", "SR", 220, 80, "星尘 +80 · 称号：无影幻指"],
  ["speed_300", "光速传人", "单分钟峰值手速突破 300 KPM", "rocket", "疾风手速", "SSR", 300, 200, "传说称号：人间外挂"],
  ["clicks_1000", "点点小能手", "累计鼠标点击达到 1,000 次", "mouse", "鼠标大师", "N", 1000, 15, "解锁摆件：草莓奶油蛋糕"],
  ["clicks_10000", "微动试炼者", "累计鼠标点击达到 10,000 次", "mouse", "鼠标大师", "R", 10000, 45, "星尘 +45 · 称号：精准点击王"],
  ["clicks_50000", "微动终结者", "累计鼠标点击达到 50,000 次", "target", "鼠标大师", "SR", 50000, 120, "星尘 +120 · 称号：无情点手"],
  ["clicks_150000", "左键传奇", "累计鼠标点击突破 150,000 次", "target", "鼠标大师", "SSR", 150000, 260, "传说称号：微动收藏家"],
  ["scroll_1000", "滚轮冲浪手", "累计滚动鼠标滚轮达到 1,000 次", "waves", "滚轮里程", "N", 1000, 15, "解锁配饰：星光小皇冠"],
  ["scroll_10000", "信息流领航员", "累计滚动鼠标滚轮达到 10,000 次", "waves", "滚轮里程", "SR", 10000, 70, "星尘 +70 · 称号：冲浪王者"],
  ["distance_200m", "桌面健步走", "累计鼠标移动距离达到 200 米", "footprints", "滚轮里程", "R", 200, 35, "解锁摆件：招财小猪存钱罐"],
  ["distance_1000m", "一公里马拉松", "累计鼠标移动距离突破 1,000 米", "footprints", "滚轮里程", "SSR", 1000, 180, "传说称号：千米光标旅人"],
  ["focus_2h", "心流初体验", "单日专注活跃时长达到 120 分钟", "sparkles", "专注陪伴", "N", 120, 20, "星尘 +20 · 称号：专注达人"],
  ["focus_30h", "工位老搭档", "历史累计专注活跃时长达到 30 小时", "heart", "专注陪伴", "SR", 30, 90, "星尘 +90 · 称号：工位老搭档"],
  ["streak_7", "七日暖心契约", "连续 7 天打开Nimbi陪伴办公学习", "heart", "专注陪伴", "R", 7, 50, "解锁衣橱：抹茶奶盖卫衣"],
  ["streak_30", "月度灵魂挚友", "连续 30 天打开Nimbi不离不弃", "crown", "专注陪伴", "SSR", 30, 300, "传说称号：Nimbi的永久挚友"],
  ["night_owl_200", "星夜工位守望者", "在深夜 23:00 - 05:00 累计完成 200 次键鼠互动", "moon", "隐藏彩蛋", "R", 200, 40, "星尘 +40 · 深夜工位勋章"],
  ["daily_10k", "日万封神日", "在单日内敲击键盘突破 10,000 次", "flame", "隐藏彩蛋", "SSR", 10000, 220, "传说称号：日万爆肝战神"],
];

const pad2 = (n: number) => String(n).padStart(2, '0');
const localDate = (d: Date) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

function daysAgo(today: Date, n: number): string {
  const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - n);
  return localDate(d);
}

/** Deterministic 0..1 noise so the preview looks alive yet is the same on every load. */
function wobble(i: number): number {
  const x = Math.sin(i * 12.9898 + 78.233) * 43758.5453;
  return x - Math.floor(x);
}

function heatLevel(total: number): number {
  if (total === 0) return 0;
  if (total <= 500) return 1;
  if (total <= 2000) return 2;
  if (total <= 6000) return 3;
  return 4;
}

/**
 * The figures shown when the page runs outside the application (a plain
 * browser preview): a believable day of typing, so every panel has content.
 */
export function sampleSnapshot(now: Date = new Date()): DashboardSnapshot {
  const hourly: HourlyPoint[] = Array.from({ length: 24 }, (_, hour) => {
    const work = hour >= 9 && hour <= 18 && hour !== 12 ? 1 : hour >= 20 && hour <= 22 ? 0.5 : 0;
    const keyCount = work ? Math.round((260 + wobble(hour) * 420) * work) : 0;
    const mouseClicks = work ? Math.round((50 + wobble(hour + 40) * 90) * work) : 0;
    return { hour, label: `${pad2(hour)}:00`, keyCount, mouseClicks, scrollCount: Math.round(mouseClicks * 0.8) };
  });
  const keyCount = hourly.reduce((s, h) => s + h.keyCount, 0);
  const clicks = hourly.reduce((s, h) => s + h.mouseClicks, 0);
  const today: DailyStats = {
    date: localDate(now),
    keyCount,
    leftClicks: Math.round(clicks * 0.82),
    rightClicks: Math.round(clicks * 0.15),
    middleClicks: clicks - Math.round(clicks * 0.82) - Math.round(clicks * 0.15),
    scrollCount: hourly.reduce((s, h) => s + h.scrollCount, 0),
    mouseDistancePx: 1_874_300,
    activeSeconds: 4 * 3600 + 38 * 60,
    peakKpm: 142,
  };
  const recentDays: DailyStats[] = Array.from({ length: 14 }, (_, i) => {
    if (i === 13) return today;
    const k = Math.round(1800 + wobble(i + 7) * 5200);
    const c = Math.round(300 + wobble(i + 90) * 900);
    return {
      date: daysAgo(now, 13 - i), keyCount: k, leftClicks: Math.round(c * 0.85), rightClicks: c - Math.round(c * 0.85),
      middleClicks: 0, scrollCount: Math.round(c * 0.7), mouseDistancePx: c * 1800, activeSeconds: Math.round(k * 2.4), peakKpm: 90 + Math.round(wobble(i) * 70),
    };
  });
  const heatmap: HeatmapDay[] = Array.from({ length: 84 }, (_, i) => {
    const weekend = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (83 - i)).getDay() % 6 === 0;
    const total = i === 83 ? keyCount + clicks + today.scrollCount : weekend ? Math.round(wobble(i) * 600) : Math.round(wobble(i + 3) * 9000);
    return { date: daysAgo(now, 83 - i), totalActions: total, level: heatLevel(total) };
  });
  const keys: [string, string, number][] = [
    ['SPACE', 'Space', 9120], ['E', 'E', 5230], ['BACKSPACE', 'Bksp', 4410], ['T', 'T', 3920], ['A', 'A', 3610],
    ['O', 'O', 3380], ['I', 'I', 3120], ['N', 'N', 3010], ['S', 'S', 2890], ['ENTER', 'Enter', 2440],
    ['R', 'R', 2380], ['L', 'L', 1900], ['H', 'H', 1820], ['D', 'D', 1640], ['C', 'C', 1410], ['U', 'U', 1290],
    ['LCTRL', 'Ctrl', 1200], ['M', 'M', 1010], ['P', 'P', 960], ['LSHIFT', 'Shift', 940], ['F', 'F', 880],
    ['G', 'G', 760], ['W', 'W', 700], ['Y', 'Y', 650], ['B', 'B', 590], ['PERIOD', '.', 560], ['COMMA', ',', 530],
    ['V', 'V', 420], ['K', 'K', 380], ['D1', '1', 300], ['D0', '0', 260], ['TAB', 'Tab', 240], ['X', 'X', 130],
    ['Q', 'Q', 90], ['J', 'J', 80], ['Z', 'Z', 60], ['ESC', 'Esc', 40], ['UP', '↑', 35], ['DOWN', '↓', 30],
  ];
  const allKeys: KeyStat[] = keys.map(([keyCode, keyLabel, count]) => ({ keyCode, keyLabel, count }));
  const totalKeys = 128_460;
  const totalClicks = 31_870;
  const totalScrolls = 22_410;
  const metrics: Record<string, number> = {
    keys: totalKeys, speed: 168, clicks: totalClicks, scroll: totalScrolls, distance: 612,
    focus: Math.floor(today.activeSeconds / 60), focus_30h: 41, streak: 9, night_owl: 120, daily: 7_840,
  };
  const metricOf = (id: string): number => {
    if (id === 'focus_30h') return metrics.focus_30h;
    return metrics[id.split('_')[0]] ?? metrics[id.replace(/_\d+.*$/, '')] ?? 0;
  };
  const stamp = `${localDate(now)} 09:12`;
  const achievements: AchievementItem[] = ACHIEVEMENTS.map(([id, title, description, icon, category, rarity, target, points, rewardText]) => {
    const current = Math.min(metricOf(id), target);
    const unlocked = current >= target;
    return { id, title, description, icon, category, rarity, points, target, current, unlocked, unlockedAt: unlocked ? stamp : null, rewardText };
  });
  const achievementPoints = achievements.filter((a) => a.unlocked).reduce((s, a) => s + a.points, 0);
  return {
    today,
    lifetime: {
      totalKeys, totalClicks, totalScrolls, totalDistanceM: 612.4, totalActiveSeconds: 41 * 3600 + 1200, bestPeakKpm: 168, totalDays: 37,
    },
    hourly,
    recentDays,
    heatmap,
    topKeys: allKeys.slice(0, 12),
    allKeys,
    achievements,
    settings: defaultSettings(),
    currentKpm: 64,
    streakDays: 9,
    level: 4,
    expCurrent: 3_120,
    expNext: 8_000,
    achievementPoints,
  };
}
