/**
 * Preview switches, read once from the page address so that any pose can be
 * shown on demand. The app's own windows never set them.
 */

export interface PreviewSwitches {
  eyes?: 'shut' | 'happy';
  coatIndex?: number;
  wall?: string;
  sleepSeconds?: number;
  pose?: string;
  left: number;
  hover: boolean;
  orbit?: number;
}

/** Backdrops for previews: 浅色桌面, 深色桌面, 蓝色桌面, 照片桌面. */
export const WALLS: readonly { name: string; css: string }[] = [
  { name: '浅色桌面', css: 'transparent' },
  { name: '深色桌面', css: '#1f2226' },
  { name: '蓝色桌面', css: '#2f5d8a' },
  { name: '照片桌面', css: 'linear-gradient(135deg, #3b2f4a, #b8693f 55%, #e9c46a)' },
];

function num(v: string | null): number | undefined {
  if (v === null || v.trim() === '') return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

export function readPreviewSwitches(search: string, coatCount: number): PreviewSwitches {
  const q = new URLSearchParams(search);
  const out: PreviewSwitches = { left: 900, hover: q.has('hover') };
  const eyes = q.get('eyes');
  if (eyes === 'shut' || eyes === 'happy') out.eyes = eyes;
  const coat = num(q.get('coat'));
  if (coat !== undefined && Number.isInteger(coat) && coat >= 0 && coat < coatCount) out.coatIndex = coat;
  const wall = num(q.get('wall'));
  if (wall !== undefined && Number.isInteger(wall) && WALLS[wall]) out.wall = WALLS[wall].css;
  const sleep = num(q.get('sleep'));
  if (sleep !== undefined && sleep >= 0) out.sleepSeconds = sleep;
  const pose = q.get('pose');
  if (pose) out.pose = pose;
  const left = num(q.get('left'));
  if (left !== undefined) out.left = left;
  const a = num(q.get('a'));
  if (a !== undefined) out.orbit = a;
  return out;
}
