#include "platform/linux/gtk/page_probe.h"

#include <memory>
#include <utility>

#include "core/json.h"

namespace kittora::page_probe {
namespace {

// Runs as an async function with the argument `stage`: "load", "events", "files", "update", "chat",
// "clipboard", "flood", "todo", "locked", "unlocked" or "fields".
constexpr const char* kProbeBody = R"JS(
// Module scripts (the bridge among them) have run once the DOM is ready.
if (document.readyState === 'loading') {
  await new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true }));
}
let probe = window.__kittoraProbe;
if (!probe) {
  const forward = window.__kittoraReceive;
  probe = window.__kittoraProbe = { events: [], eventTimes: [], waiting: new Map(), next: 1, bridge: typeof forward === 'function' };
  window.__kittoraReceive = (message) => {
    const waiter = message && typeof message.id === 'string' ? probe.waiting.get(message.id) : undefined;
    if (waiter) { probe.waiting.delete(message.id); waiter(message); return; }
    if (message && 'event' in message) {
      probe.events.push({ event: message.event, payload: message.payload });
      probe.eventTimes.push(Date.now());
    }
    if (typeof forward === 'function') forward(message);
  };
  // What the pet showed in between (floating labels, speech), for the test
  // to see a petting that is over by the time it asks.
  probe.seen = [];
  new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) {
      if (n.nodeType === 1 && n.matches('.pet-float, .pet-speech') && probe.seen.length < 500) {
        probe.seen.push({ cls: n.className, text: n.textContent });
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}
// Where the pet's parts are, in page pixels.
const rects = {};
for (const sel of ['.pet-hud', '.pet-hud-keys', '.pet-hud-note', '.pet-classic-box', '.pet-cat-box', '.pet-picture-box', '.pet-picture']) {
  const el = document.querySelector(sel);
  if (el) { const r = el.getBoundingClientRect(); rects[sel] = { x: r.x, y: r.y, width: r.width, height: r.height }; }
}
const call = (cmd, args) => new Promise((resolve) => {
  const id = 'probe-' + probe.next++;
  probe.waiting.set(id, resolve);
  window.webkit.messageHandlers.kittora.postMessage({ id, cmd, args });
});
// Waits for `test` to hold, looking every `every` ms; its last value after `ms`.
const until = async (test, ms, every = 100) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = test();
    if (value || Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, every));
  }
};
const view = new URLSearchParams(location.search).get('view');
const key = 'kittora_probe_' + view;
const report = {
  readyAt: Date.now(),
  url: location.href,
  bridgeModule: probe.bridge,
  text: document.body ? document.body.innerText : '',
  storedBefore: localStorage.getItem(key),
};
const time = async () => {
  const rounds = 200;
  const times = [];
  const start = performance.now();
  for (let i = 0; i < rounds; i++) {
    const t = performance.now();
    await call('get_settings', {});
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return {
    rounds,
    meanMs: (performance.now() - start) / rounds,
    medianMs: times[Math.floor(rounds / 2)],
    p95Ms: times[Math.floor(rounds * 0.95)],
  };
};
if (stage === 'load') {
  report.settings = await call('get_settings', {});
  report.missingArgument = await call('resize_pet_window', { width: 400 });
  report.unknownCommand = await call('no_such_command', {});
  // A request nested far past the back end's bound is answered with a
  // refusal. (WebKit's web process itself ends on a value nested about
  // 30,000 deep, before anything reaches the app.)
  const nest = (levels) => { let v = []; for (let i = 1; i < levels; i++) v = [v]; return v; };
  report.tooDeep = await call('get_settings', { more: nest(10000) });
  report.afterTooDeep = await call('get_settings', {});
  report.timing = await time();
  localStorage.setItem(key, String(Date.now()));
  report.three = typeof window.THREE;
  report.assets = {};
  for (const path of ['/vendor/three.min.js', '/vendor/tessel.js', '/audio/purring-cat.mp3', '/missing.js']) {
    const response = await fetch(path);
    report.assets[path] = { status: response.status, type: response.headers.get('content-type') };
  }
} else if (stage === 'events') {
  report.events = probe.events.splice(0);
  report.eventTimes = probe.eventTimes.splice(0);  // when each arrived (ms since 1970)
  report.seen = probe.seen.splice(0);
  report.rects = rects;
  // The 3D cat's canvas shows a pointing hand while the pointer is on its head.
  const canvas = document.querySelector('.pet-cat-box canvas');
  report.cursor = canvas ? canvas.style.cursor : null;
  report.timing = await time();
  // The pet page fits its window to its content this way.
  if (view === 'pet') report.resize = await call('resize_pet_window', { width: 200, height: 900 });
} else if (stage === 'files' && view === 'dashboard') {
  report.unchosenRead = await call('read_text_file', { path: '/etc/hostname' });
  report.unchosenWrite = await call('write_text_file', { path: '/tmp/kittora-unchosen.txt', contents: 'x' });
  report.saved = await call('dialog_save_file', {
    title: 'Kittora 保存测试', defaultName: 'kittora-e2e.json', filterName: 'JSON 备份文件', filterExtension: 'json',
  });
  if (typeof report.saved.ok === 'string') {
    report.write = await call('write_text_file', { path: report.saved.ok, contents: '{"名字":"Nimbi 🐱"}' });
    report.readSaveChosen = await call('read_text_file', { path: report.saved.ok });
    report.opened = await call('dialog_open_file', {
      title: 'Kittora 打开测试', filterName: 'JSON 备份文件', filterExtension: 'json',
    });
    if (typeof report.opened.ok === 'string') report.read = await call('read_text_file', { path: report.opened.ok });
  }
} else if (stage === 'update' && view === 'dashboard') {
  const deadline = Date.now() + 60000;
  let dialog = null;
  while (!(dialog = document.querySelector('[data-testid="update-dialog"]')) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  report.dialog = dialog ? dialog.innerText : null;
  const button = dialog ? Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent === '立即更新并重启') : null;
  report.pressed = !!button;
  if (button) button.click();
} else if (stage === 'chat') {
  if (view === 'dashboard') {
    const tab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.includes('知识百科'));
    report.tab = !!tab;
    if (tab) tab.click();
    const box = await until(() => document.querySelector('textarea'), 20000);
    if (box) {
      // As typing does: the native setter, then an input event React sees.
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, '你好');
      box.dispatchEvent(new Event('input', { bubbles: true }));
      const send = () => document.querySelector('button[aria-label="发送"]');
      await until(() => send() && !send().disabled, 10000);
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      const answers = () => [...document.querySelectorAll('[data-testid="answer"]')];
      await until(() => answers().length > 0, 10000);
      await until(() => send() && answers().at(-1).textContent.trim() && !answers().at(-1).textContent.includes('思考中'), 60000);
      const last = answers().at(-1);
      report.answer = last ? last.textContent : null;
    }
  }
  report.streamEvents = probe.events.filter((e) => String(e.event).startsWith('ai-stream')).map((e) => e.event);
} else if (stage === 'todo' && view === 'dashboard') {
  // First run: adds a to-do reminding at the start of a minute at least 60 s
  // away and leaves unsent text in the to-do field. Later runs report the
  // field, the tab and the to-dos.
  const tab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.includes('实用工具'));
  report.tabSelected = tab ? tab.getAttribute('aria-selected') === 'true' : null;
  const field = () => document.querySelector('input[aria-label="待办内容"]');
  const type = (el, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  if (!localStorage.getItem('kittora_probe_todo')) {
    if (tab) tab.click();
    await until(field, 20000);
    const due = new Date(Math.ceil((Date.now() + 60000) / 60000) * 60000);
    const clock = String(due.getHours()).padStart(2, '0') + ':' + String(due.getMinutes()).padStart(2, '0');
    type(field(), '喂猫咪吃晚饭');
    type(document.querySelector('input[aria-label="提醒时间"]'), clock);
    await until(() => !document.querySelector('button[aria-label="添加待办"]').disabled, 5000);
    document.querySelector('button[aria-label="添加待办"]').click();
    await until(() => field().value === '', 5000);
    type(field(), '还没写完的待办');
    localStorage.setItem('kittora_probe_todo', clock);
    report.dueAt = due.getTime();
    report.remindTime = clock;
  }
  report.field = field() ? field().value : null;
  report.todos = [...document.querySelectorAll('[data-testid="tool-todos"] li')].map((li) => li.textContent);
} else if (stage === 'fields' && view === 'dashboard') {
  const tab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.includes('知识百科'));
  if (tab && tab.getAttribute('aria-selected') !== 'true') tab.click();
  const strip = () => document.querySelector('[data-testid="config-strip"]');
  const opener = await until(() => document.querySelector('.enc-config-btn'), 20000);
  if (opener && !strip()) opener.click();
  await until(strip, 10000);
  const box = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  };
  const inputs = strip() ? [...strip().querySelectorAll('input')] : [];
  report.fields = inputs.map((el) => ({ label: el.closest('label')?.querySelector('.enc-label')?.textContent ?? '', rect: box(el), value: el.value }));
  report.save = box(strip() && [...strip().querySelectorAll('button')].find((b) => b.textContent.includes('保存配置')));
  report.focused = document.activeElement?.closest?.('label')?.querySelector('.enc-label')?.textContent ?? null;
} else if (stage === 'flood' && view === 'pet') {
  const settings = (await call('get_settings', {})).ok;
  const avatar = 'data:image/png;base64,' + 'A'.repeat(256 * 1024);
  report.stored = 'ok' in await call('update_settings', { settings: { ...settings, userAvatar: avatar } });
  report.answers = 0;
  for (let i = 0; i < 300; i++) {
    const answer = await call('get_settings', {});
    if (answer.ok && answer.ok.userAvatar === avatar) report.answers++;
  }
  report.restored = 'ok' in await call('update_settings', { settings });
} else if (stage === 'locked' && view === 'dashboard') {
  // Another program holds the database's write lock: the notice the control
  // centre shows once a write has failed, and how long the main loop takes
  // to answer commands that read and one that writes.
  const notice = await until(() => document.querySelector('[data-testid="save-notice"]'), 60000);
  report.notice = notice ? notice.textContent : null;
  report.answers = [];
  for (const cmd of ['get_dashboard_snapshot', 'get_settings', 'toggle_pet_window', 'get_dashboard_snapshot']) {
    const t = performance.now();
    const answer = await call(cmd, {});
    report.answers.push({ cmd, ms: Math.round(performance.now() - t), ok: 'ok' in answer, err: answer.err ?? null });
  }
} else if (stage === 'unlocked' && view === 'dashboard') {
  // The lock is released: the notice goes with the next write that succeeds.
  report.cleared = await until(() => !document.querySelector('[data-testid="save-notice"]'), 60000);
} else if (stage === 'clipboard' && view === 'dashboard') {
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    return s.length ? { n: s.length, medianMs: s[Math.floor(s.length / 2)], maxMs: s[s.length - 1] } : null;
  };
  const tab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.includes('剪贴管家'));
  report.tab = !!tab;
  const opened = performance.now();
  if (tab) tab.click();
  await until(() => document.querySelector('[data-testid="cb-grid"]'), 60000, 50);
  document.querySelector('.cb-thumb img')?.scrollIntoView({ block: 'center' });
  const inView = () => [...document.querySelectorAll('.cb-thumb img')].filter((img) => {
    const r = img.getBoundingClientRect();
    return r.bottom > 0 && r.top < innerHeight;
  });
  await until(() => inView().length > 0 && inView().every((img) => img.complete), 120000, 50);
  report.firstPicturesMs = performance.now() - opened;
  report.cards = document.querySelectorAll('[data-testid="cb-item"]').length;
  report.thumbs = [...document.querySelectorAll('.cb-thumb img')].slice(0, 3).map((img) => ({ top: img.getBoundingClientRect().top, complete: img.complete, width: img.naturalWidth, src: img.getAttribute('src') }));
  report.innerHeight = innerHeight;
  report.pictures = inView().map((img) => ({ src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight }));
  // The main loop seen from here: a cheap command, over and over, while the
  // state is asked for and every picture is fetched.
  let pinging = true;
  const pings = [];
  // The page's own main thread: the longest gap between runs of a 5 ms timer.
  let lastTick = performance.now();
  report.pageLongestGapMs = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    report.pageLongestGapMs = Math.max(report.pageLongestGapMs, now - lastTick);
    lastTick = now;
  }, 5);
  const pinger = (async () => {
    while (pinging) {
      const t = performance.now();
      await call('get_settings', {});
      pings.push(performance.now() - t);
      report.pingTimes = pings.map((p) => Math.round(p));
    }
  })();
  const states = [];
  const askState = async () => {
    const t = performance.now();
    const answer = await call('get_clipboard_state', {});
    states.push(performance.now() - t);
    report.stateTimes = states;
    report.stateBytes = JSON.stringify(answer).length;
    return answer.ok ? answer.ok.items : [];
  };
  // First the state alone, ten times; then every picture at once (more than
  // a page in view ever asks for), the cheap command still pinging.
  let items = [];
  for (let i = 0; i < 10; i++) items = await askState();
  report.state = stats(states);
  report.pingWhileAsking = stats(pings.splice(0));
  const gapWhileAsking = report.pageLongestGapMs;
  report.pageLongestGapMs = 0;
  const fetchStart = performance.now();
  report.fetched = await Promise.all(items.filter((item) => item.imageData).map(async (item) => {
    const response = await fetch(item.imageData, { cache: 'no-store' });
    return { status: response.status, type: response.headers.get('content-type'), bytes: (await response.arrayBuffer()).byteLength };
  }));
  report.fetchAllMs = performance.now() - fetchStart;
  pinging = false;
  await pinger;
  clearInterval(ticker);
  report.pingWhileFetching = stats(pings);
  report.pageLongestGapWhileFetchingMs = report.pageLongestGapMs;
  report.pageLongestGapMs = gapWhileAsking;
  report.unknown = {};
  for (const path of ['/clipboard-images/999999.png', '/clipboard-images/01.png', '/clipboard-images/x.png', '/clipboard-images/']) {
    report.unknown[path] = (await fetch(path)).status;
  }
}
return JSON.stringify(report);
)JS";

void on_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::string)>> done(
      static_cast<std::function<void(std::string)>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    const std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    (*done)(Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace));
    return;
  }
  gchar* text = jsc_value_to_string(value);
  (*done)(text ? text : "null");
  g_free(text);
  g_object_unref(value);
}

}  // namespace

bool compiled_in() { return true; }

void run(WebKitWebView* view, Stage stage, std::function<void(std::string)> done) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // WebKit converts strings (and dictionaries of them) to JS values, not booleans.
  g_variant_builder_add(&builder, "{sv}", "stage", g_variant_new_string(stage_name(stage)));
  // WebKit only reads the arguments: the reference stays ours to drop.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
  webkit_web_view_call_async_javascript_function(
      view, kProbeBody, -1, arguments, nullptr, nullptr, nullptr,
      on_finished, new std::function<void(std::string)>(std::move(done)));
  g_variant_unref(arguments);
}

}  // namespace kittora::page_probe
