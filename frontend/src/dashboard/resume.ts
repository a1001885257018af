/**
 * What the control centre keeps while its page is unloaded. After a minute
 * hidden the back end asks the page (dashboard-release) to give its memory
 * back: each part of the page writes what it holds into one record in local
 * storage (drafts of typed fields, the tab and its scroll, the pomodoro, the
 * reminders' state) and says when it next must act. The page answers with the
 * earliest of those times; the back end loads it again, hidden, ahead of that
 * time (so its own timers fire on the second) and when it is shown, with
 * `resume=1` in its address: only then is the record read back.
 */
import { useEffect, useRef, useState } from 'react';
import * as api from '../services/api';
import { STORAGE_KEYS, pageStorage, readJson, removeRaw, writeJson, type TextStore } from './storage';

export interface ResumeRecord {
  savedAt?: number;
  tab?: string;
  scrollTop?: number;
  /** Text typed into fields, by field. */
  drafts?: Record<string, string>;
  [part: string]: unknown;
}

/** A part of the page that keeps something across an unload. */
export interface ResumePart {
  /** Writes what it holds into `record`. */
  save(record: ResumeRecord): void;
  /** Wall-clock ms of the next thing it must do while hidden (a reminder), or null. */
  wakeAt?(): number | null;
  /** True while it holds something that cannot be stored (the page then stays). */
  keep?(): boolean;
}

const parts = new Set<ResumePart>();
let record: ResumeRecord = {};
let hiddenAtLoad = false;

/** Reads the stored record when this load resumes an unloaded page; forgets it otherwise. */
export function startResume(search: string = globalThis.location?.search ?? '', store: TextStore | null = pageStorage()): void {
  const params = new URLSearchParams(search);
  const stored = readJson(STORAGE_KEYS.resume, null, store);
  record = params.get('resume') === '1' && stored && typeof stored === 'object' ? (stored as ResumeRecord) : {};
  hiddenAtLoad = params.get('hidden') === '1';
  if (stored !== null) removeRaw(STORAGE_KEYS.resume, store);
}

/** Whether the back end loaded this page again with its window hidden. */
export function loadedHidden(): boolean {
  return hiddenAtLoad;
}

/** The value a part stored under `key` before the unload (undefined on a fresh load). */
export function resumed<T>(key: string): T | undefined {
  return record[key] as T | undefined;
}

export function addResumePart(part: ResumePart): () => void {
  parts.add(part);
  return () => {
    parts.delete(part);
  };
}

/** Stores every part's state; returns the earliest wake-up time and whether the page must stay. */
export function prepareRelease(now: number = Date.now(), store: TextStore | null = pageStorage()): { wakeAt: number | null; keep: boolean } {
  const next: ResumeRecord = { savedAt: now };
  let wakeAt: number | null = null;
  let keep = false;
  for (const part of parts) {
    part.save(next);
    const at = part.wakeAt?.() ?? null;
    if (at !== null && Number.isFinite(at) && (wakeAt === null || at < wakeAt)) wakeAt = at;
    keep ||= part.keep?.() ?? false;
  }
  writeJson(STORAGE_KEYS.resume, next, store);
  return { wakeAt, keep };
}

/** Answers the back end's dashboard-release for as long as the page runs. */
export function useReleaseAnswer(): void {
  useEffect(
    () =>
      api.onDashboardRelease(() => {
        const { wakeAt, keep } = prepareRelease();
        api.dashboardRelease(wakeAt, keep).catch(() => undefined);
      }),
    [],
  );
}

/** Keeps one value in the record under `key` (latest value through a reference). */
export function useResumeValue<T>(key: string, value: T, wakeAt?: () => number | null): void {
  const ref = useRef(value);
  ref.current = value;
  const wake = useRef(wakeAt);
  wake.current = wakeAt;
  useEffect(
    () =>
      addResumePart({
        save: (r) => {
          r[key] = ref.current;
        },
        wakeAt: () => wake.current?.() ?? null,
      }),
    [key],
  );
}

/**
 * A text field's state that comes back after an unload: useState whose
 * value is stored as a draft under `key` while it differs from `initial`.
 */
export function useDraft(key: string, initial = ''): [string, (value: string) => void] {
  const [value, setValue] = useState<string>(() => {
    const draft = record.drafts?.[key];
    return typeof draft === 'string' ? draft : initial;
  });
  const ref = useRef(value);
  ref.current = value;
  // Taken back once: the field mounted again later (another tab and back) starts afresh.
  useEffect(() => {
    if (record.drafts) delete record.drafts[key];
  }, [key]);
  useEffect(
    () =>
      addResumePart({
        save: (r) => {
          if (ref.current === initial) return;
          r.drafts = { ...(r.drafts ?? {}), [key]: ref.current };
        },
      }),
    [key, initial],
  );
  return [value, setValue];
}
