import { approach, clamp } from '../math';
import type { PoseFrame } from './frame';
import type { IdlePose } from './idle';

/** The tail drops while the cat rests, wags on its idle action and while crouching. */
export function poseTail(f: PoseFrame, idle: IdlePose): void {
  const { a, now, dt } = f;
  a.tailDown = approach(a.tailDown, f.asleep || idle.loafing || idle.curling ? 1 : 0, 2.6, dt);
  if (a.tailDown < 0.003) a.tailDown = 0;
  if (a.tailDown > 0.997) a.tailDown = 1;
  const wag =
    idle.act === 'tail'
      ? Math.sin(now / 85) * Math.sin(Math.PI * clamp(1 - idle.left / 1400, 0, 1))
      : idle.crouching ? 0.5 * Math.sin(now / 60) : 0;
  const shape = f.memory.tailShape;
  if (Math.abs(a.tailDown - shape.down) >= 0.002 || Math.abs(wag - shape.wag) >= 0.002) {
    f.figure.shapeTail(a.tailDown, wag);
    f.memory.tailShape = { down: a.tailDown, wag };
  }
  f.figure.tailMesh.rotation.z = 0.05 * Math.sin(now / 900) * (1 - a.tailDown) + (f.typing ? 0.02 * Math.sin(now / 160) : 0);
}
