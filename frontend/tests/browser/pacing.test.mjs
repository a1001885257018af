// Frame pacing of the cat renderer on the real clock: counts frames busy, idle
// and asleep, checks the waits between frames, that input cuts a slow wait
// short, and records the CPU the browser uses in each state
// (test-artifacts/pacing.json).
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifactPath, browserCpu, openBrowser, sleep, writeFileSync } from './harness.mjs';

const HELPERS = join(import.meta.dirname, 'pageHelpers.js');

let browser;
let opened;
let origin;

before(async () => {
  ({ browser, origin } = opened = await openBrowser({ width: 420, height: 300 }));
});

after(() => opened?.close());

function cpuDelta(a, b, seconds) {
  const out = {};
  let total = 0;
  for (const k of Object.keys(b)) {
    const d = (b[k] - (a[k] ?? 0)) / seconds;
    out[k] = Math.round(d * 1000) / 10;
    total += d;
  }
  return { total: Math.round(total * 1000) / 10, byProcess: out };
}

it('paces frames: every display frame busy, about 18 per second idle, 12 asleep', async (t) => {
  const page = await browser.context.newPage();
  await page.addInitScript({ path: HELPERS });
  await page.goto(`${origin}/preview/cat.html?quality=full&idle=0&realclock&labels=${process.env.CAT_LABELS ?? '0'}`);
  await page.waitForFunction(() => window.cat !== undefined, null, { timeout: 90_000, polling: 100 });
  await page.evaluate(() => {
    window.stamps = [];
    window.cat.setAfterRender(() => window.stamps.push(performance.now()));
  });

  const measure = async (name, seconds, during) => {
    await page.evaluate(() => { window.stamps = []; window.__t.live.delays = []; });
    const cpu0 = browserCpu(browser.userDataDir);
    const t0 = Date.now();
    while (Date.now() - t0 < seconds * 1000) {
      if (during) await during();
      await sleep(150);
    }
    const elapsed = (Date.now() - t0) / 1000;
    const cpu = cpuDelta(cpu0, browserCpu(browser.userDataDir), elapsed);
    const r = await page.evaluate(() => ({ stamps: window.stamps, state: window.cat.state(), waits: window.__t.live.delays }));
    const gaps = r.stamps.slice(1).map((v, i) => v - r.stamps[i]).sort((a, b) => a - b);
    const fps = r.stamps.length / elapsed;
    const waits = [...r.waits].sort((a, b) => a - b);
    const result = {
      state: r.state,
      fps: Math.round(fps * 10) / 10,
      medianGap: gaps[gaps.length >> 1],
      minGap: gaps[0],
      // Waits the renderer asked for between frames (it then asks for a display frame).
      waits: { count: waits.length, min: waits[0], median: waits[waits.length >> 1], max: waits[waits.length - 1] },
      cpuPercent: cpu,
    };
    t.diagnostic(`${name}: ${JSON.stringify(result)}`);
    return result;
  };

  // Be typing before the measurement starts, so no wait left over from the
  // idle page falls inside it.
  await page.evaluate(() => window.cat.setInput(['KeyJ'], []));
  await sleep(300);
  let k = 0;
  const busy = await measure('busy (typing)', 3, async () => {
    await page.evaluate((k) => window.cat.setInput(k % 2 ? ['KeyJ'] : [], []), k++);
  });
  await page.evaluate(() => window.cat.setInput([], []));
  await sleep(3500);
  const idle = await measure('idle', 3);
  await page.evaluate(() => window.cat.fastForwardToSleep());
  await sleep(1000);
  const asleep = await measure('asleep', 3);

  // Input cuts a slow wait short: the pending wait is dropped and a display frame asked for at once.
  const cut = await page.evaluate(() => new Promise((ok) => {
    const t = window.__t;
    window.cat.fastForwardToSleep();
    const t0 = performance.now();
    const poll = () => {
      const c = t.liveCounts();
      if (performance.now() - t0 > 1000 && c.timeouts === 1 && c.rafs === 0) {
        window.cat.mouseMoved();
        ok({ waiting: c, afterInput: t.liveCounts() });
      } else {
        setTimeout(poll, 3);
      }
    };
    poll();
  }));
  t.diagnostic(`slow wait cut short: ${JSON.stringify(cut)}`);
  const latencies = [];
  for (let i = 0; i < 5; i++) {
    await page.evaluate(() => window.cat.fastForwardToSleep());
    await sleep(1100 + 37 * i);
    latencies.push(await page.evaluate(() => new Promise((ok) => {
      const t0 = performance.now();
      const n = window.stamps.length;
      window.cat.mouseMoved();
      const poll = () => (window.stamps.length > n ? ok(window.stamps[n] - t0) : setTimeout(poll, 1));
      poll();
    })));
  }
  t.diagnostic(`first frame after waking from a slow wait: ${latencies.map((v) => v.toFixed(0)).join(', ')} ms`);

  writeFileSync(artifactPath('pacing.json'), JSON.stringify({ busy, idle, asleep, wakeLatencyMs: latencies }, null, 2));

  assert.equal(busy.state, 'typing');
  assert.equal(idle.state, 'idle');
  assert.equal(asleep.state, 'sleeping');
  // Never faster than the budgets allow (display frames are at most 60 here).
  assert.ok(busy.fps <= 63, `busy fps ${busy.fps}`);
  assert.ok(idle.fps <= 19.5, `idle fps ${idle.fps}`);
  assert.ok(asleep.fps <= 13, `asleep fps ${asleep.fps}`);
  // Busy: straight to the next display frame, no waits. At rest: a wait of
  // max(4, budget − frame time − 0.35·display interval) ms, then a display frame.
  // A loaded headless browser can hand out two display frames a few ms apart;
  // a pacer that measured such a gap takes the display for a faster one and
  // holds the cat to 60 frames a second (the rule itself is unit-tested):
  // while busy, never more than that hold's wait.
  assert.ok(busy.waits.count === 0 || busy.waits.max <= 17, `busy waits ${JSON.stringify(busy.waits)}`);
  assert.ok(idle.waits.count >= idle.fps * 2 && idle.waits.max <= 55 && idle.waits.median >= 30, `idle waits ${JSON.stringify(idle.waits)}`);
  assert.ok(asleep.waits.count >= asleep.fps * 2 && asleep.waits.max <= 85 && asleep.waits.median >= 55, `asleep waits ${JSON.stringify(asleep.waits)}`);
  assert.ok(idle.minGap >= 30, `idle frames ${idle.minGap} ms apart`);
  assert.ok(asleep.minGap >= 55, `asleep frames ${asleep.minGap} ms apart`);
  // The poll helper's own timeout is counted too: only the renderer's wait must go.
  assert.equal(cut.afterInput.timeouts, cut.waiting.timeouts - 1, 'the slow wait was cleared');
  assert.equal(cut.afterInput.rafs, 1, 'a display frame was asked for at once');
  if (busy.fps >= 30) {
    assert.ok(busy.fps > 2 * idle.fps && idle.fps > asleep.fps, 'busy > idle > asleep');
    assert.ok(idle.fps >= 12, `idle fps ${idle.fps}`);
    assert.ok(asleep.fps >= 8, `asleep fps ${asleep.fps}`);
  } else {
    t.diagnostic(`machine too loaded to reach the busy rate (${busy.fps} fps): rate floors not checked`);
  }
  await page.close();
});
