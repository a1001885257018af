/** The named proportions that shape the figure (label, laid-out range, value used). */

export interface Proportion {
  key: string;
  label: string;
  min: number;
  max: number;
  value: number;
}

export const PROPORTION_TABLE: readonly Proportion[] = [
  { key: 'headSize', label: '头的大小', min: 0.75, max: 1.5, value: 0.86 },
  { key: 'headW', label: '头的宽度', min: 0.8, max: 1.35, value: 0.94 },
  { key: 'headH', label: '头的高度', min: 0.75, max: 1.25, value: 1.01 },
  { key: 'neck', label: '头的高低', min: -0.3, max: 0.3, value: 0.02 },
  { key: 'neckW', label: '脖子宽度', min: 0.8, max: 2.2, value: 1.31 },
  { key: 'earSize', label: '耳朵大小', min: 0.5, max: 1.6, value: 1.05 },
  { key: 'earSpread', label: '耳朵间距', min: 0.6, max: 1.4, value: 0.95 },
  { key: 'eyeSize', label: '眼睛大小', min: 0.6, max: 1.8, value: 1.2 },
  { key: 'eyeSpread', label: '眼睛间距', min: 0.6, max: 1.5, value: 0.9 },
  { key: 'eyeY', label: '眼睛高低', min: -0.25, max: 0.4, value: 0.31 },
  { key: 'eyeTilt', label: '眼睛角度', min: -0.7, max: 0.7, value: -0.08 },
  { key: 'bodyW', label: '身体宽度', min: 0.7, max: 1.5, value: 0.86 },
  { key: 'bodyH', label: '身体高度', min: 0.8, max: 1.3, value: 0.98 },
  { key: 'legThick', label: '腿的粗细', min: 0.5, max: 1.7, value: 0.97 },
  { key: 'legGap', label: '两腿间距', min: 0.5, max: 1.8, value: 1 },
  { key: 'footSize', label: '脚的大小', min: 0.6, max: 1.7, value: 0.89 },
  { key: 'tailThick', label: '尾巴粗细', min: 0.4, max: 1.7, value: 0.73 },
  { key: 'shoulderW', label: '脖子下方宽度', min: 0.8, max: 1.6, value: 1.15 },
  { key: 'whiskY', label: '胡子高低', min: -0.15, max: 0.25, value: 0.08 },
];

export type Proportions = Record<
  | 'headSize' | 'headW' | 'headH' | 'neck' | 'neckW' | 'earSize' | 'earSpread' | 'eyeSize' | 'eyeSpread' | 'eyeY'
  | 'eyeTilt' | 'bodyW' | 'bodyH' | 'legThick' | 'legGap' | 'footSize' | 'tailThick' | 'shoulderW' | 'whiskY',
  number
>;

export const PROPORTIONS: Proportions = Object.fromEntries(PROPORTION_TABLE.map((p) => [p.key, p.value])) as Proportions;

/** Derived poses of the front paws (world units); L is negative x. */
export function pawAnchors(p: Proportions) {
  const shoulderX = Math.min(0.25 * p.legGap, 0.42 * p.bodyW);
  return {
    shoulder: { L: { x: -shoulderX, y: 1.5 * p.bodyH, z: 0.19 }, R: { x: shoulderX, y: 1.5 * p.bodyH, z: 0.19 } },
    rest: { L: { x: -0.23 * p.legGap, y: 0.11, z: 0.76 }, R: { x: 0.23 * p.legGap, y: 0.11, z: 0.76 } },
    up: { L: { x: -0.46 * p.legGap, y: 1.1 * p.bodyH, z: 0.9 }, R: { x: 0.46 * p.legGap, y: 1.1 * p.bodyH, z: 0.9 } },
  };
}

/** Eye geometry on the head. */
export function eyeGeometry(p: Proportions) {
  const er = 0.205 * p.eyeSize;
  return { x: 0.37 * p.eyeSpread, y: p.eyeY, er, iry: 0.74 * er, tilt: p.eyeTilt };
}
