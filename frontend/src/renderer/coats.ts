/**
 * The coat table and what a coat means for the figure's colours: fallbacks
 * for the optional fields, fur luminance and the canvas halo.
 */

export interface CoatSpot {
  part?: 'head' | 'body' | string;
  x?: number;
  y?: number;
  rx?: number;
  ry?: number;
  rotation?: number;
  opacity?: number;
  color?: string;
}

export interface Coat {
  id: string;
  name: string;
  /** Contains "tabby", "calico" or "point" when the coat is patterned. */
  pattern?: string;
  fur: string;
  patch: string;
  line: string;
  eye: string;
  eye2?: string;
  whisker: string;
  whiskerOut?: string;
  stripe: string;
  inner: string;
  patchA?: string;
  patchB?: string;
  tail?: string;
  lid?: string;
  shut?: string;
  /** Leg tip colour. */
  leg?: string;
  legFade?: [number, number];
  /** Face mask colour (six hex digits). */
  mask?: string;
  ear?: string;
  spots?: CoatSpot[];
  /** How the wardrobe lists a built-in coat (absent on custom coats). */
  shelf?: CoatShelf;
}

/** A coat as the wardrobe shows it: its place, name, description, swatches and tag. */
export interface CoatShelf {
  order: number;
  name: string;
  desc: string;
  fur: string;
  paw: string;
  eye: string;
  tag: string;
}

export const COATS: readonly Coat[] = [
  { id: 'tuxedo', name: '奶牛猫', fur: '#151515', patch: '#f8f6ef', line: '#8b8f86', eye: '#e2b93b', whisker: '#f4f4ee', stripe: '#151515', inner: '#151515',
    shelf: { order: 0, name: '黑猫白袜（奶牛猫）', desc: '全网爆款黑猫小白袜 + 亮琥珀金瞳，经典招牌', fur: '#161616', paw: '#f8f5ea', eye: '#e7bd3a', tag: '人气爆款' },
  },
  { id: 'orange', name: '橘猫', pattern: 'tabby', fur: '#e9973f', patch: '#fbe8c9', line: '#7a4312', eye: '#5c8a3a', whisker: '#fffaf0', stripe: '#c26a1f', inner: '#e9973f',
    shelf: { order: 1, name: '元气大橘猫', desc: '经典暖橘条纹 + 翡翠绿眸，干饭敲键两不误', fur: '#e9973f', paw: '#fbe8c9', eye: '#6b9440', tag: '经典' },
  },
  { id: 'tabby', name: '狸花猫', pattern: 'tabby', fur: '#a08a6c', patch: '#a08a6c', line: '#3f3324', eye: '#8fae4a', whisker: '#f4f0e4', stripe: '#4d3d2b', inner: '#d9a79a',
    shelf: { order: 7, name: '中华田园狸花', desc: '帅气深棕虎斑纹 + 橄榄绿眼，稳重护键盘', fur: '#a08a6c', paw: '#d7c6a8', eye: '#8fae4a', tag: '国猫' },
  },
  {
    id: 'calico', name: '三花猫', pattern: 'calico', fur: '#f8f6ef', patch: '#f8f6ef', line: '#8a8676', eye: '#c79a2e',
    whisker: '#b5b1a2', whiskerOut: '#b5b1a2', stripe: '#f8f6ef', inner: '#f2b9b0', patchA: '#e9973f', patchB: '#1d1c1a', tail: '#1d1c1a',
    shelf: { order: 3, name: '招财三花猫', desc: '奶白底色点缀橘黑花斑，好运连连', fur: '#f8f6ef', paw: '#e9973f', eye: '#c79a2e', tag: '好运' },
  },
  {
    id: 'siamese', name: '暹罗猫', pattern: 'point', fur: '#e2d6c0', patch: '#2e2521', line: '#4a3c30', eye: '#8fbde8',
    whisker: '#efe8dc', whiskerOut: '#8a7b66', stripe: '#e2d6c0', inner: '#3a2f28',
    lid: '#2e2521', leg: '#2e2521', mask: '#2e2521', tail: '#2e2521', ear: '#2e2521', shut: '#16110f', legFade: [0.38, 0.62],
    shelf: { order: 4, name: '挖煤暹罗猫', desc: '重点色黑脸黑爪 + 冰蓝清澈蓝眼，高冷反差萌', fur: '#e2d6c0', paw: '#2e2521', eye: '#8fbde8', tag: '高颜值' },
  },
  { id: 'black', name: '黑猫', fur: '#101010', patch: '#101010', line: '#8b8f86', eye: '#eab03c', whisker: '#a4a79e', whiskerOut: '#101010', stripe: '#101010', inner: '#101010',
    shelf: { order: 6, name: '暗夜纯黑猫', desc: '全黑丝绒暗夜小煤球 + 璀璨金瞳，极简酷感', fur: '#101010', paw: '#252525', eye: '#eab03c', tag: '暗黑酷' },
  },
  { id: 'white', name: '白猫', fur: '#f8f6ef', patch: '#f8f6ef', line: '#8a8676', eye: '#5aa9c9', whisker: '#b5b1a2', whiskerOut: '#b5b1a2', stripe: '#f8f6ef', inner: '#f2b9b0',
    shelf: { order: 5, name: '雪球纯白猫', desc: '软糯纯白毛色 + 天空蓝眼 + 粉嫩内耳', fur: '#f8f6ef', paw: '#f2b9b0', eye: '#5aa9c9', tag: '纯净' },
  },
  { id: 'blue', name: '蓝灰猫', fur: '#8090a0', patch: '#8090a0', line: '#3c4650', eye: '#e0a63a', whisker: '#f4f4ee', stripe: '#667686', inner: '#c59aa0',
    shelf: { order: 8, name: '英短蓝灰猫', desc: '高级雾霾蓝灰毛色 + 铜黄大眼，胖墩墩超好摸', fur: '#8090a0', paw: '#cdd5da', eye: '#e0a63a', tag: '英短' },
  },
  { id: 'gray-white', name: '灰白猫', fur: '#77808b', patch: '#f8f6ef', line: '#3c4650', eye: '#e0a63a', whisker: '#f4f4ee', whiskerOut: '#3c4650', stripe: '#77808b', inner: '#c59aa0',
    shelf: { order: 9, name: '英短蓝白猫', desc: '蓝灰披风配洁白手套，端庄又软萌', fur: '#77808b', paw: '#f8f6ef', eye: '#e0a63a', tag: '热门' },
  },
  { id: 'orange-white', name: '橘白猫', fur: '#e9973f', patch: '#fbf3e4', line: '#7a4312', eye: '#5c9a3a', whisker: '#fffaf0', whiskerOut: '#7a4312', stripe: '#e9973f', inner: '#efb0a0',
    shelf: { order: 2, name: '软萌橘白猫', desc: '奶白小爪配暖橘背毛，治愈系工位搭子', fur: '#e9973f', paw: '#fbf3e4', eye: '#5c9a3a', tag: '治愈' },
  },
  {
    id: 'tortie', name: '玳瑁猫', pattern: 'calico', fur: '#24201d', patch: '#24201d', line: '#8b8f86', eye: '#e2a83a',
    whisker: '#e8e4da', whiskerOut: '#24201d', stripe: '#24201d', inner: '#b98a80', patchA: '#c8692c', patchB: '#8c4d22', tail: '#24201d',
    shelf: { order: 12, name: '神秘玳瑁猫', desc: '深棕琥珀花纹交织，每一眼都独一无二', fur: '#24201d', paw: '#c8692c', eye: '#e2a83a', tag: '个性' },
  },
  { id: 'cream', name: '奶油猫', pattern: 'tabby', fur: '#f2dcb3', patch: '#faf0dc', line: '#9a7b52', eye: '#c4722a', whisker: '#b5a688', whiskerOut: '#b5a688', stripe: '#e2bf8a', inner: '#eeaaa0',
    shelf: { order: 10, name: '焦糖奶油猫', desc: '温温柔柔淡奶黄条纹 + 琥珀棕眼，晴日奶油绝配', fur: '#f2dcb3', paw: '#faf0dc', eye: '#c4722a', tag: '温柔' },
  },
  { id: 'silver', name: '银渐层', fur: '#d6dadd', patch: '#f1f2f2', line: '#6e767c', eye: '#4aa868', whisker: '#9ea6ac', whiskerOut: '#9ea6ac', stripe: '#d6dadd', inner: '#e6b6b6',
    shelf: { order: 11, name: '美短银渐层', desc: '清透银白渐变毛色 + 祖母绿宝石大眼', fur: '#d6dadd', paw: '#f1f2f2', eye: '#4aa868', tag: '贵族' },
  },
];

export const COAT_IDS: readonly string[] = COATS.map((c) => c.id);

export type ShelfCoat = CoatShelf & { id: string };

/** The built-in coats in the wardrobe's order, with the wardrobe's names. */
export const SHELF_COATS: readonly ShelfCoat[] = COATS.flatMap((c) => (c.shelf ? [{ ...c.shelf, id: c.id }] : [])).sort(
  (a, b) => a.order - b.order,
);

/** The wardrobe's entry for a coat id; an unknown id gives the first coat's. */
export function shelfCoat(id: unknown): ShelfCoat {
  return SHELF_COATS.find((c) => c.id === id) ?? SHELF_COATS[0];
}

/** An unknown id selects the first coat. */
export function coatById(id: unknown): Coat {
  return COATS.find((c) => c.id === id) ?? COATS[0];
}

export function parseHex(hex: string): [number, number, number] {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!m) return [0, 0, 0];
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** Relative luminance of a colour, 0–1. */
export function luminance(hex: string): number {
  const [r, g, b] = parseHex(hex);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

export const PALE_FUR = 0.78;
export const DARK_FUR = 0.16;

export interface Halo {
  width: number;
  colour: string;
}

export function haloFor(coat: Pick<Coat, 'fur'>): Halo {
  return luminance(coat.fur) > PALE_FUR ? { width: 0.7, colour: '#b5b1a2' } : { width: 1, colour: '#f1eee2' };
}

/** The canvas's CSS filter: four zero-blur drop shadows, one to each side. */
export function haloFilter(halo: Halo): string {
  const w = halo.width;
  const o = halo.colour;
  return `drop-shadow(${w}px 0 0 ${o}) drop-shadow(${-w}px 0 0 ${o}) drop-shadow(0 ${w}px 0 ${o}) drop-shadow(0 ${-w}px 0 ${o})`;
}

/** Every colour the figure needs, with the optional coat fields resolved. */
export interface CoatColours {
  fur: string;
  patch: string;
  line: string;
  eye: string;
  eye2: string;
  whisker: string;
  whiskerOut: string;
  stripe: string;
  inner: string;
  ear: string;
  legBase: string;
  legTip: string;
  legFade: [number, number];
  lid: string;
  shut: string;
  tail: string;
  /** Struck keys and a pressed mouse take this colour. */
  highlight: string;
}

export function coatColours(coat: Coat): CoatColours {
  const dark = luminance(coat.fur) < DARK_FUR;
  return {
    fur: coat.fur,
    patch: coat.patch,
    line: coat.line,
    eye: coat.eye,
    eye2: coat.eye2 ?? coat.eye,
    whisker: coat.whisker,
    whiskerOut: coat.whiskerOut ?? coat.line,
    stripe: coat.stripe,
    inner: coat.inner,
    ear: coat.ear ?? coat.fur,
    legBase: coat.fur,
    legTip: coat.leg ?? coat.fur,
    legFade: coat.legFade ?? [0.38, 0.62],
    lid: coat.lid ?? coat.fur,
    // A dark coat shows its closed eyes as a line in the eye colour.
    shut: coat.shut ?? (dark ? coat.eye : coat.line),
    tail: coat.tail ?? coat.fur,
    highlight: coat.eye,
  };
}

/** Forehead marks show only when their colour differs from the fur. */
export function showsStripes(coat: Coat): boolean {
  return coat.stripe.toLowerCase() !== coat.fur.toLowerCase();
}
