// Shared set-up for browser tests: a static server for dist/ on 127.0.0.1 and
// Debian's chromium driven by playwright-core (WebGL by SwiftShader).
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { cpSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
export { chromium, writeFileSync };
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const frontendDir = resolve(here, '../..');
export const distDir = join(frontendDir, 'dist');
export const artifactsDir = join(frontendDir, 'test-artifacts');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.mp3': 'audio/mpeg',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.json': 'application/json',
};

/**
 * Serves a snapshot of dist/ taken now, so that a build started meanwhile (which
 * empties dist/) cannot pull files from under a running test.
 */
export function serveDist() {
  const root = mkdtempSync(join(tmpdir(), 'kittora-dist-'));
  cpSync(distDir, root, { recursive: true });
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = normalize(join(root, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end('not found');
    }
  });
  server.on('close', () => rmSync(root, { recursive: true, force: true }));
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => ok({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

export const CHROMIUM_ARGS = [
  '--headless=new',
  '--no-sandbox',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-gl=angle',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
  '--ignore-gpu-blocklist',
  '--force-color-profile=srgb',
];

/** Starts chromium with a fresh profile; returns { context, close, browserPid }. */
export async function launch({ viewport = { width: 800, height: 600 } } = {}) {
  const userDataDir = mkdtempSync(join(tmpdir(), 'kittora-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    ignoreDefaultArgs: ['--headless'],
    viewport,
    deviceScaleFactor: 1,
  });
  return {
    context,
    userDataDir,
    async close() {
      await context.close();
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * What every test file sets up before its tests: a snapshot of dist/ served on
 * 127.0.0.1 and chromium with `viewport`. Returns { browser, origin, server,
 * close }; close() ends both, for the file's `after`.
 */
export async function openBrowser(viewport) {
  const { server, origin } = await serveDist();
  try {
    const browser = await launch({ viewport });
    return {
      browser,
      origin,
      server,
      async close() {
        await browser.close();
        server.close();
      },
    };
  } catch (e) {
    server.close();
    throw e;
  }
}

export function artifactPath(name) {
  mkdirSync(artifactsDir, { recursive: true });
  return join(artifactsDir, name);
}

/**
 * CPU seconds used so far by every process of the browser started with
 * `userDataDir`, by process type (browser, renderer, gpu-process, utility…).
 */
export function browserCpu(userDataDir) {
  const out = {};
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!cmd.includes(userDataDir)) continue;
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      const type = (cmd.match(/--type=([a-z-]+)/) ?? [, 'browser'])[1];
      // utime and stime, in clock ticks (100 per second on Linux).
      out[type] = (out[type] ?? 0) + (Number(fields[11]) + Number(fields[12])) / 100;
    } catch {
      // The process ended while we looked.
    }
  }
  return out;
}

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

/** Waits until `fn` stops throwing (assertions on values that arrive asynchronously); returns its value. */
export async function eventually(fn, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      return await fn();
    } catch (error) {
      if (Date.now() > end) throw error;
      await sleep(50);
    }
  }
}

/** Keeps the text of every toast the page shows, in order, in `window.__toasts`. */
export async function recordToasts(page) {
  await page.addInitScript(() => {
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.nodeType === 1 && n.matches('[data-testid="toast"]')) window.__toasts.push(n.textContent ?? '');
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
}
