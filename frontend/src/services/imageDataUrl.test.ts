// Runs readImageDataUrl in Chromium: decoding and canvas encoding need a real engine.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { transformWithOxc } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error plain JS helper shared with the browser tests
import { launch } from '../../tests/browser/harness.mjs';

type Page = { evaluate: <T>(fn: string | ((arg: any) => T | Promise<T>), arg?: unknown) => Promise<T> };

let browser: { context: any; close(): Promise<void> };
let page: Page;

beforeAll(async () => {
  const source = readFileSync(fileURLToPath(new URL('./imageDataUrl.ts', import.meta.url)), 'utf8');
  const { code } = await transformWithOxc(source, 'imageDataUrl.ts');
  browser = await launch();
  page = await browser.context.newPage();
  await (page as any).setContent('<!doctype html><body></body>');
  await (page as any).addScriptTag({
    type: 'module',
    content: `${code}\nwindow.readImageDataUrl = readImageDataUrl; window.ready = true;`,
  });
  await (page as any).waitForFunction(() => (window as any).ready === true);
  // Test pictures are drawn in the page: `make(w, h, kind)` gives a PNG blob.
  await page.evaluate(() => {
    (window as any).make = (w: number, h: number, kind: 'plain' | 'noise' | 'clear') => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const ctx = c.getContext('2d')!;
      if (kind === 'plain') {
        ctx.fillStyle = '#3366cc';
        ctx.fillRect(0, 0, w, h);
      } else if (kind === 'noise') {
        const data = ctx.createImageData(w, h);
        let x = 2463534242;
        for (let i = 0; i < data.data.length; i++) {
          x ^= x << 13;
          x ^= x >>> 17;
          x ^= x << 5;
          data.data[i] = x & 255;
        }
        for (let i = 3; i < data.data.length; i += 4) data.data[i] = 255;
        ctx.putImageData(data, 0, 0);
      } else {
        // Fully transparent except a red square in the middle.
        ctx.fillStyle = '#ff0000';
        ctx.fillRect(w / 4, h / 4, w / 2, h / 2);
      }
      return new Promise((ok) => c.toBlob(ok, 'image/png'));
    };
    (window as any).describe = async (url: string) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d')!;
      ctx.drawImage(img, 0, 0);
      const corner = Array.from(ctx.getImageData(0, 0, 1, 1).data);
      return { width: img.naturalWidth, height: img.naturalHeight, type: url.slice(5, url.indexOf(';')), corner };
    };
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
});

interface Outcome {
  unchanged: boolean;
  size: number;
  width: number;
  height: number;
  type: string;
  corner: number[];
}

function run(w: number, h: number, kind: string, maxSide?: number): Promise<Outcome> {
  return page.evaluate(
    async ([w, h, kind, maxSide]: [number, number, string, number | undefined]) => {
      const blob: Blob = await (window as any).make(w, h, kind);
      const asRead = await new Promise<string>((ok) => {
        const r = new FileReader();
        r.onload = () => ok(r.result as string);
        r.readAsDataURL(blob);
      });
      const out: string = await (window as any).readImageDataUrl(blob, maxSide);
      return { unchanged: out === asRead, size: blob.size, ...(await (window as any).describe(out)) };
    },
    [w, h, kind, maxSide],
  );
}

// Encoding large canvases is slow on a loaded machine.
describe('readImageDataUrl', { timeout: 60_000 }, () => {
  it.each([
    // w, h, kind, maxSide, unchanged, expected width × height
    { w: 100, h: 50, kind: 'plain', maxSide: undefined, unchanged: true, out: [100, 50] },
    { w: 1280, h: 1280, kind: 'plain', maxSide: undefined, unchanged: true, out: [1280, 1280] },
    { w: 2000, h: 1000, kind: 'plain', maxSide: undefined, unchanged: false, out: [1280, 640] },
    { w: 1000, h: 3000, kind: 'plain', maxSide: undefined, unchanged: false, out: [427, 1280] },
    { w: 3000, h: 1, kind: 'plain', maxSide: undefined, unchanged: false, out: [1280, 1] },
    { w: 300, h: 200, kind: 'plain', maxSide: 256, unchanged: false, out: [256, 171] },
    // Over the byte limit but inside the box: re-encoded at its own size, never enlarged.
    { w: 800, h: 800, kind: 'noise', maxSide: undefined, unchanged: false, out: [800, 800] },
  ])('$w×$h $kind (max $maxSide) → $out', async ({ w, h, kind, maxSide, unchanged, out }) => {
    const result = await run(w, h, kind, maxSide);
    if (kind === 'noise') expect(result.size).toBeGreaterThanOrEqual(420_000);
    expect(result.unchanged).toBe(unchanged);
    expect([result.width, result.height]).toEqual(out);
    expect(result.type).toBe(unchanged ? 'image/png' : 'image/jpeg');
  });

  it('paints transparent areas white before encoding as JPEG', async () => {
    const result = await run(2000, 2000, 'clear');
    expect(result.type).toBe('image/jpeg');
    for (const channel of result.corner.slice(0, 3)) expect(channel).toBeGreaterThan(245);
  });

  it('returns a file that is not a picture as read, or rejects it when a picture is required', async () => {
    const outcome = await page.evaluate(async () => {
      const blob = new Blob(['not a picture'], { type: 'image/png' });
      const read = (window as any).readImageDataUrl;
      const loose: string = await read(blob);
      const strict = await read(blob, 256, { requireImage: true }).then(
        () => 'resolved',
        (e: Error) => e.message,
      );
      return { loose, strict };
    });
    expect(outcome.loose).toBe(`data:image/png;base64,${Buffer.from('not a picture').toString('base64')}`);
    expect(outcome.strict).toBe('读取图片失败');
  });

  it('rejects with 读取图片失败 when the file cannot be read', async () => {
    const message = await page.evaluate(() =>
      (window as any).readImageDataUrl({} as Blob).then(
        () => 'resolved',
        (e: Error) => e.message,
      ),
    );
    expect(message).toBe('读取图片失败');
  });
});
