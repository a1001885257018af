// The overview's live JavaScript heap over a long run, in Chromium against
// kittora-headless: statistics ticks arrive ten times a second (ten times the
// app's rate, the cat's idle time rising with them, so it falls asleep), and
// every 20 s the heap is collected and its size, the DOM's nodes and the
// event listeners are printed. A page that keeps something per tick shows as
// a rising heap or listener count.
// Run: (cd frontend && npm run build) && MINUTES=3 node bench/browser/dashboard-heap.mjs   (needs build/kittora-headless)
import { launch, serveDist, sleep } from '../../frontend/tests/browser/harness.mjs';
import { attachBridge, startHeadless } from '../../frontend/tests/browser/headless-bridge.mjs';

const MINUTES = Number(process.env.MINUTES ?? 3);
const { server, origin } = await serveDist();
const browser = await launch({ viewport: { width: 1160, height: 790 } });
const headless = startHeadless();
const page = await browser.context.newPage();
await attachBridge(page, headless);
await page.goto(`${origin}/index.html?view=dashboard`);
await page.getByTestId('overview').waitFor({ timeout: 90_000 });
const cdp = await page.context().newCDPSession(page);
await cdp.send('HeapProfiler.enable');

const started = Date.now();
let ticks = 0;
const ticking = setInterval(() => {
  const payload = {
    kpm: ticks % 50, todayKeys: ticks, todayClicks: 0, todayScrolls: 0, todayDistanceM: 0,
    activeSeconds: ticks, peakKpm: 60, mood: 'happy', idleMs: 1000 * ticks,
  };
  page.evaluate((p) => window.__kittoraReceive({ event: 'stats-tick', payload: p }), payload).catch(() => undefined);
  ticks++;
}, 100);
for (;;) {
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  const minutes = ((Date.now() - started) / 60_000).toFixed(1);
  console.log(`${minutes} min: heap ${(heap.usedSize / 1e6).toFixed(2)} MB, nodes ${dom.nodes}, listeners ${dom.jsEventListeners}, ticks ${ticks}`);
  if (Date.now() - started > MINUTES * 60_000) break;
  await sleep(20_000);
}
clearInterval(ticking);
await browser.close();
await headless.close();
server.close();
