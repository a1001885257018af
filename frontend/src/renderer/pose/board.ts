import type { PoseFrame } from './frame';

/** Keyboard: each landing jolts the board; keys glow in the highlight colour. */
export function poseBoard(f: PoseFrame): void {
  const { a, now, dt } = f;
  const board = f.desk.board;
  board.group.position.y = -0.03 * Math.exp(-(now - a.jolt) / 55);
  for (const key of board.keys.values()) {
    if (!key.down) key.glow = Math.max(0, key.glow - 5 * dt);
  }
  f.desk.paintKeys(board, f.figure.highlight);
}
