// WebKit's own account of a page's memory in the running app, through the
// inspector's HTTP server: the memory timeline's categories (the JavaScript
// heap, including garbage not yet collected, and everything else) once a
// period, and, at the given seconds, a JavaScript heap snapshot after a
// collection (live objects by class). Needs the test build (developer extras)
// started with WEBKIT_INSPECTOR_HTTP_SERVER=host:port.
//
//   node webkit-memory.mjs host:port view seconds period [snapshotAt,…]
//
// e.g. node webkit-memory.mjs 127.0.0.1:9339 dashboard 1800 60 240,1740
import { createRequire } from 'node:module';

// playwright-core is the front end's package.
const require = createRequire(new URL('../../frontend/package.json', import.meta.url));
const { ws: WebSocket } = require('playwright-core/lib/utilsBundle');

const [server, view, seconds, period, at] = process.argv.slice(2);
const snapshotsAt = (at ?? '').split(',').filter(Boolean).map(Number);

// The server's page lists each inspectable page with its address and socket.
// The page may be loading again (shown after an unload, its address then
// carries resume=1), so it is looked for a while before giving up.
async function socketFor(view) {
  const wanted = new RegExp(`[?&]view=${view}[&<]`);
  for (let tries = 0; tries < 40; tries++) {
    const listing = await (await fetch(`http://${server}/`)).text();
    for (const row of listing.split('<tr>')) {
      const socket = /ws=' \+ window\.location\.host \+ '([^']+)'/.exec(row);
      if (socket && wanted.test(row)) return `ws://${server}${socket[1]}`;
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
  }
  throw new Error(`no inspectable ${view} page at ${server}`);
}

const sock = new WebSocket(await socketFor(view), { maxPayload: 1 << 30 });
const pending = new Map();
let nextId = 0;
let target = null;
let latest = null;

// A page socket speaks to the page's target through Target messages.
function call(method, params = {}) {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, { resolve, reject });
    const message = JSON.stringify({ id, method, params });
    sock.send(JSON.stringify({ id: -id, method: 'Target.sendMessageToTarget', params: { targetId: target, message } }));
  });
}

const ready = new Promise((resolve) => {
  sock.on('message', (data) => {
    const outer = JSON.parse(String(data));
    if (outer.method === 'Target.targetCreated' && outer.params.targetInfo.type === 'page') {
      target ??= outer.params.targetInfo.targetId;
      resolve();
    } else if (outer.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(outer.params.message);
      const waiting = pending.get(inner.id);
      if (waiting) {
        pending.delete(inner.id);
        if (inner.error) waiting.reject(new Error(`${inner.error.message}`));
        else waiting.resolve(inner.result);
      } else if (inner.method === 'Memory.trackingUpdate') {
        latest = inner.params.event.categories;
      }
    }
  });
});

const mb = (bytes) => (bytes / 1048576).toFixed(1);
const started = Date.now();
const elapsed = () => `${Math.round((Date.now() - started) / 1000)} s`;

async function snapshot() {
  await call('Heap.gc');
  const { snapshotData } = await call('Heap.snapshot');
  const snap = JSON.parse(snapshotData);
  const fields = snap.nodeFields?.length ?? 4; // id, size, class, flags
  const byClass = new Map();
  let total = 0;
  for (let i = 0; i < snap.nodes.length; i += fields) {
    const size = snap.nodes[i + 1];
    const name = snap.nodeClassNames[snap.nodes[i + 2]];
    const entry = byClass.get(name) ?? { count: 0, size: 0 };
    entry.count++;
    entry.size += size;
    byClass.set(name, entry);
    total += size;
  }
  const top = [...byClass].sort((a, b) => b[1].size - a[1].size).slice(0, 12);
  console.log(`${elapsed()}: ${view} page live JavaScript heap ${mb(total)} MB in ${snap.nodes.length / fields} objects; `
    + top.map(([name, e]) => `${name} ${e.count} / ${Math.round(e.size / 1024)} KB`).join(', '));
}

await new Promise((resolve) => sock.on('open', resolve));
await ready;
await call('Heap.enable');
await call('Memory.enable');
await call('Memory.startTracking');
const timer = setInterval(() => {
  if (latest) console.log(`${elapsed()}: ${view} page, WebKit's count: ` + latest.filter((c) => c.size > 0).map((c) => `${c.type} ${mb(c.size)}`).join(', ') + ' MB');
}, Number(period) * 1000);
for (const s of snapshotsAt) setTimeout(() => snapshot().catch((e) => console.log(`snapshot failed: ${e.message}`)), s * 1000);
setTimeout(() => {
  clearInterval(timer);
  sock.close();
  process.exit(0);
}, Number(seconds) * 1000);
