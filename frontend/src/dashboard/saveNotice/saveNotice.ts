/**
 * The control centre's notice while the back end cannot write the counts: it
 * stays as long as writes fail and goes with the first tick after one
 * succeeds. Ticks come every second; the notice changes only when the reason
 * does.
 */
import type { StatsTickPayload } from '../../services/types';

export const SAVE_NOTICE_TITLE = '统计数据暂时无法保存';
export const SAVE_NOTICE_TEXT = '已统计的按键和点击都保留在内存中，写入恢复后会自动保存，无需任何操作。';

/** The reason to show after `tick`: its write error, or null once writes succeed. */
export function nextSaveFailure(current: string | null, tick: StatsTickPayload): string | null {
  // A tick that does not say (a back end from before the notice) changes nothing.
  if (tick.writeError === undefined) return current;
  return typeof tick.writeError === 'string' && tick.writeError !== '' ? tick.writeError : null;
}
