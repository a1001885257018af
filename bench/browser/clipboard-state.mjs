// Cost of the clipboard keeper's reload on a full history: 200 rows, of which 36
// pictures of 960×720 noisy pixels (each PNG about 2.4 MB, as the back end stores them).
// Measures, over RUNS reloads caused by clipboard-updated:
//  - the back end's own answer to get_clipboard_state (kittora-headless, timed from node),
//  - the time from the page's call to the answer arriving in the page, and to the next painted frame,
//  - the longest stall of the page's main thread while it reloads,
//  - the time to serve one picture by its address, and the first load of all pictures.
// Run: (cd frontend && npm run build) && node bench/browser/clipboard-state.mjs   (needs build/kittora-headless)
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { launch, serveDist } from '../../frontend/tests/browser/harness.mjs';
import { attachBridge, startHeadless } from '../../frontend/tests/browser/headless-bridge.mjs';

const RUNS = Number(process.env.RUNS ?? 10);

/** A w × h RGB PNG of random pixels. */
function noisyPng(w, h) {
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
  header.set([8, 2, 0, 0, 0], 8);
  const rows = randomBytes((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) rows[y * (w * 3 + 1)] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const SEED_SCRIPT = `
import json, sqlite3, sys
rows = json.load(sys.stdin)
db = sqlite3.connect(sys.argv[1], timeout=10)
with db:
    for i, r in enumerate(rows):
        db.execute(
            "INSERT INTO clipboard_items (content_hash, category, content, image_data, char_count, copy_count,"
            " pinned, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 0, ?, ?)",
            ("%016x_%d" % (i + 1, i), r["category"], r["content"], r.get("image"), r["chars"], r["at"], r["at"]))
`;

const pad = (n) => String(n).padStart(2, '0');
const stamp = (i) => `2026-12-14 ${pad(8 + Math.floor(i / 60))}:${pad(i % 60)}:00`;
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: +s[Math.floor(s.length / 2)].toFixed(1), max: +s[s.length - 1].toFixed(1) };
};

const headless = startHeadless();
const { server, origin } = await serveDist();
const browser = await launch({ viewport: { width: 1160, height: 790 } });
try {
  const settings = await headless.request('get_settings');
  await headless.request('update_settings', { settings: { ...settings, petMode: 'classic' } });
  const rows = [];
  let pngBytes = 0;
  for (let i = 0; i < 200; i++) {
    // 36 pictures, one among the newest rows in five.
    if (i % 5 === 0 && i >= 20) {
      const png = noisyPng(960, 720);
      pngBytes += png.length;
      rows.push({ category: 'image', content: '截图图片 · 960 × 720', image: `data:image/png;base64,${png.toString('base64')}`, chars: 691200, at: stamp(i) });
    } else {
      rows.push({ category: 'text', content: `history line ${i} — 剪贴板里的一段文字`, chars: 20, at: stamp(i) });
    }
  }
  execFileSync('python3', ['-c', SEED_SCRIPT, join(headless.dataDir, 'kittora.db')], { input: JSON.stringify(rows), maxBuffer: 1 << 30 });
  console.log(`seeded 200 rows, 36 pictures, ${(pngBytes / 1e6).toFixed(1)} MB of PNG`);

  // The back end alone: the command's answer as the shell would send it.
  const backEnd = [];
  let answerBytes = 0;
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    const reply = await headless.send('get_clipboard_state');
    backEnd.push(performance.now() - t0);
    answerBytes = JSON.stringify(reply).length;
  }

  const page = await browser.context.newPage();
  page.setDefaultTimeout(300_000);
  const bridge = await attachBridge(page, headless);
  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByRole('tab', { name: '剪贴管家' }).click();
  const firstShown = Date.now();
  await page.getByTestId('cb-grid').waitFor();
  await page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('.cb-thumb img')];
    const shown = imgs.filter((img) => img.getBoundingClientRect().top < innerHeight);
    return shown.length > 0 && shown.every((img) => img.complete && img.naturalWidth > 0);
  });
  const firstPictures = Date.now() - firstShown;

  // Page-side timing of each reload: the call, the answer, the frame after it, the longest stall.
  await page.evaluate(() => {
    const handler = window.webkit.messageHandlers.kittora;
    const post = handler.postMessage.bind(handler);
    const receive = window.__kittoraReceive;
    window.__bench = { sent: new Map(), done: [] };
    handler.postMessage = (m) => {
      if (m.cmd === 'get_clipboard_state') window.__bench.sent.set(m.id, performance.now());
      return post(m);
    };
    window.__kittoraReceive = (m) => {
      const t0 = window.__bench.sent.get(m.id);
      const r = receive(m);
      if (t0 !== undefined) {
        const answered = performance.now() - t0;
        requestAnimationFrame(() => window.__bench.done.push({ answered, painted: performance.now() - t0 }));
      }
      return r;
    };
    // The page's main thread: the longest gap between ticks that should come every 5 ms.
    let last = performance.now();
    window.__bench.maxGap = 0;
    setInterval(() => {
      const now = performance.now();
      window.__bench.maxGap = Math.max(window.__bench.maxGap, now - last);
      last = now;
    }, 5);
  });
  for (let i = 0; i < RUNS; i++) {
    await page.evaluate(() => window.__kittoraReceive({ event: 'clipboard-updated', payload: true }));
    await page.waitForFunction((n) => window.__bench.done.length >= n, i + 1, { polling: 20 });
  }
  const page_ = await page.evaluate(() => ({ done: window.__bench.done, maxGap: window.__bench.maxGap }));

  const serve = [];
  for (const path of bridge.fetched.slice(0, 10)) {
    const t0 = performance.now();
    await headless.fetch(path);
    serve.push(performance.now() - t0);
  }

  console.log(JSON.stringify({
    answerBytes,
    backEndAnswerMs: stats(backEnd),
    pageAnsweredMs: stats(page_.done.map((d) => d.answered)),
    pagePaintedMs: stats(page_.done.map((d) => d.painted)),
    pageLongestStallMs: +page_.maxGap.toFixed(1),
    firstVisiblePicturesMs: firstPictures,
    picturesFetched: bridge.fetched.length,
    servePictureMs: serve.length ? stats(serve) : null,
  }, null, 1));
} finally {
  await browser.close();
  server.close();
  await headless.close();
}
