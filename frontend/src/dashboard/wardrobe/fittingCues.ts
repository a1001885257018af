/**
 * The classic pet's short-lived cues in the fitting room: the paw taps of
 * "试敲一下键盘 ⌨" and the petted face after a new item. Each cue has one timer;
 * a press while it runs cancels the earlier one and starts the cue over, so
 * quick presses neither cut each other short nor merge.
 */
export interface FittingCues {
  leftTap: boolean;
  rightTap: boolean;
  mood: 'happy' | 'petted';
}

export const INITIAL_CUES: FittingCues = { leftTap: false, rightTap: false, mood: 'happy' };
export const LEFT_TAP_MS = 140;
export const RIGHT_TAP_MS = 160;
export const PETTED_MS = 1200;

type Cue = 'taps' | 'mood';

export class FittingCueTimers {
  private readonly pending = new Map<Cue, ReturnType<typeof setTimeout>>();

  constructor(private readonly onChange: (change: Partial<FittingCues>) => void) {}

  /** Left tap at once; after 140 ms left off and right on; 160 ms later right off. */
  tryKeyboard(): void {
    this.onChange({ leftTap: true, rightTap: false });
    this.after('taps', LEFT_TAP_MS, () => {
      this.onChange({ leftTap: false, rightTap: true });
      this.after('taps', RIGHT_TAP_MS, () => this.onChange({ rightTap: false }));
    });
  }

  /** The petted face, back to happy 1.2 s after the latest item. */
  petted(): void {
    this.onChange({ mood: 'petted' });
    this.after('mood', PETTED_MS, () => this.onChange({ mood: 'happy' }));
  }

  /** Cancels every pending cue (the panel is going away). */
  dispose(): void {
    for (const t of this.pending.values()) clearTimeout(t);
    this.pending.clear();
  }

  private after(cue: Cue, ms: number, run: () => void): void {
    clearTimeout(this.pending.get(cue));
    this.pending.set(
      cue,
      setTimeout(() => {
        this.pending.delete(cue);
        run();
      }, ms),
    );
  }
}
