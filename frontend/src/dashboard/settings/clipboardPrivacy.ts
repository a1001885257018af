/** The clipboard-privacy card's rules, apart from its view. */
import type { AppSettings } from '../../services/types';

/** The history size a setting may ask for (the back end keeps to the same bounds). */
export const HISTORY_LIMIT = { min: 20, max: 1000 } as const;
export const IMAGE_LIMIT = { min: 0, max: 100 } as const;

/** A number typed into a size field, brought into its bounds; the old value for what is no number. */
export function clampLimit(text: string, bounds: { min: number; max: number }, previous: number): number {
  const n = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(n)) return previous;
  return Math.min(bounds.max, Math.max(bounds.min, n));
}

/** One entry per non-blank line, trimmed, each once, in order. */
export function linesToList(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const entry = line.trim();
    if (entry && !seen.has(entry)) {
      seen.add(entry);
      out.push(entry);
    }
  }
  return out;
}

export interface RecentProgram {
  windowClass: string;
  instance: string;
  program: string;
}

/** The name a recent program is added by: its window class, else its process name. */
export function programName(p: RecentProgram): string {
  return p.windowClass || p.instance || p.program;
}

/** Recent programs not yet in the list (compared without case), each once. */
export function addablePrograms(recent: RecentProgram[], listed: string[]): string[] {
  const taken = new Set(listed.map((n) => n.toLowerCase()));
  const out: string[] = [];
  for (const p of recent) {
    const names = [p.windowClass, p.instance, p.program].filter(Boolean).map((n) => n.toLowerCase());
    const name = programName(p);
    if (!name || names.some((n) => taken.has(n))) continue;
    taken.add(name.toLowerCase());
    out.push(name);
  }
  return out;
}

export type ClipboardPrivacyFields = Pick<
  AppSettings,
  'clipboardHistoryLimit' | 'clipboardImageLimit' | 'clipboardIgnoredApps' | 'clipboardIgnoredPatterns' | 'clipboardKeepPaused' | 'pasteShortcut'
>;
