/**
 * Turns the host's complete held state (keys and mouse buttons down now) into
 * presses and releases, and lets go of keys whose release never came.
 */

/** A key held longer than this is let go by itself. */
export const HOLD_MAX = 1400;
/** How often long holds are checked. */
export const HOLD_CHECK_MS = 200;

export interface InputChange {
  released: string[];
  pressed: string[];
  /** The number of held mouse buttons changed; `buttonsDown` is the new state. */
  buttonsChanged: boolean;
  buttonsDown: boolean;
}

export class HeldInput {
  private keys: string[] = [];
  private pressedAt = new Map<string, number>();
  private buttons = 0;
  private buttonsAt = 0;

  update(keys: Iterable<string>, buttons: Iterable<unknown>, now: number): InputChange {
    const next = [...new Set(keys)];
    const nextSet = new Set(next);
    const released = this.keys.filter((c) => !nextSet.has(c));
    for (const c of released) this.pressedAt.delete(c);
    const before = new Set(this.keys);
    const pressed = next.filter((c) => !before.has(c));
    for (const c of pressed) this.pressedAt.set(c, now);
    this.keys = next;

    const count = [...buttons].length;
    const buttonsChanged = count !== this.buttons;
    if (buttonsChanged) {
      this.buttons = count;
      if (count > 0) this.buttonsAt = now;
    }
    return { released, pressed, buttonsChanged, buttonsDown: count > 0 };
  }

  /**
   * Keys held longer than HOLD_MAX, to be released now. They stay remembered,
   * so they strike again only after being reported up and down anew.
   */
  expiredKeys(now: number): string[] {
    const out: string[] = [];
    for (const [code, at] of this.pressedAt) {
      if (now - at > HOLD_MAX) out.push(code);
    }
    for (const c of out) this.pressedAt.delete(c);
    return out;
  }

  /** Mouse buttons held longer than HOLD_MAX stop counting as down. */
  buttonsExpired(now: number): boolean {
    return this.buttons > 0 && now - this.buttonsAt > HOLD_MAX;
  }

  /** Forgets the remembered key set and press times (layout switch, follow-keys off). */
  forgetKeys(): string[] {
    const had = this.keys;
    this.keys = [];
    this.pressedAt.clear();
    return had;
  }

  /** Forgets everything, mouse buttons included. */
  reset(): void {
    this.forgetKeys();
    this.buttons = 0;
  }

  get keyCount(): number {
    return this.keys.length;
  }
}
