// The software render tier draws the same cat as the full tier: for every coat,
// at rest and mid-strike, two pages (one per tier) are stepped through the same
// frozen clock and the same random numbers, and their captures are compared.
// The silhouettes (alpha above one half) must overlap with an IoU of at least
// 0.98 and the colours inside the cat's box differ by at most 3 levels on
// average. test-artifacts/tiers-side-by-side.png shows each pair (full,
// software, difference ×8).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { artifactPath, openBrowser, writeFileSync } from './harness.mjs';

const HELPERS = join(import.meta.dirname, 'pageHelpers.js');
const COATS = 13;
const MIN_IOU = 0.98;
const MAX_MEAN_DIFF = 3;

// The same sequence of "random" numbers in both pages (blinks, idle choices).
const SEEDED_RANDOM = `(() => {
  let s = 0x2545f491;
  Math.random = () => {
    s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0;
    return s / 4294967296;
  };
})();`;

let browser;
let opened;
let origin;

before(async () => {
  ({ browser, origin } = opened = await openBrowser({ width: 420, height: 300 }));
});

after(() => opened?.close());

async function openTier(quality) {
  const page = await browser.context.newPage();
  await page.addInitScript({ content: SEEDED_RANDOM });
  await page.addInitScript({ path: HELPERS });
  // The tail and the breathing follow the clock itself: both pages start at the same time.
  await page.addInitScript({ content: 'window.__t.clock.frozen = 10000;' });
  await page.goto(`${origin}/preview/cat.html?quality=${quality}&idle=0&labels=0`);
  await page.waitForFunction(() => window.cat !== undefined, null, { timeout: 90_000, polling: 100 });
  assert.ok(await page.evaluate(() => window.cat !== null), `${quality}: createCat returned a handle`);
  assert.equal(await page.evaluate(() => window.cat.tier), quality, `${quality}: the tier asked for`);
  await page.evaluate(async () => {
    window.__t.hook(window.cat);
    await window.__t.advance(100);
  });
  return page;
}

/** Runs `steps` (a function of the page) in both pages, then captures each: raw RGBA and the cat's box. */
async function captureBoth(pages, steps, arg) {
  const out = [];
  for (const page of pages) {
    out.push(
      await page.evaluate(async ({ steps, arg }) => {
        await new Function('arg', `return (${steps})(arg)`)(arg);
        const img = window.cat.captureFrame(1);
        let bin = '';
        for (let i = 0; i < img.data.length; i += 0x8000) bin += String.fromCharCode(...img.data.subarray(i, i + 0x8000));
        const parts = window.cat.hitRegions().filter((g) => g.name === 'head' || g.name === 'body' || g.name === 'tail');
        const box = {
          x0: Math.min(...parts.map((g) => g.x)),
          y0: Math.min(...parts.map((g) => g.y)),
          x1: Math.max(...parts.map((g) => g.x + g.width)),
          y1: Math.max(...parts.map((g) => g.y + g.height)),
        };
        return { width: img.width, height: img.height, rgba: btoa(bin), box };
      }, { steps: steps.toString(), arg }),
    );
  }
  return out.map((c) => ({ ...c, rgba: Buffer.from(c.rgba, 'base64') }));
}

/** Silhouette IoU over the whole picture and mean colour difference (premultiplied, 0–255) inside the box. */
function compare(a, b) {
  assert.equal(a.width, b.width);
  assert.equal(a.height, b.height);
  let both = 0;
  let either = 0;
  for (let i = 3; i < a.rgba.length; i += 4) {
    const x = a.rgba[i] > 127;
    const y = b.rgba[i] > 127;
    if (x && y) both++;
    if (x || y) either++;
  }
  const x0 = Math.floor(a.box.x0 * a.width);
  const x1 = Math.ceil(a.box.x1 * a.width);
  const y0 = Math.floor(a.box.y0 * a.height);
  const y1 = Math.ceil(a.box.y1 * a.height);
  let sum = 0;
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * a.width + x) * 4;
      for (let c = 0; c < 3; c++) {
        sum += Math.abs((a.rgba[i + c] * a.rgba[i + 3]) / 255 - (b.rgba[i + c] * b.rgba[i + 3]) / 255);
      }
      n += 3;
    }
  }
  return { iou: either ? both / either : 1, meanDiff: n ? sum / n : 0 };
}

describe('software render tier', () => {
  it('draws the same cat as the full tier for every coat, at rest and mid-strike', async () => {
    const pages = [await openTier('full'), await openTier('software')];
    const rows = [];
    const failures = [];
    for (let coat = 0; coat < COATS; coat++) {
      const rest = await captureBoth(pages, async (coat) => {
        window.cat.setOptions({ coat: window.cat.coats[coat] });
        window.cat.setInput([], []);
        await window.__t.advance(800, 200);
      }, coat);
      const strike = await captureBoth(pages, async () => {
        window.cat.setInput(['Space', 'KeyF'], []);
        await window.__t.advance(40, 40);
      });
      for (const [pose, [full, soft]] of [['rest', rest], ['mid-strike', strike]]) {
        const m = compare(full, soft);
        rows.push({ coat, pose, full, soft, ...m });
        if (m.iou < MIN_IOU || m.meanDiff > MAX_MEAN_DIFF) {
          failures.push(`coat ${coat} ${pose}: IoU ${m.iou.toFixed(4)}, mean difference ${m.meanDiff.toFixed(2)}`);
        }
      }
    }

    // One sheet: a row per coat and pose, full | software | difference ×8 on a grey desk.
    const sheet = await pages[0].evaluate((rows) => {
      const w = rows[0].width;
      const h = rows[0].height;
      const c = document.createElement('canvas');
      c.width = w * 3;
      c.height = h * rows.length;
      const ctx = c.getContext('2d');
      ctx.fillStyle = '#808080';
      ctx.fillRect(0, 0, c.width, c.height);
      const decode = (b64) => Uint8ClampedArray.from(atob(b64), (ch) => ch.charCodeAt(0));
      const tmp = document.createElement('canvas');
      tmp.width = w;
      tmp.height = h;
      const tctx = tmp.getContext('2d');
      rows.forEach((r, k) => {
        const a = decode(r.full);
        const b = decode(r.soft);
        const d = new Uint8ClampedArray(a.length);
        for (let i = 0; i < a.length; i += 4) {
          for (let ch = 0; ch < 3; ch++) d[i + ch] = 8 * Math.abs((a[i + ch] * a[i + 3] - b[i + ch] * b[i + 3]) / 255);
          d[i + 3] = 255;
        }
        [a, b, d].forEach((px, col) => {
          tctx.putImageData(new ImageData(px, w, h), 0, 0);
          ctx.drawImage(tmp, col * w, k * h);
        });
        ctx.fillStyle = '#fff';
        ctx.font = '11px sans-serif';
        ctx.fillText(`coat ${r.coat} ${r.pose} IoU ${r.iou.toFixed(4)} Δ ${r.meanDiff.toFixed(2)}`, 4, k * h + 12);
      });
      return c.toDataURL('image/png').split(',')[1];
    }, rows.map((r) => ({
      width: r.full.width, height: r.full.height, coat: r.coat, pose: r.pose, iou: r.iou, meanDiff: r.meanDiff,
      full: r.full.rgba.toString('base64'), soft: r.soft.rgba.toString('base64'),
    })));
    writeFileSync(artifactPath('tiers-side-by-side.png'), Buffer.from(sheet, 'base64'));
    const worst = rows.reduce((w, r) => (r.iou < w.iou ? r : w), rows[0]);
    const most = rows.reduce((w, r) => (r.meanDiff > w.meanDiff ? r : w), rows[0]);
    console.log(`tiers: lowest IoU ${worst.iou.toFixed(4)} (coat ${worst.coat} ${worst.pose}), largest mean difference ${most.meanDiff.toFixed(2)} (coat ${most.coat} ${most.pose})`);
    for (const p of pages) await p.close();
    assert.deepEqual(failures, []);
  });
});
