// Cost of the open dashboard on the five-year benchmark database:
//  - CPU of the page's web processes over 30 s with the overview shown and the app idle,
//  - the time of one refresh, from the command being sent to the next painted frame.
// Run: (cd frontend && npm run build) && node bench/browser/dashboard-cost.mjs   (needs build/kittora-headless)
// Options (environment): IDLE_SECONDS (30), PET_MODE (cat3d | classic), REDUCED_MOTION=1,
// NO_ANIMATION=1 (stops every CSS animation, to see what the looping decorations cost).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM_ARGS, chromium, serveDist, sleep } from '../../frontend/tests/browser/harness.mjs';
import { attachBridge, startHeadless } from '../../frontend/tests/browser/headless-bridge.mjs';

const IDLE_SECONDS = Number(process.env.IDLE_SECONDS ?? 30);
const MODE = process.env.PET_MODE ?? 'cat3d';
const CLK_TCK = 100;

function procStat(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

function cmdline(pid) {
  try {
    // Chromium rewrites its process title, joining the arguments with spaces.
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
  } catch {
    return [];
  }
}

/** Every chromium process of the browser started with `userDataDir`, by type. */
function browserProcesses(userDataDir) {
  const pids = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
  const parent = new Map();
  for (const pid of pids) {
    try {
      parent.set(pid, procStat(pid).ppid);
    } catch {
      // exited meanwhile
    }
  }
  const root = pids.find((pid) => cmdline(pid).some((a) => a === `--user-data-dir=${userDataDir}`) && !cmdline(pid).some((a) => a.startsWith('--type=')));
  const out = [];
  for (const pid of pids) {
    let p = pid;
    while (p && p !== root && parent.has(p)) p = parent.get(p);
    if (p === root) {
      const type = cmdline(pid).find((a) => a.startsWith('--type='))?.slice(7) ?? 'browser';
      out.push({ pid, type });
    }
  }
  return out;
}

function cpuByType(procs) {
  const totals = {};
  for (const { pid, type } of procs) {
    try {
      totals[type] = (totals[type] ?? 0) + procStat(pid).ticks;
    } catch {
      // exited
    }
  }
  return totals;
}

const headless0 = startHeadless();
await headless0.request('get_settings');
const dataDir = headless0.dataDir;
await headless0.close({ keepData: true });
const t0 = Date.now();
execFileSync('python3', [join(import.meta.dirname, 'seed_five_years.py'), join(dataDir, 'kittora.db')]);
console.log(`seeded five years in ${Date.now() - t0} ms`);

const headless = startHeadless({ dataDir });
const settings = await headless.request('get_settings');
await headless.request('update_settings', { settings: { ...settings, petMode: MODE } });
const samples = [];
for (let i = 0; i < 10; i++) {
  const s = performance.now();
  await headless.request('get_dashboard_snapshot');
  samples.push(performance.now() - s);
}
samples.sort((a, b) => a - b);
console.log(`back end: get_dashboard_snapshot median ${samples[5].toFixed(1)} ms (min ${samples[0].toFixed(1)}, max ${samples[9].toFixed(1)})`);

const { server, origin } = await serveDist();
const userDataDir = mkdtempSync(join(tmpdir(), 'kittora-cost-'));
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: CHROMIUM_ARGS,
  ignoreDefaultArgs: ['--headless'],
  viewport: { width: 1160, height: 790 },
  deviceScaleFactor: 1,
});
try {
  const page = await context.newPage();
  if (process.env.REDUCED_MOTION) await page.emulateMedia({ reducedMotion: 'reduce' });
  const bridge = await attachBridge(page, headless);
  await page.addInitScript(() => {
    // Times each snapshot request from its post to the frame painted after its answer.
    const sent = new Map();
    window.__refreshTimes = [];
    const handler = window.webkit.messageHandlers.kittora;
    const post = handler.postMessage;
    handler.postMessage = (m) => {
      if (m.cmd === 'get_dashboard_snapshot') sent.set(m.id, performance.now());
      post(m);
    };
    let wrapped = false;
    const wrap = () => {
      if (wrapped || !window.__kittoraReceive) return;
      wrapped = true;
      const receive = window.__kittoraReceive;
      window.__kittoraReceive = (m) => {
        const start = sent.get(m?.id);
        const received = performance.now();
        receive(m);
        if (start === undefined) return;
        sent.delete(m.id);
        // React renders the new snapshot in a scheduler task queued behind this message; two
        // macrotasks later it is in the DOM, and the second frame callback runs after the frame showing it.
        const sample = { answer: received - start };
        window.__refreshTimes.push(sample);
        setTimeout(() => setTimeout(() => {
          sample.rendered = performance.now() - start;
          requestAnimationFrame(() => requestAnimationFrame(() => {
            sample.painted = performance.now() - start;
          }));
        }));
      };
    };
    const timer = setInterval(() => {
      wrap();
      if (wrapped) clearInterval(timer);
    }, 1);
  });
  // Baseline: the same browser showing a static page, to tell the dashboard's share from the
  // cost of compositing in software GL here.
  await page.goto(`${origin}/vendor/three.min.js`);
  await sleep(2000);
  const baseProcs = browserProcesses(userDataDir);
  const baseBefore = cpuByType(baseProcs);
  const baseStart = Date.now();
  await sleep(10_000);
  const baseAfter = cpuByType(baseProcs);
  const baseSeconds = (Date.now() - baseStart) / 1000;
  console.log(`baseline: a static page for ${baseSeconds.toFixed(0)} s:`);
  for (const type of Object.keys(baseAfter)) {
    console.log(`  ${type.padEnd(12)} ${(((baseAfter[type] - (baseBefore[type] ?? 0)) / CLK_TCK / baseSeconds) * 100).toFixed(1)} % of one core`);
  }

  await page.goto(`${origin}/index.html?view=dashboard`);
  await page.getByTestId('overview').waitFor();
  if (process.env.NO_ANIMATION) await page.addStyleTag({ content: '*, *::before, *::after { animation: none !important; }' });
  await sleep(3000);

  const procs = browserProcesses(userDataDir);
  if (process.env.DEBUG) console.log(procs);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const busyBefore = await busy();
  const before = cpuByType(procs);
  const started = Date.now();
  await sleep(IDLE_SECONDS * 1000);
  const after = cpuByType(procs);
  const busyAfter = await busy();
  const seconds = (Date.now() - started) / 1000;
  console.log(`idle ${seconds.toFixed(0)} s with the overview shown (pet mode ${MODE}), ${bridge.count('get_dashboard_snapshot', started)} refreshes:`);
  for (const type of Object.keys(after)) {
    const pct = ((after[type] - (before[type] ?? 0)) / CLK_TCK / seconds) * 100;
    console.log(`  ${type.padEnd(12)} ${pct.toFixed(1)} % of one core`);
  }
  console.log(`  page main thread busy ${(((busyAfter - busyBefore) / seconds) * 100).toFixed(1)} % (${((busyAfter - busyBefore) * 1000).toFixed(0)} ms of tasks in ${seconds.toFixed(0)} s: refreshes, ticks${MODE === 'cat3d' ? ', the 3D preview' : ''})`);
  const times = (await page.evaluate(() => window.__refreshTimes)).filter((t) => t.painted !== undefined);
  const sorted = (key) => times.map((t) => t[key]).sort((a, b) => a - b);
  const med = (xs) => xs[Math.floor(xs.length / 2)].toFixed(1);
  console.log(`refresh, ${times.length} samples, median (max): answer ${med(sorted('answer'))} ms (${sorted('answer').at(-1).toFixed(1)}), ` +
    `rendered ${med(sorted('rendered'))} ms (${sorted('rendered').at(-1).toFixed(1)}), next frame painted ${med(sorted('painted'))} ms (${sorted('painted').at(-1).toFixed(1)})`);
  await page.screenshot({ path: join(import.meta.dirname, '../../frontend/test-artifacts/dashboard/five-years-overview.png') });
  await page.getByRole('tab', { name: '键鼠热力' }).click();
  await sleep(800);
  await page.screenshot({ path: join(import.meta.dirname, '../../frontend/test-artifacts/dashboard/five-years-analytics.png') });
  bridge.detach();
} finally {
  await context.close();
  rmSync(userDataDir, { recursive: true, force: true });
  server.close();
  await headless.close();
  rmSync(join(dataDir, '..'), { recursive: true, force: true });
}
