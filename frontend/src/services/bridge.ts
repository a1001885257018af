/**
 * The one module that talks to the application shell. The page posts
 * `{id, cmd, args}` to `window.webkit.messageHandlers.kittora`; the shell
 * answers through `window.__kittoraReceive` with `{id, ok}` or `{id, err}` and
 * pushes events there as `{event, payload}`.
 */

export interface BridgeRequest {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

interface MessageHandler {
  postMessage(message: BridgeRequest): void;
}

interface BridgeHost {
  webkit?: { messageHandlers?: { kittora?: MessageHandler } };
  __kittoraReceive?: (message: unknown) => void;
}

type Listener = (payload: unknown) => void;

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

// In a browser the global object is `window`; Node tests stand in for it.
const host = globalThis as unknown as BridgeHost;
const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<Listener>>();
let nextId = 1;

function handler(): MessageHandler | undefined {
  return host.webkit?.messageHandlers?.kittora;
}

/** True when the page runs inside the application (the shell's handler exists). */
export function isInsideApp(): boolean {
  return handler() !== undefined;
}

function receive(message: unknown): void {
  if (typeof message !== 'object' || message === null) return;
  const m = message as Record<string, unknown>;
  if (typeof m.event === 'string') {
    // A copy: a listener may unsubscribe while the event is delivered.
    for (const listener of [...(listeners.get(m.event) ?? [])]) listener(m.payload);
    return;
  }
  if (typeof m.id !== 'number') return;
  const call = pending.get(m.id);
  if (!call) return;
  pending.delete(m.id);
  if ('err' in m) call.reject(String(m.err));
  else call.resolve(m.ok);
}

host.__kittoraReceive = receive;

/**
 * Calls a back-end command. Resolves with its result; rejects with the back
 * end's human-readable message (a string), or outside the application.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const target = handler();
  if (!target) return Promise.reject('不在应用内运行');
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      target.postMessage({ id, cmd, args });
    } catch (error) {
      pending.delete(id);
      reject(error instanceof Error ? error.message : String(error));
    }
  });
}

/** Calls `callback` with each payload of `event`; returns the unsubscribe function. */
export function listen<T = unknown>(event: string, callback: (payload: T) => void): () => void {
  const listener = callback as Listener;
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}

// ---- The shell's operations on the page's own window (no-ops outside the app).

function windowOperation(cmd: string): Promise<void> {
  if (!isInsideApp()) return Promise.resolve();
  return invoke<null>(cmd).then(() => undefined);
}

/** Starts moving the window with the pointer; call on a primary-button press. */
export const startDragging = (): Promise<void> => windowOperation('window_start_dragging');
export const minimizeWindow = (): Promise<void> => windowOperation('window_minimize');
export const toggleMaximizeWindow = (): Promise<void> => windowOperation('window_toggle_maximize');
/** Closes the window; the control centre only hides. */
export const closeWindow = (): Promise<void> => windowOperation('window_close');

// ---- File dialogs and text files. Files can be read or written only at a
// path the user picked in a dialog of this run.

export interface FileDialogOptions {
  title: string;
  /** Shown as the only filter, e.g. name "JSON 备份文件" with extension "json". */
  filterName?: string;
  filterExtension?: string;
}

export interface SaveDialogOptions extends FileDialogOptions {
  defaultName?: string;
}

/** The chosen path, or null when the dialog was cancelled. */
export function saveFileDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke<string | null>('dialog_save_file', {
    title: options.title,
    defaultName: options.defaultName ?? null,
    filterName: options.filterName ?? null,
    filterExtension: options.filterExtension ?? null,
  });
}

/** The chosen path, or null when the dialog was cancelled. */
export function openFileDialog(options: FileDialogOptions): Promise<string | null> {
  return invoke<string | null>('dialog_open_file', {
    title: options.title,
    filterName: options.filterName ?? null,
    filterExtension: options.filterExtension ?? null,
  });
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('read_text_file', { path });
}

export function writeTextFile(path: string, contents: string): Promise<void> {
  return invoke<null>('write_text_file', { path, contents }).then(() => undefined);
}
