/**
 * How the cat view turns the back end's raw input events into renderer calls:
 * the held keys and buttons, the wheel and the pointer, which it smooths so
 * the cat's gaze glides instead of jumping with each throttled move.
 */
import type { CatRawInputEvent } from '../services/types';

/** The renderer operations the raw input drives. */
export interface RawInputTarget {
  setInput(keys: Iterable<string>, buttons: Iterable<unknown>): void;
  setMouseActive(): void;
  mouseWheel(direction: number): void;
  setPointerNdc(x: number, y: number): void;
  nudgeMouse(dx: number, dy: number): void;
}

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

export class RawInputDriver {
  readonly keys = new Set<string>();
  readonly buttons = new Set<string>();
  private smoothX = 0.5;
  private smoothY = 0.5;
  private previous: { nx: number; ny: number; at: number } | null = null;

  constructor(
    private readonly target: RawInputTarget,
    private readonly hostSize: () => { width: number; height: number },
    private readonly now: () => number = () => performance.now(),
  ) {}

  handle(event: CatRawInputEvent): void {
    switch (event.kind) {
      case 'keyDown':
        if (!event.code) return;
        this.keys.add(event.code);
        this.push();
        return;
      case 'keyUp':
        if (!event.code) return;
        this.keys.delete(event.code);
        this.push();
        return;
      case 'mouseDown':
        if (!event.button) return;
        this.buttons.add(event.button);
        this.push();
        this.target.setMouseActive();
        return;
      case 'mouseUp':
        if (!event.button) return;
        this.buttons.delete(event.button);
        this.push();
        return;
      case 'mouseWheel':
        if (typeof event.delta === 'number' && event.delta !== 0) this.target.mouseWheel(event.delta);
        return;
      case 'mouseMoved':
        if (typeof event.nx === 'number' && typeof event.ny === 'number') this.moved(event.nx, event.ny);
        return;
    }
  }

  private push(): void {
    this.target.setInput(new Set(this.keys), new Set(this.buttons));
  }

  private moved(nx: number, ny: number): void {
    const at = this.now();
    const dt = this.previous ? Math.min(0.1, Math.max(0, (at - this.previous.at) / 1000)) : 0.016;
    const k = 1 - Math.exp(-14 * dt);
    this.smoothX += (nx - this.smoothX) * k;
    this.smoothY += (ny - this.smoothY) * k;
    this.target.setPointerNdc(Math.tanh(1.15 * (this.smoothX - 0.48)), Math.tanh(1.15 * (this.smoothY - 0.33)));
    if (this.previous) {
      const { width, height } = this.hostSize();
      const dx = (nx - this.previous.nx) * (width || 360);
      const dy = (ny - this.previous.ny) * (height || 260);
      this.target.nudgeMouse(clamp(0.004 * dx, -0.16, 0.16), clamp(0.004 * dy, -0.12, 0.12));
    }
    this.previous = { nx, ny, at };
    this.target.setMouseActive();
  }
}

/** The purr level for the renderer's state. */
export function purrLevel(purrEnabled: boolean, state: string): number {
  if (!purrEnabled) return 0;
  if (state === 'petting') return 0.85;
  if (state === 'sleeping') return 0.35;
  return 0;
}

/** Where the cat looks for a pointer at host fractions (px, py) when no global input drives it. */
export function pointerAim(px: number, py: number): { x: number; y: number } {
  return { x: (clamp(px, 0, 1) - 0.5) * 1.4, y: (clamp(py, 0, 1) - 0.38) * 1.2 };
}
