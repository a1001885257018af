/**
 * Tells a drag of the pet window from a click on it. A primary-button press
 * starts the window drag only once the pointer has moved more than a few
 * pixels with the button held; released in place it stays a click (petting,
 * the double-click to the control centre). Under a window manager the drag
 * hands the pointer to the manager, so starting it on the press itself would
 * swallow the release and with it every click.
 */

/** Pointer travel, in screen pixels, that turns a press into a drag. */
export const DRAG_THRESHOLD_PX = 4;

interface ScreenPoint {
  screenX: number;
  screenY: number;
}

/** Where the watch listens for the held pointer's movement and release. */
export interface PointerSource {
  addEventListener(type: string, listener: (ev: Event) => void): void;
  removeEventListener(type: string, listener: (ev: Event) => void): void;
}

export class PressDrag {
  private stopWatching: (() => void) | null = null;
  private dragged = false;

  constructor(
    private readonly startDrag: () => void,
    private readonly source: PointerSource = window,
    private readonly threshold: number = DRAG_THRESHOLD_PX,
  ) {}

  /** A press of the primary button at this place starts a watch. */
  press(at: ScreenPoint & { button: number }): void {
    this.stop();
    this.dragged = false;
    if (at.button !== 0) return;
    const x0 = at.screenX;
    const y0 = at.screenY;
    const onMove = (ev: Event) => {
      const p = ev as unknown as ScreenPoint & { buttons?: number };
      // The release went elsewhere (out of the window): the press is over.
      if (p.buttons !== undefined && (p.buttons & 1) === 0) {
        this.stop();
        return;
      }
      if (Math.hypot(p.screenX - x0, p.screenY - y0) <= this.threshold) return;
      this.dragged = true;
      this.stop();
      this.startDrag();
    };
    const onEnd = () => this.stop();
    const source = this.source;
    source.addEventListener('pointermove', onMove);
    source.addEventListener('pointerup', onEnd);
    source.addEventListener('pointercancel', onEnd);
    source.addEventListener('blur', onEnd);
    this.stopWatching = () => {
      source.removeEventListener('pointermove', onMove);
      source.removeEventListener('pointerup', onEnd);
      source.removeEventListener('pointercancel', onEnd);
      source.removeEventListener('blur', onEnd);
    };
  }

  /**
   * Whether the click that ends the last press is a click: false when the
   * press became a drag (without a window manager the release still reaches
   * the page).
   */
  isClick(): boolean {
    return !this.dragged;
  }

  /** Ends any watch (teardown). */
  stop(): void {
    this.stopWatching?.();
    this.stopWatching = null;
  }
}
