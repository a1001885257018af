// The clipboard keeper against the real back end (kittora-headless): a seeded
// history (filters, search, pin, delete, clear, pause, a copy-back without a
// clipboard, a failed reload), real copies made with xclip on a private X
// server (--clipboard x11), and screenshots in both themes
// (test-artifacts/dashboard/clipboard-*.png).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';
import { artifactPath, openBrowser } from './harness.mjs';
import { attachBridge, headlessMissing, startHeadless, startPrivateX, xMissing } from './headless-bridge.mjs';

let browser;
let opened;
let origin;

before(async () => {
  if (headlessMissing) return;
  ({ browser, origin } = opened = await openBrowser({ width: 1160, height: 790 }));
});

after(() => opened?.close());

// ---- Fixtures

/** A w × h RGB gradient as a PNG file. */
function png(w, h) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const rows = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const o = y * (w * 3 + 1) + 1 + x * 3;
      rows[o] = 255 - Math.round((x / w) * 120);
      rows[o + 1] = 120 + Math.round((y / h) * 100);
      rows[o + 2] = 90 + Math.round((x / w) * 160);
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const pad = (n) => String(n).padStart(2, '0');
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const TODAY = localDate(new Date());
const YESTERDAY = localDate(new Date(Date.now() - 86_400_000));
const PICTURE = `data:image/png;base64,${png(160, 100).toString('base64')}`;
const CODE = 'function greet(name) {\n  const text = `Hello, ${name}!`;\n  console.log(text);\n  return text;\n}\n\ngreet("Nimbi");\nexport default greet;';
const MARKUP = '<img src=x onerror="window.__injected=1"> hello kitty 的周末计划：<b>看海</b>';

// Ids follow the insertion order.
const SEED = [
  { category: 'text', content: '周会纪要：下周三前提交设计稿', pinned: 1, updated: `${TODAY} 09:00:00` },
  { category: 'link', content: 'https://docs.example.com/Guide?id=42', copies: 3, updated: `${TODAY} 12:30:00` },
  { category: 'code', content: CODE, updated: `${TODAY} 12:20:00` },
  { category: 'image', content: '截图图片 · 1600 × 1000', image: PICTURE, chars: 1_600_000, updated: `${TODAY} 12:10:00` },
  { category: 'number', content: '13800138000', updated: `${YESTERDAY} 18:00:00` },
  { category: 'text', content: MARKUP, updated: `${YESTERDAY} 17:00:00` },
  { category: 'text', content: '旧的一条记录，用来看时间的缩写', updated: '2025-05-06 13:45:10' },
];

const SEED_SCRIPT = `
import json, sqlite3, sys
rows = json.load(sys.stdin)
db = sqlite3.connect(sys.argv[1], timeout=10)
with db:
    for i, r in enumerate(rows):
        db.execute(
            "INSERT INTO clipboard_items (content_hash, category, content, image_data, char_count, copy_count,"
            " pinned, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            ("%016x_%d" % (i + 1, len(r["content"])), r["category"], r["content"], r.get("image"),
             r.get("chars", len(r["content"])), r.get("copies", 1), r.get("pinned", 0), r["updated"], r["updated"]))
`;

/** Writes rows into the running back end's database (its schema exists once it has answered). */
function seed(headless, rows) {
  execFileSync('python3', ['-c', SEED_SCRIPT, join(headless.dataDir, 'kittora.db')], { input: JSON.stringify(rows) });
}

function sql(headless, statement) {
  execFileSync('python3', ['-c', 'import sqlite3, sys; db = sqlite3.connect(sys.argv[1], timeout=10); db.execute(sys.argv[2]); db.commit()', join(headless.dataDir, 'kittora.db'), statement]);
}

/** The clipboard tab on a back end; `rows` are seeded before the page opens. */
async function openClipboard({ rows = [], theme, display } = {}) {
  const headless = startHeadless({ display });
  // The classic figure keeps the overview (shown first) light: no software-rendered 3D scene.
  const settings = await headless.request('get_settings');
  await headless.request('update_settings', { settings: { ...settings, petMode: 'classic', ...(theme ? { theme } : {}) } });
  if (rows.length) seed(headless, rows);
  const page = await browser.context.newPage();
  // Frames can take seconds on a loaded shared machine.
  page.setDefaultTimeout(120_000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  const bridge = await attachBridge(page, headless);
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByRole('tab', { name: '剪贴管家' }).click();
  await page.getByTestId('clipboard').waitFor();
  return {
    page,
    headless,
    bridge,
    errors,
    async close() {
      bridge.detach();
      await page.close();
      await headless.close();
    },
  };
}

const ids = (page) => page.getByTestId('cb-item').evaluateAll((cards) => cards.map((c) => Number(c.dataset.id)));
const card = (page, id) => page.locator(`[data-testid=cb-item][data-id="${id}"]`);
const figures = (page) => Promise.all(['cb-today', 'cb-total', 'cb-pinned'].map((t) => page.getByTestId(t).innerText()));
const toast = (page, text) => page.getByTestId('toast').filter({ hasText: text }).waitFor();

/** Waits until the shown cards are `expected`, in order. */
async function waitForIds(page, expected) {
  await page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll('[data-testid=cb-item]')].map((c) => Number(c.dataset.id))) === want,
    JSON.stringify(expected),
    { polling: 50 },
  );
}

/** Polls `probe` until it returns something truthy (a condition, not a delay). */
async function until(probe, timeout = 60_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

/** Resolves after the page has drawn two more frames (React has rendered what it was handed). */
const nextFrames = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))));

/** Waits until no transition or finite animation is running, so a screenshot shows the settled page. */
const settled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getTiming().iterations === Infinity));

function xclip(display, args, input) {
  const dir = mkdtempSync(join(tmpdir(), 'kittora-xclip-'));
  try {
    const file = join(dir, 'input');
    if (input !== undefined) writeFileSync(file, input);
    // xclip stays in the background as the selection's owner: no pipes to wait on.
    const r = spawnSync('xclip', [...args, ...(input !== undefined ? ['-i', file] : [])], {
      env: { ...process.env, DISPLAY: display },
      stdio: input !== undefined ? 'ignore' : ['ignore', 'pipe', 'ignore'],
      encoding: 'utf8',
      timeout: 10_000,
    });
    assert.equal(r.status, 0, `xclip ${args.join(' ')}`);
    return r.stdout;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe('clipboard keeper against kittora-headless', { skip: headlessMissing }, () => {
  it('shows the seeded history as text, with figures, bar, filters and search', async () => {
    const d = await openClipboard({ rows: SEED });
    const { page } = d;
    try {
      await waitForIds(page, [1, 2, 3, 4, 5, 6, 7]);
      assert.deepEqual(await figures(page), ['4', '7', '1']);
      assert.deepEqual(await page.locator('.cb-pill').allInnerTexts(), ['全部 7', '置顶 1', '链接 1', '代码 1', '数字 1', '文本 3', '图片 1']);
      const bar = await page.locator('[data-testid=cb-bar] i').evaluateAll((segs) =>
        segs.map((s) => [s.dataset.category, Math.round(parseFloat(s.style.width) * 100) / 100, s.title]),
      );
      assert.deepEqual(bar, [
        ['link', 14.29, '网址链接: 1 条'],
        ['code', 14.29, '代码片段: 1 条'],
        ['number', 14.29, '数字 / 码: 1 条'],
        ['text', 42.86, '文本段落: 3 条'],
        ['image', 14.29, '截图图片: 1 条'],
      ]);

      // Header, body and footer of the cards.
      assert.equal(await card(page, 1).locator('.cb-item-head').innerText(), `文本段落\n置顶\n${TODAY.slice(5)} 09:00`);
      assert.equal(await card(page, 2).locator('.cb-copies').innerText(), '×3');
      assert.equal(await card(page, 7).locator('.cb-time').innerText(), '05-06 13:45');
      assert.equal(await card(page, 7).locator('.cb-meta').innerText(), '15 字');
      assert.equal(await card(page, 4).locator('.cb-meta').innerText(), '截图图片 · 1600 × 1000');
      assert.equal(await card(page, 3).locator('pre.cb-code').innerText(), CODE);
      assert.equal(await card(page, 2).locator('.cb-text.is-link').innerText(), 'https://docs.example.com/Guide?id=42');
      const thumb = card(page, 4).locator('img');
      assert.equal(await thumb.getAttribute('alt'), '截图图片 · 1600 × 1000');
      await page.waitForFunction(() => document.querySelector('.cb-thumb img')?.naturalWidth === 160);
      // The picture is named by an address of the page's origin, not carried in the state.
      assert.equal(await thumb.getAttribute('src'), '/clipboard-images/4.png');
      const listed = d.bridge.calls.find((c) => c.cmd === 'get_clipboard_state' && c.answer?.ok);
      assert.equal(listed.answer.ok.items.find((i) => i.id === 4).imageData, '/clipboard-images/4.png');
      assert.ok(JSON.stringify(listed.answer.ok).length < 5000);
      assert.ok(d.bridge.fetched.includes('/clipboard-images/4.png'));
      // Content and links are text: no link, no markup, nothing run.
      assert.equal(await card(page, 6).locator('.cb-text').innerText(), MARKUP);
      assert.equal(await page.locator('.clipboard a').count(), 0);
      assert.equal(await page.locator('.clipboard img').count(), 1);
      assert.equal(await page.evaluate(() => window.__injected), undefined);
      assert.equal(await page.getByTitle('带着这条内容直达知识百科问 AI').count(), 7);

      // Filters and search.
      const pill = (label) => page.locator('.cb-pill', { hasText: label });
      const search = page.getByPlaceholder('搜索历史记录...');
      await pill('代码').click();
      await waitForIds(page, [3]);
      // The active pill is filled pink (once its colour transition has run).
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-filter=code]')).backgroundColor === 'rgb(255, 107, 74)');
      await pill('置顶').click();
      await waitForIds(page, [1]);
      await pill('图片').click();
      await search.fill('1600 ×');
      await waitForIds(page, [4]);
      await search.fill('hello');
      await waitForIds(page, []);
      assert.equal(await page.getByTestId('cb-empty').innerText(), '当前筛选条件下暂无记录');
      await pill('全部').click();
      await search.fill('  HELLO KITTY ');
      await waitForIds(page, [6]);
      await search.fill('GUIDE?ID');
      await waitForIds(page, [2]);
      await search.fill('');
      await pill('文本').click();
      await waitForIds(page, [1, 6, 7]);

      // The preview: the picture over the darkened window; any click closes it.
      await pill('全部').click();
      await thumb.click();
      const preview = page.getByTestId('cb-preview');
      assert.equal(await preview.locator('img').getAttribute('alt'), '大图预览');
      await settled(page);
      await page.screenshot({ path: artifactPath('dashboard/clipboard-preview-sunny-1160x790.png') });
      await preview.click({ position: { x: 10, y: 10 } });
      await preview.waitFor({ state: 'detached' });

      // Unknown or malformed picture addresses fail like a missing file.
      const status = (path) => page.evaluate((p) => fetch(p).then((r) => r.status), path);
      for (const path of ['/clipboard-images/999.png', '/clipboard-images/1.png', '/clipboard-images/04.png', '/clipboard-images/4.png/x', '/clipboard-images/4%2Epng']) {
        assert.equal(await status(path), 404, path);
      }

      // Ask AI with a picture hands the picture itself (a data URL) to the encyclopedia.
      await card(page, 4).getByTitle('带着这条内容直达知识百科问 AI').click();
      await toast(page, '已带入知识百科，直接发送即可 ✨');
      const handed = page.getByTestId('pending-image').locator('img');
      await page.waitForFunction(() => document.querySelector('[data-testid=pending-image] img')?.naturalWidth === 160);
      assert.equal(await handed.getAttribute('src'), PICTURE);

      // A deleted item's address stops serving.
      await d.headless.request('delete_clipboard_item', { id: 4 });
      assert.equal((await d.headless.fetch('/clipboard-images/4.png')).status, 404);
      assert.equal(await status('/clipboard-images/4.png'), 404);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('ask AI on a picture shows it is being prepared, hands over once, and not after the tab was left', async () => {
    const d = await openClipboard({ rows: SEED });
    const { page } = d;
    try {
      // Picture reads wait until released, as a large picture takes its time; the page's own
      // abort reaches them like a real cancelled fetch.
      await page.evaluate(() => {
        const real = window.fetch.bind(window);
        window.__pictures = { held: [], aborted: 0, settled: 0 };
        window.fetch = (input, init) => {
          if (!String(input).includes('/clipboard-images/')) return real(input, init);
          return new Promise((ok, fail) => {
            init?.signal?.addEventListener('abort', () => {
              window.__pictures.aborted += 1;
              fail(new DOMException('aborted', 'AbortError'));
            });
            window.__pictures.held.push(() => real(input, init).then(ok, fail).finally(() => (window.__pictures.settled += 1)));
          });
        };
      });
      const pictures = () => page.evaluate(() => ({ ...window.__pictures, held: window.__pictures.held.length }));
      const release = () => page.evaluate(() => window.__pictures.held.splice(0).forEach((go) => go()));
      const ask = card(page, 4).getByTitle('带着这条内容直达知识百科问 AI');

      await ask.click();
      await card(page, 4).getByText('准备图片…').waitFor();
      await ask.click();
      await ask.click();
      assert.equal((await pictures()).held, 1, 'repeated clicks read the picture once');
      await release();
      await toast(page, '已带入知识百科，直接发送即可 ✨');
      await page.waitForFunction(() => document.querySelectorAll('[data-testid=pending-image]').length === 1);

      // Asked, then the user moves on before the picture is ready: nothing pulls them back.
      await page.getByRole('tab', { name: '剪贴管家' }).click();
      await ask.click();
      await card(page, 4).getByText('准备图片…').waitFor();
      await page.getByRole('tab', { name: '今日总览' }).click();
      await page.waitForFunction(() => window.__pictures.aborted === 1);
      await release();
      await page.waitForFunction(() => window.__pictures.settled === 2);
      await nextFrames(page);
      assert.equal(await page.locator('.dash').getAttribute('data-tab'), 'overview');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  it('pin, delete, clear and pause go through the back end; a copy-back without a clipboard shows its error', async () => {
    const d = await openClipboard({ rows: SEED });
    const { page, headless, bridge } = d;
    const backEnd = () => headless.request('get_clipboard_state');
    try {
      await waitForIds(page, [1, 2, 3, 4, 5, 6, 7]);

      // Pinning moves the card into the pinned group, with its badge and ring.
      await card(page, 5).getByTitle('置顶收藏').click();
      await toast(page, '已置顶收藏（永久保留）📌');
      await waitForIds(page, [1, 5, 2, 3, 4, 6, 7]);
      assert.equal(await card(page, 5).getByTitle('取消置顶').getAttribute('aria-pressed'), 'true');
      assert.equal(await card(page, 5).locator('.cb-pinned-badge').innerText(), '置顶');
      assert.deepEqual(await figures(page), ['4', '7', '2']);

      await card(page, 1).getByTitle('取消置顶').click();
      await toast(page, '已取消置顶');
      await waitForIds(page, [5, 2, 3, 4, 1, 6, 7]);

      await card(page, 3).getByTitle('删除').click();
      await waitForIds(page, [5, 2, 4, 1, 6, 7]);
      assert.deepEqual(await figures(page), ['3', '6', '1']);
      assert.equal((await backEnd()).items.some((i) => i.id === 3), false);

      // Copy-back without a clipboard: the back end's text, no confirmation, nothing counted.
      await card(page, 2).getByTestId('cb-copy').click();
      await toast(page, '无法打开系统剪贴板');
      assert.equal(await card(page, 2).getByTestId('cb-copy').innerText(), '复制');
      assert.equal((await backEnd()).items.find((i) => i.id === 2).copyCount, 3);

      // Clearing keeps the pinned card; with only pinned cards the button goes.
      await page.getByRole('button', { name: '清空非置顶' }).click();
      await toast(page, '已清空非置顶记录，置顶收藏已保留 ✨');
      await waitForIds(page, [5]);
      assert.equal(await page.getByRole('button', { name: '清空非置顶' }).count(), 0);
      assert.deepEqual(await page.locator('.cb-pill').allInnerTexts(), ['全部 1', '置顶 1', '链接 0', '代码 0', '数字 1', '文本 0', '图片 0']);
      assert.deepEqual((await backEnd()).items.map((i) => i.id), [5]);

      // The pause card follows the back end, whoever changes it.
      const pause = page.getByTestId('cb-pause');
      assert.equal(await pause.innerText(), '实时监听中\n点击暂停隐私保护');
      await pause.click();
      await toast(page, '已暂停剪贴板监听（隐私保护中）');
      await page.waitForFunction(() => document.querySelector('[data-testid=cb-pause]').innerText === '监听已暂停\n点击恢复记录');
      assert.equal((await backEnd()).paused, true);
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid=cb-pause]')).borderTopColor === 'rgb(255, 159, 67)');
      await headless.request('set_clipboard_paused', { paused: false });
      await page.waitForFunction(() => document.querySelector('[data-testid=cb-pause]').innerText === '实时监听中\n点击暂停隐私保护');
      await pause.click();
      await page.waitForFunction(() => document.querySelector('[data-testid=cb-pause]').innerText === '监听已暂停\n点击恢复记录');
      await pause.click();
      await toast(page, '已恢复实时监听剪贴板');
      await page.waitForFunction(() => document.querySelector('[data-testid=cb-pause]').innerText === '实时监听中\n点击暂停隐私保护');
      assert.equal((await backEnd()).paused, false);

      // A change from elsewhere (the other window, the monitor) reloads the panel.
      await headless.request('clear_clipboard_items', { keepPinned: false });
      await waitForIds(page, []);
      assert.equal(await page.getByTestId('cb-empty').innerText(), '按 Ctrl+C 复制任意文字、链接、代码或截图，这里会立刻自动分类收纳');
      assert.deepEqual(await figures(page), ['0', '0', '0']);
      assert.equal(await page.locator('[data-testid=cb-bar] i').count(), 0);

      // A reload that fails keeps what is shown.
      seed(headless, SEED.slice(0, 2));
      await headless.request('delete_clipboard_item', { id: 999 }); // nothing to delete; announces a change
      await waitForIds(page, [8, 9]);
      sql(headless, 'DROP TABLE clipboard_items');
      const since = Date.now();
      await page.evaluate(() => window.__kittoraReceive({ event: 'clipboard-updated', payload: true }));
      const reload = await until(() => bridge.calls.find((c) => c.cmd === 'get_clipboard_state' && c.at >= since && c.answer));
      assert.match(reload.answer.err, /no such table/);
      await nextFrames(page);
      assert.deepEqual(await ids(page), [8, 9]);
      assert.deepEqual(await figures(page), ['2', '2', '1']);

      // Ask AI hands the item over to the encyclopedia tab.
      await card(page, 8).getByTitle('带着这条内容直达知识百科问 AI').click();
      await toast(page, '已带入知识百科，直接发送即可 ✨');
      assert.equal(await page.locator('.dash').getAttribute('data-tab'), 'encyclopedia');
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
    }
  });

  for (const theme of ['sunny', 'starry']) {
    it(`looks right in theme ${theme} at 1160×790`, async () => {
      const d = await openClipboard({ rows: SEED, theme });
      const { page } = d;
      try {
        await waitForIds(page, [1, 2, 3, 4, 5, 6, 7]);
        await page.waitForFunction(() => document.querySelector('.cb-thumb img')?.complete);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
        await settled(page);
        await page.screenshot({ path: artifactPath(`dashboard/clipboard-${theme}-1160x790.png`) });
        await page.locator('.dash-main').evaluate((m) => m.scrollTo(0, m.scrollHeight));
        await page.screenshot({ path: artifactPath(`dashboard/clipboard-${theme}-1160x790-end.png`) });
        await d.headless.request('clear_clipboard_items', { keepPinned: false });
        await page.getByTestId('cb-empty').waitFor();
        await settled(page);
        await page.screenshot({ path: artifactPath(`dashboard/clipboard-empty-${theme}-1160x790.png`) });
        assert.deepEqual(d.errors, []);
      } finally {
        await d.close();
      }
    });
  }
});

describe('clipboard keeper with a real clipboard (private X server)', { skip: headlessMissing || xMissing }, () => {
  it('records real copies at once, copies back without recording itself, and confirms only the latest copy', async () => {
    const x = await startPrivateX();
    const d = await openClipboard({ display: x.display });
    const { page, headless } = d;
    try {
      await page.getByTestId('cb-empty').waitFor();
      xclip(x.display, ['-selection', 'clipboard'], 'https://example.org/from-xclip');
      await page.locator('.cb-text.is-link', { hasText: 'https://example.org/from-xclip' }).waitFor();
      xclip(x.display, ['-selection', 'clipboard'], 'second copy, plain text');
      await page.getByTestId('cb-item').nth(1).waitFor();
      xclip(x.display, ['-selection', 'clipboard', '-t', 'image/png'], png(64, 48));
      const picture = page.locator('[data-testid=cb-item]', { has: page.locator('.cb-thumb') });
      await picture.waitFor();
      assert.equal(await picture.locator('.cb-meta').innerText(), '截图图片 · 64 × 48');
      const [image, text, link] = await ids(page);
      assert.deepEqual(await figures(page), ['3', '3', '0']);

      // Copy back: the text is on the clipboard again, counted once more, and not recorded as a new copy.
      await card(page, link).getByTestId('cb-copy').click();
      await toast(page, '已重新复制到剪贴板 📋');
      assert.equal(xclip(x.display, ['-selection', 'clipboard', '-o']), 'https://example.org/from-xclip');
      // The copy-back counts on the link's own row (no new row). Its place depends on
      // whether a new second began since the picture was recorded (ties go to the newer row).
      await card(page, link).locator('.cb-copies').filter({ hasText: '×2' }).waitFor();
      assert.deepEqual([...(await ids(page))].sort(), [image, text, link].sort());
      xclip(x.display, ['-selection', 'clipboard'], 'a later copy');
      await page.getByTestId('cb-item').nth(3).waitFor();
      assert.deepEqual(await figures(page), ['4', '4', '0']);

      await card(page, image).getByTestId('cb-copy').click();
      await toast(page, '已复制图片回剪贴板 🖼️');
      assert.match(xclip(x.display, ['-selection', 'clipboard', '-o', '-t', 'TARGETS']), /image\/png/);
      // The picture written back is the one the panel shows.
      const shown = await card(page, image).locator('img').getAttribute('src');
      const served = await d.headless.fetch(shown);
      assert.equal(served.status, 200);
      const written = spawnSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'image/png'], { env: { ...process.env, DISPLAY: x.display }, timeout: 10_000 });
      assert.ok(Buffer.compare(written.stdout, served.body) === 0);

      // Two copies in a row: the first confirmation ends at the second, whose own 1.4 s the first timer does not cut.
      await page.evaluate(() => {
        window.__copyLog = [];
        const log = () => {
          for (const b of document.querySelectorAll('[data-testid=cb-copy]')) {
            const id = b.closest('[data-testid=cb-item]').dataset.id;
            const last = window.__copyLog.findLast((e) => e.id === id);
            if (!last || last.text !== b.innerText) window.__copyLog.push({ id, text: b.innerText, at: performance.now() });
          }
        };
        log();
        new MutationObserver(log).observe(document.querySelector('[data-testid=cb-grid]'), { subtree: true, childList: true, characterData: true });
      });
      const first = String(text);
      const second = String(link);
      await card(page, text).getByTestId('cb-copy').click();
      await page.waitForFunction((id) => window.__copyLog.some((e) => e.id === id && e.text === '已复制'), first);
      // Copy the second well inside the first's 1.4 s.
      await page.waitForFunction((id) => performance.now() - window.__copyLog.findLast((e) => e.id === id).at >= 500, first, { polling: 20 });
      await card(page, link).getByTestId('cb-copy').click();
      await page.waitForFunction(
        (id) => window.__copyLog.filter((e) => e.id === id).map((e) => e.text).join('|').endsWith('已复制|复制'),
        second,
      );
      const log = await page.evaluate(() => window.__copyLog);
      const at = (id, label) => log.filter((e) => e.id === id && e.text === label).at(-1).at;
      const secondShown = at(second, '已复制');
      assert.ok(at(first, '复制') - secondShown <= 50, 'the first confirmation ends when the second starts');
      const secondLasted = at(second, '复制') - secondShown;
      assert.ok(secondLasted >= 1350, `the second confirmation lasted ${Math.round(secondLasted)} ms`);
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
      await x.close();
    }
  });

  it('marks a copy longer than the history keeps as cut, on the card and when copied back', async () => {
    const x = await startPrivateX();
    const d = await openClipboard({ display: x.display });
    const { page } = d;
    try {
      await page.getByTestId('cb-empty').waitFor();
      xclip(x.display, ['-selection', 'clipboard'], '长'.repeat(60_000));
      await page.getByTestId('cb-item').first().locator('.cb-cut-badge', { hasText: '已截断' }).waitFor();
      const cut = card(page, (await ids(page))[0]);
      assert.equal(await cut.locator('.cb-meta').innerText(), '已截断，仅保留前 50000 字');
      xclip(x.display, ['-selection', 'clipboard'], 'short and whole');
      await page.getByTestId('cb-item').nth(1).waitFor();
      const whole = page.locator('[data-testid=cb-item]', { hasText: 'short and whole' });
      assert.equal(await whole.locator('.cb-meta').innerText(), '15 字');
      assert.equal(await whole.locator('.cb-cut-badge').count(), 0);

      await cut.getByTestId('cb-copy').click();
      await toast(page, '已重新复制到剪贴板 📋（已截断，仅保留前 50000 字）');
      assert.equal(xclip(x.display, ['-selection', 'clipboard', '-o']), '长'.repeat(50_000));
      assert.deepEqual(d.errors, []);
    } finally {
      await d.close();
      await x.close();
    }
  });
});
