// Routes a page's bridge to a kittora-headless child process, so browser tests
// drive the real page against the real back end without a window system.
//
// The page posts {id, cmd, args} to window.webkit.messageHandlers.kittora (defined
// here before any page script); each message goes to the headless process as
// that page's request ("pet" or "dashboard", from the page's `view`), where the
// app's own window shell answers it: the page's own commands, window operations
// and the file dialogs and text files with their gate. Its answer comes back
// through window.__kittoraReceive, as do the events for that page. Window
// operations and dialogs are lines the test reads; dialogs take their answers
// from a queue the test fills (answerDialog).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { frontendDir } from './harness.mjs';

export const HEADLESS_BIN = process.env.KITTORA_HEADLESS ?? resolve(frontendDir, '../build/kittora-headless');
export const headlessMissing = existsSync(HEADLESS_BIN) ? false : `kittora-headless not built at ${HEADLESS_BIN}`;

/**
 * Starts kittora-headless on a fresh (or given) data folder; with `display`
 * (an X display such as one from startPrivateX) it watches and writes that
 * display's clipboard (--clipboard x11), else it has no clipboard. With
 * `keyStore: false` it has no credential key (no session bus, a damaged key
 * file it must not replace), so saving a new credential is refused.
 * Returns { request(cmd, args, page), inject(kind, args), answerDialog(path), onEvent(cb),
 * onShell(cb), dataDir, close() }. Requests are the control centre's unless
 * `page` says "pet"; onEvent sees every event with the `page` it went to.
 */
export function startHeadless({ dataDir, display, keyStore = true } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'kittora-headless-'));
  const data = dataDir ?? join(root, 'data');
  const args = ['--data-dir', data, ...(display ? ['--clipboard', 'x11'] : [])];
  const env = { ...process.env, XDG_CONFIG_HOME: join(root, 'config'), XDG_DATA_HOME: join(root, 'share') };
  if (display) env.DISPLAY = display;
  if (!keyStore) {
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const keyDir = join(env.XDG_CONFIG_HOME, 'io.kittora.Kittora');
    mkdirSync(keyDir, { recursive: true });
    writeFileSync(join(keyDir, 'credential.key'), 'not a key\n');
  }
  const child = spawn(HEADLESS_BIN, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  const eventListeners = new Set();
  const shellListeners = new Set();
  let nextId = 1;
  let exited = false;
  const exit = new Promise((ok) => child.on('exit', (code) => {
    exited = true;
    for (const { reject } of waiting.values()) reject(new Error('kittora-headless exited'));
    waiting.clear();
    ok(code);
  }));

  createInterface({ input: child.stdout }).on('line', (line) => {
    if (!line.trim()) return;
    const msg = JSON.parse(line);
    if (typeof msg.event === 'string') {
      for (const cb of eventListeners) cb(msg);
      return;
    }
    if ('window' in msg || 'dialog' in msg || 'open_external' in msg) {
      for (const cb of shellListeners) cb(msg);
      return;
    }
    const w = waiting.get(msg.id);
    if (!w) return;
    waiting.delete(msg.id);
    w.resolve(msg);
  });

  function send(body) {
    if (exited) return Promise.reject(new Error('kittora-headless exited'));
    const id = nextId++;
    return new Promise((resolvePromise, reject) => {
      waiting.set(id, { resolve: resolvePromise, reject });
      child.stdin.write(`${JSON.stringify({ id, ...body })}\n`);
    });
  }

  return {
    dataDir: data,
    /** The raw answer {ok} or {err} of one command of `page`. */
    send: (cmd, args = {}, page = 'dashboard') => send({ page, cmd, args }),
    /** The command's result; throws its error text. */
    async request(cmd, args = {}, page = 'dashboard') {
      const reply = await send({ page, cmd, args });
      if ('err' in reply) throw new Error(reply.err);
      return reply.ok;
    },
    /**
     * What the app's window shell answers for a generated address of the page's
     * origin (a clipboard picture): { status, type, body (a Buffer) }.
     */
    async fetch(path, page = 'dashboard') {
      const reply = await send({ page, fetch: path });
      if ('err' in reply) throw new Error(reply.err);
      return { status: reply.ok.status, type: reply.ok.type, body: Buffer.from(reply.ok.body, 'base64') };
    },
    /** Injects input through the hook handlers; resolves once the events it caused are out. */
    async inject(kind, args) {
      const reply = await send({ inject: kind, args });
      if ('err' in reply) throw new Error(reply.err);
    },
    /** The next file dialog picks `path` (null: the user cancels it). */
    async answerDialog(path) {
      const reply = await send({ dialog_answer: path });
      if ('err' in reply) throw new Error(reply.err);
    },
    onEvent(cb) {
      eventListeners.add(cb);
      return () => eventListeners.delete(cb);
    },
    /** Window operations ({window, page, …}) and dialogs ({dialog, page}) as the shell does them. */
    onShell(cb) {
      shellListeners.add(cb);
      return () => shellListeners.delete(cb);
    },
    /** Orderly exit (end of input flushes the counters), then removes the temp folder. */
    async close({ keepData = false } = {}) {
      if (!exited) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exit;
        clearTimeout(timer);
      }
      if (!keepData) rmSync(root, { recursive: true, force: true });
    },
  };
}

/**
 * A private X server (Xvfb) for tests that need a real clipboard. Resolves
 * once the server accepts clients: { display, close() }.
 */
export function startPrivateX() {
  // Xvfb picks a free display itself and writes its number to fd 3 once it is ready.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '640x480x24', '-noreset', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const exited = new Promise((ok) => xvfb.on('exit', ok));
  return new Promise((resolveX, reject) => {
    let out = '';
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code}) before it was ready`)));
    xvfb.stdio[3].on('data', (chunk) => {
      out += chunk;
      if (!out.includes('\n')) return;
      resolveX({
        display: `:${out.trim()}`,
        async close() {
          xvfb.kill('SIGTERM');
          await exited;
        },
      });
    });
  });
}

export const xMissing = existsSync('/usr/bin/Xvfb') && existsSync('/usr/bin/xclip') ? false : 'needs Xvfb and xclip';

// What a page asks of its window (the rest are the shell's own: show, load, …).
const PAGE_WINDOW_OPS = new Set(['start_window_drag', 'minimize_window', 'toggle_maximize_window', 'request_window_close']);

/** "pet" or "dashboard": the page a view shows, by its address's `view`. */
function pageLabel(url) {
  try {
    return new URL(url).searchParams.get('view') === 'pet' ? 'pet' : 'dashboard';
  } catch {
    return 'dashboard';
  }
}

/**
 * Connects `page` (before its first navigation) to `headless`. Returns a
 * controller: `calls` (every command the page sent, with the time it was sent
 * and, once the page has been handed it, its `answer`), `fetched` (the clipboard
 * picture addresses the page loaded, answered by the back end), `dialogs` (the
 * file dialogs the shell showed for this page: {save, title, defaultName,
 * filterName, filterExtension}), `windowOps` (the window operations this page
 * asked of the shell: start_window_drag, minimize_window,
 * toggle_maximize_window, request_window_close), `events` (the latest events
 * delivered, with their time), `intercept` (command → async (args) => answer
 * {ok} or {err}, answered here instead of by the back end), `count(cmd, since)`
 * and `detach()`. Dialog answers are queued with headless.answerDialog(path).
 */
export async function attachBridge(page, headless) {
  const controller = { calls: [], events: [], deliveryErrors: [], dialogs: [], windowOps: [], intercept: new Map() };
  let attached = true;
  const label = () => pageLabel(page.url());

  const deliver = (message) => {
    if (!attached || page.isClosed()) return Promise.resolve();
    return page.evaluate((m) => window.__kittoraReceive?.(m), message).catch((e) => {
      // A page that is navigating or closed has nobody to take the message; anything
      // else (a listener that threw) is kept for the test to see.
      if (!/closed|navigat|destroyed/i.test(String(e.message))) controller.deliveryErrors.push(String(e.message));
    });
  };

  await page.exposeBinding('__kittoraPost', async (source, message) => {
    const { id, cmd, args } = message;
    const call = { cmd, args, at: Date.now() };
    controller.calls.push(call);
    const intercepted = controller.intercept.get(cmd);
    const reply = intercepted
      ? await intercepted(args)
      : await headless.send(cmd, args, pageLabel(source.frame.url())).catch((e) => ({ err: String(e.message) }));
    const { id: _headlessId, page: _page, ...answer } = reply;
    deliver({ id, ...answer }).then(() => {
      // The page has been handed the answer ({ok} or {err}).
      call.answer = answer;
    });
  });
  await page.addInitScript(() => {
    window.webkit = { messageHandlers: { kittora: { postMessage: (m) => window.__kittoraPost(m) } } };
  });
  // The pictures of the clipboard history live at addresses of the page's own
  // origin that the app's shell makes from the database: the same shell makes them here.
  controller.fetched = [];
  await page.route(
    (url) => url.pathname.startsWith('/clipboard-images/'),
    async (route) => {
      const path = new URL(route.request().url()).pathname;
      controller.fetched.push(path);
      try {
        const { status, type, body } = await headless.fetch(path, label());
        await route.fulfill({ status, contentType: type, body });
      } catch {
        // The back end has gone (the test is ending).
        await route.abort().catch(() => undefined);
      }
    },
  );
  const offEvents = headless.onEvent((message) => {
    if (message.page !== label()) return;
    const { page: _page, ...event } = message;
    controller.events.push({ event: event.event, payload: event.payload, at: Date.now() });
    if (controller.events.length > 500) controller.events.splice(0, 100);
    deliver(event);
  });
  const offShell = headless.onShell((line) => {
    if (line.page !== label()) return;
    if (line.dialog) controller.dialogs.push(line.dialog);
    if (PAGE_WINDOW_OPS.has(line.window)) controller.windowOps.push(line.window);
  });

  controller.detach = () => {
    attached = false;
    offEvents();
    offShell();
  };
  /** Number of calls of `cmd` sent at or after time `since`. */
  controller.count = (cmd, since = 0) => controller.calls.filter((c) => c.cmd === cmd && c.at >= since).length;
  return controller;
}
