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
}

export const COATS: readonly Coat[] = [
  { id: 'tuxedo', name: '奶牛猫', fur: '#151515', patch: '#f8f6ef', line: '#8b8f86', eye: '#e2b93b', whisker: '#f4f4ee', stripe: '#151515', inner: '#151515' },
  { id: 'orange', name: '橘猫', pattern: 'tabby', fur: '#e9973f', patch: '#fbe8c9', line: '#7a4312', eye: '#5c8a3a', whisker: '#fffaf0', stripe: '#c26a1f', inner: '#e9973f' },
  { id: 'tabby', name: '狸花猫', pattern: 'tabby', fur: '#a08a6c', patch: '#a08a6c', line: '#3f3324', eye: '#8fae4a', whisker: '#f4f0e4', stripe: '#4d3d2b', inner: '#d9a79a' },
  {
    id: 'calico', name: '三花猫', pattern: 'calico', fur: '#f8f6ef', patch: '#f8f6ef', line: '#8a8676', eye: '#c79a2e',
    whisker: '#b5b1a2', whiskerOut: '#b5b1a2', stripe: '#f8f6ef', inner: '#f2b9b0', patchA: '#e9973f', patchB: '#1d1c1a', tail: '#1d1c1a',
  },
  {
    id: 'siamese', name: '暹罗猫', pattern: 'point', fur: '#e2d6c0', patch: '#2e2521', line: '#4a3c30', eye: '#8fbde8',
    whisker: '#efe8dc', whiskerOut: '#8a7b66', stripe: '#e2d6c0', inner: '#3a2f28',
    lid: '#2e2521', leg: '#2e2521', mask: '#2e2521', tail: '#2e2521', ear: '#2e2521', shut: '#16110f', legFade: [0.38, 0.62],
  },
  { id: 'black', name: '黑猫', fur: '#101010', patch: '#101010', line: '#8b8f86', eye: '#eab03c', whisker: '#a4a79e', whiskerOut: '#101010', stripe: '#101010', inner: '#101010' },
  { id: 'white', name: '白猫', fur: '#f8f6ef', patch: '#f8f6ef', line: '#8a8676', eye: '#5aa9c9', whisker: '#b5b1a2', whiskerOut: '#b5b1a2', stripe: '#f8f6ef', inner: '#f2b9b0' },
  { id: 'blue', name: '蓝灰猫', fur: '#8090a0', patch: '#8090a0', line: '#3c4650', eye: '#e0a63a', whisker: '#f4f4ee', stripe: '#667686', inner: '#c59aa0' },
  { id: 'gray-white', name: '灰白猫', fur: '#77808b', patch: '#f8f6ef', line: '#3c4650', eye: '#e0a63a', whisker: '#f4f4ee', whiskerOut: '#3c4650', stripe: '#77808b', inner: '#c59aa0' },
  { id: 'orange-white', name: '橘白猫', fur: '#e9973f', patch: '#fbf3e4', line: '#7a4312', eye: '#5c9a3a', whisker: '#fffaf0', whiskerOut: '#7a4312', stripe: '#e9973f', inner: '#efb0a0' },
  {
    id: 'tortie', name: '玳瑁猫', pattern: 'calico', fur: '#24201d', patch: '#24201d', line: '#8b8f86', eye: '#e2a83a',
    whisker: '#e8e4da', whiskerOut: '#24201d', stripe: '#24201d', inner: '#b98a80', patchA: '#c8692c', patchB: '#8c4d22', tail: '#24201d',
  },
  { id: 'cream', name: '奶油猫', pattern: 'tabby', fur: '#f2dcb3', patch: '#faf0dc', line: '#9a7b52', eye: '#c4722a', whisker: '#b5a688', whiskerOut: '#b5a688', stripe: '#e2bf8a', inner: '#eeaaa0' },
  { id: 'silver', name: '银渐层', fur: '#d6dadd', patch: '#f1f2f2', line: '#6e767c', eye: '#4aa868', whisker: '#9ea6ac', whiskerOut: '#9ea6ac', stripe: '#d6dadd', inner: '#e6b6b6' },
];

export const COAT_IDS: readonly string[] = COATS.map((c) => c.id);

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
