// A loopback stand-in for the outside services the page talks to, served on
// 127.0.0.1 for unit and browser tests: the ntfy paths (publish, poll with a
// `since` window), the Gitee v5 gist paths (create, read, rewrite) and release
// paths (latest release, its attachments), with the status codes the page
// must handle, and update manifests. Plain JavaScript so both Vitest and the
// node:test browser suite can load it.
import { createServer } from 'node:http';
import { randomBytes } from 'node:crypto';
import { makeChatCompletions } from './chatCompletions.mjs';

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'GET, POST, PATCH, OPTIONS',
  'access-control-allow-headers': 'content-type, cache-control, pragma, authorization',
};

function send(res, status, body, type = 'application/json; charset=utf-8') {
  res.writeHead(status, { 'content-type': type, ...CORS });
  res.end(typeof body === 'string' ? body : JSON.stringify(body));
}

function readBody(req) {
  return new Promise((ok, fail) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => ok(Buffer.concat(chunks).toString('utf8')));
    req.on('error', fail);
  });
}

/** Seconds of an ntfy `since` value ("24h", "1m", "30s"); null for forms we do not speak. */
function sinceSeconds(since) {
  const m = /^(\d+)([hms])$/.exec(since ?? '');
  if (!m) return null;
  return Number(m[1]) * { h: 3600, m: 60, s: 1 }[m[2]];
}

/** "2026-12-14T14:05:00+08:00", the form Gitee writes its times in. */
function giteeTime(ms) {
  const d = new Date(ms + 8 * 3600 * 1000);
  return `${d.toISOString().slice(0, 19)}+08:00`;
}

function makeNtfy(clock) {
  /** topic → list of lines (JSON events, or any raw text a test put there). */
  const topics = new Map();
  const lines = (topic) => {
    if (!topics.has(topic)) topics.set(topic, []);
    return topics.get(topic);
  };
  return {
    /** topic → forced status for every request to it. */
    failStatus: new Map(),
    /** Published events of a topic, parsed (raw lines left out). */
    events(topic) {
      return lines(topic).filter((l) => typeof l === 'object');
    },
    /** Adds a message event as if published `ageSeconds` ago. */
    publish(topic, message, ageSeconds = 0) {
      const event = { id: randomBytes(6).toString('hex'), time: Math.floor(clock() / 1000) - ageSeconds, event: 'message', topic, message };
      lines(topic).push(event);
      return event;
    },
    /** Adds a line as it stands (another event kind, or garbage). */
    addRaw(topic, line) {
      lines(topic).push(String(line));
    },
    clear() {
      topics.clear();
      this.failStatus.clear();
    },
    async handle(req, res, url) {
      const parts = url.pathname.split('/').filter(Boolean);
      const topic = decodeURIComponent(parts[0] ?? '');
      if (!/^[-_A-Za-z0-9]{1,64}$/.test(topic)) return send(res, 404, { code: 40401, error: 'page not found' });
      const forced = this.failStatus.get(topic);
      if (forced) return send(res, forced, { code: forced * 100, error: 'forced failure' });
      if (req.method === 'POST' && parts.length === 1) {
        const body = await readBody(req);
        return send(res, 200, this.publish(topic, body));
      }
      if (req.method === 'GET' && parts.length === 2 && parts[1] === 'json') {
        if (url.searchParams.get('poll') !== '1') return send(res, 400, { code: 40001, error: 'only polling is served here' });
        const window = sinceSeconds(url.searchParams.get('since'));
        if (window === null) return send(res, 400, { code: 40008, error: 'invalid since parameter' });
        const from = Math.floor(clock() / 1000) - window;
        const out = lines(topic)
          .filter((l) => typeof l !== 'object' || l.time >= from)
          .map((l) => (typeof l === 'object' ? JSON.stringify(l) : l));
        return send(res, 200, out.map((l) => `${l}\n`).join(''), 'application/x-ndjson; charset=utf-8');
      }
      return send(res, 405, { code: 40501, error: 'method not allowed' });
    },
  };
}

function makeGitee(clock) {
  const gists = new Map();
  /** "owner/repo" → { release, attachFiles, token } */
  const repos = new Map();
  const gitee = {
    repos,
    /**
     * Publishes a repository's latest release (null: none yet) and the list its
     * attach_files path answers (null: that path fails). With `token` the
     * repository is private: no token reads as 404, another token as 401.
     */
    seedRelease(owner, repo, { release = null, attachFiles = [], token = null } = {}) {
      repos.set(`${owner}/${repo}`, { release, attachFiles, token });
    },
    async handleRepos(req, res, url) {
      if (this.fail && (!this.fail.method || this.fail.method === req.method)) {
        return send(res, this.fail.status, this.fail.body ?? { message: `forced ${this.fail.status}` });
      }
      // api, v5, repos, owner, repo, releases, (latest | id [, attach_files])
      const parts = url.pathname.split('/').filter(Boolean).map(decodeURIComponent);
      const entry = repos.get(`${parts[3]}/${parts[4]}`);
      const token = url.searchParams.get('access_token');
      if (!entry || parts[5] !== 'releases') return send(res, 404, { message: 'Not Found Project' });
      if (entry.token) {
        if (!token) return send(res, 404, { message: 'Not Found Project' });
        if (token !== entry.token) return send(res, 401, { message: '401 Unauthorized: Access token does not exist' });
      }
      if (parts.length === 7 && parts[6] === 'latest') {
        return entry.release ? send(res, 200, entry.release) : send(res, 404, { message: 'Not Found Release' });
      }
      if (parts.length === 8 && parts[7] === 'attach_files' && entry.release && String(entry.release.id) === parts[6]) {
        return entry.attachFiles ? send(res, 200, entry.attachFiles) : send(res, 500, { message: 'attach_files failed' });
      }
      return send(res, 404, { message: 'Not Found' });
    },
    /** token → whether it carries the gists scope. */
    tokens: new Map(),
    /** Set to { method?, status, body? } to make matching requests fail. */
    fail: null,
    gists,
    /** Puts a gist holding `notes` (an array, or a raw string content) and returns its id. */
    seed(token, notes, files) {
      const id = randomBytes(10).toString('hex');
      const content = typeof notes === 'string' ? notes : JSON.stringify(notes, null, 2);
      gists.set(id, { id, token, files: files ?? { 'nimbi_notes.json': { content } }, updated_at: giteeTime(clock()) });
      return id;
    },
    /** The notes the mailbox file holds now, parsed. */
    notes(id) {
      return JSON.parse(gists.get(id).files['nimbi_notes.json'].content);
    },
    rawContent(id) {
      return gists.get(id).files['nimbi_notes.json'].content;
    },
    clear() {
      gists.clear();
      repos.clear();
      this.tokens.clear();
      this.fail = null;
    },
    async handle(req, res, url) {
      const body = req.method === 'GET' ? '' : await readBody(req);
      if (this.fail && (!this.fail.method || this.fail.method === req.method)) {
        return send(res, this.fail.status, this.fail.body ?? { message: `forced ${this.fail.status}` });
      }
      let json = {};
      if (body) {
        try {
          json = JSON.parse(body);
        } catch {
          return send(res, 400, { message: 'Body is not JSON' });
        }
      }
      const token = req.method === 'GET' ? url.searchParams.get('access_token') : json.access_token;
      if (!token || !this.tokens.has(token)) return send(res, 401, { message: '401 Unauthorized: Access token does not exist' });
      if (!this.tokens.get(token)) return send(res, 403, { message: '403 Forbidden: token lacks the gists scope' });
      const parts = url.pathname.split('/').filter(Boolean); // api, v5, gists, [id]
      if (parts.length === 3 && req.method === 'POST') {
        if (typeof json.files !== 'object' || json.files === null) return send(res, 400, { message: 'files is missing' });
        const id = randomBytes(10).toString('hex');
        const gist = { id, token, description: json.description, public: json.public, files: json.files, updated_at: giteeTime(clock()) };
        gists.set(id, gist);
        return send(res, 201, gist);
      }
      const gist = parts.length === 4 ? gists.get(decodeURIComponent(parts[3])) : undefined;
      if (!gist || gist.token !== token) return send(res, 404, { message: 'Not Found Gist' });
      if (req.method === 'GET') return send(res, 200, gist);
      if (req.method === 'PATCH') {
        for (const [name, file] of Object.entries(json.files ?? {})) gist.files[name] = { content: String(file.content) };
        gist.updated_at = giteeTime(clock());
        return send(res, 200, gist);
      }
      return send(res, 405, { message: 'Method Not Allowed' });
    },
  };
  return gitee;
}

/**
 * Starts the server on 127.0.0.1. ntfy lives under `${origin}/ntfy`, Gitee at
 * `${origin}/gitee` (its API under /gitee/api/v5). Every request is recorded.
 */
export async function startMessengerServer() {
  const state = { now: null };
  const clock = () => state.now ?? Date.now();
  const ntfy = makeNtfy(clock);
  const gitee = makeGitee(clock);
  const ai = makeChatCompletions();
  const requests = [];
  /** name → { status, body } served at /manifest/<name> */
  const manifests = new Map();
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    requests.push({ method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), headers: req.headers });
    try {
      if (url.pathname.startsWith('/ntfy/')) {
        url.pathname = url.pathname.slice('/ntfy'.length);
        await ntfy.handle(req, res, url);
      } else if (url.pathname.startsWith('/gitee/api/v5/gists')) {
        url.pathname = url.pathname.slice('/gitee'.length);
        await gitee.handle(req, res, url);
      } else if (url.pathname.startsWith('/gitee/api/v5/repos/')) {
        url.pathname = url.pathname.slice('/gitee'.length);
        await gitee.handleRepos(req, res, url);
      } else if (url.pathname.startsWith('/manifest/') && manifests.has(url.pathname.slice('/manifest/'.length))) {
        const m = manifests.get(url.pathname.slice('/manifest/'.length));
        send(res, m.status ?? 200, m.body);
      } else if (url.pathname === '/ai/_log') {
        send(res, 200, ai.requests.map(({ model, headers, aborted, finished }) => ({ model, authorization: headers.authorization ?? null, aborted, finished })));
      } else if (url.pathname === '/ai/_step' && req.method === 'POST') {
        ai.step();
        send(res, 200, { ok: true });
      } else if (url.pathname.startsWith('/ai/') && url.pathname.endsWith('/chat/completions') && req.method === 'POST') {
        for (const [name, value] of Object.entries(CORS)) res.setHeader(name, value);
        await ai.handle(req, res, await readBody(req));
      } else {
        send(res, 404, { message: 'not found' });
      }
    } catch (error) {
      send(res, 500, { message: String(error) });
    }
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    ntfyBase: `${origin}/ntfy`,
    giteeBase: `${origin}/gitee`,
    /** An OpenAI-compatible base address: `${aiBase}/chat/completions`. */
    aiBase: `${origin}/ai/v1`,
    ai,
    ntfy,
    gitee,
    manifests,
    requests,
    /** Fixes the servers' clock (ms), or null for the real one. */
    setNow(ms) {
      state.now = ms;
    },
    reset() {
      ntfy.clear();
      gitee.clear();
      manifests.clear();
      ai.clear();
      requests.length = 0;
      state.now = null;
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((ok) => server.close(() => ok()));
    },
  };
}
