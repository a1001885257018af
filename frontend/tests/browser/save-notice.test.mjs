// The control centre against the real back end (kittora-headless) while
// another program holds the database's write lock (the sqlite3 shell in a
// transaction): one lasting notice says the counts cannot be saved and that
// they will be, no toast repeats it, and it goes once a write succeeds; every
// key typed meanwhile is stored. Screenshot: test-artifacts/save-notice.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { artifactPath, eventually, openBrowser, recordToasts } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless } from './headless-bridge.mjs';

const SQLITE = '/usr/bin/sqlite3';
const missing = headlessMissing || (existsSync(SQLITE) ? false : 'needs the sqlite3 shell');

let browser;
let opened;
let origin;

before(async () => {
  if (missing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(() => opened?.close());

/** Another program holding the write lock of `file` until release(). */
async function holdWriteLock(file) {
  const shell = spawn(SQLITE, [file], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: shell.stdout });
  const held = new Promise((ok) => lines.on('line', (line) => line === 'held' && ok()));
  shell.stdin.write(".timeout 5000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
  await held;
  const exited = new Promise((ok) => shell.on('exit', ok));
  return {
    async release() {
      shell.stdin.end('ROLLBACK;\n');
      await exited;
    },
  };
}

async function stored(file, sql) {
  const shell = spawn(SQLITE, [file, sql], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  shell.stdout.on('data', (d) => (out += d));
  await new Promise((ok) => shell.on('exit', ok));
  return out.trim();
}

describe('save notice', { skip: missing }, () => {
  it('shows one lasting notice while the counts cannot be written and clears it once they are', async () => {
    const headless = startHeadless();
    const db = join(headless.dataDir, 'kittora.db');
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await recordToasts(page);
    const bridge = await attachBridge(page, headless);
    let lock;
    try {
      await page.goto(`${origin}/index.html?view=dashboard`);
      await page.getByTestId('overview').waitFor();
      const type = async (vk, n) => {
        for (let i = 0; i < n; i += 1) {
          await headless.inject('key_down', { vk });
          await headless.inject('key_up', { vk });
        }
      };
      await type(0x41, 4);
      lock = await holdWriteLock(db);
      await type(0x42, 6);
      const notice = page.getByTestId('save-notice');
      // The tick's write waits out the 5 s busy timeout before it gives up.
      await notice.waitFor({ timeout: 20000 });
      const text = await notice.innerText();
      assert.match(text, /统计数据暂时无法保存/);
      assert.match(text, /写入恢复后会自动保存/);
      assert.match(text, /原因：数据库正被其他程序占用：database is locked/);
      await page.screenshot({ path: artifactPath('save-notice.png') });
      // The dashboard's own refreshes (every 5 s) are answered meanwhile.
      const since = Date.now();
      await eventually(async () => {
        const snapshots = bridge.calls.filter((c) => c.cmd === 'get_dashboard_snapshot' && c.at > since && c.answer);
        assert.ok(snapshots.length >= 1);
        assert.ok(snapshots.every((c) => 'ok' in c.answer), JSON.stringify(snapshots.map((c) => c.answer.err)));
      }, 15000);
      assert.equal(await page.getByTestId('save-notice').count(), 1);
      await lock.release();
      lock = undefined;
      await page.getByTestId('save-notice').waitFor({ state: 'detached', timeout: 20000 });
      await eventually(async () => assert.equal(await stored(db, 'SELECT key_count FROM daily_stats'), '10'), 10000);
      assert.deepEqual(await page.evaluate(() => window.__toasts), []);
      assert.deepEqual(errors, []);
    } finally {
      await lock?.release();
      bridge.detach();
      await page.close();
      await headless.close();
    }
  });
});
