// A loopback stand-in for an OpenAI-compatible chat-completions service, part
// of the loopback server. The request's `model` picks what it answers:
//
//   "stream"        a streamed answer "你好，世界！" in pieces with real delays:
//                   a comment, CRLF line ends, a malformed line, a character split
//                   across two writes, and a last line without a line break
//   "stream-done"   the same pieces ended by "data: [DONE]"
//   "stream-as-json" the same pieces, labelled application/json (as some relays do)
//   "json"          one plain JSON reply "完整的一次性回答"
//   "error-json"    401 with {"error":{"message":"invalid api key"}}
//   "error-html"    502 with an HTML page
//   "stream-error"  200 stream whose only event is {"error":{"message":"quota exceeded"}}
//   "empty"         200 stream with nothing but "data: [DONE]"
//   "redirect"      307 to the "json" answer
//   "echo"          streams the request as JSON text: authorization, origin, body
//   "slow"          "第N段。" every 50 ms, 600 times, until the client goes away
//   "gated"         "第N段。" each time step() is called (or POST /ai/_step), up to
//                   `gateLimit` pieces; "[DONE]" after that
//   "big"           streams 4 MiB of text
//   "table"         a streamed answer with a Markdown table and a file block
//
// Every request is recorded (model, headers, body, aborted); GET /ai/_log lists them.

const SSE = { 'content-type': 'text/event-stream; charset=utf-8', 'cache-control': 'no-cache' };

const delta = (content) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}`;
const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));

export const TABLE_ANSWER = [
  '## 本周进度',
  '',
  '- **完成** 登录页',
  '',
  '| 任务 | 状态 |',
  '| --- | --- |',
  '| 登录 | 完成 |',
  '',
  '说明如下：',
  ':::file[周报.docx]',
  '# 周报',
  '本周完成登录页。',
  ':::',
].join('\n');

export function makeChatCompletions() {
  const state = {
    requests: [],
    gateLimit: 3,
    waiters: [],
    steps: 0,
  };

  function step() {
    state.steps += 1;
    for (const w of state.waiters.splice(0)) w();
  }
  function untilStep(n) {
    return new Promise((ok) => {
      const check = () => (state.steps >= n ? ok() : state.waiters.push(check));
      check();
    });
  }

  async function writeAll(res, record, parts, gap = 25, head = SSE) {
    res.writeHead(200, head);
    for (const part of parts) {
      if (record.aborted) return;
      res.write(part);
      await wait(gap);
    }
    res.end();
  }

  async function handle(req, res, body) {
    let json = null;
    try {
      json = JSON.parse(body);
    } catch {
      // recorded as the raw text below
    }
    const model = json?.model ?? '';
    const record = { model, headers: req.headers, body: json ?? body, aborted: false, finished: false };
    state.requests.push(record);
    res.on('close', () => {
      if (!res.writableFinished) record.aborted = true;
    });
    res.on('finish', () => {
      record.finished = true;
    });

    const hello = Buffer.from(`${delta('你好')}\n\n`);
    const split = hello.indexOf(Buffer.from('你')) + 1; // inside the character's three bytes
    const pieces = [
      ': keep-alive\n\n',
      `data: ${JSON.stringify({ choices: [{ delta: { role: 'assistant' } }] })}\r\n\r\n`,
      hello.subarray(0, split),
      hello.subarray(split),
      `${delta('，世界')}\r\n`,
      'data: {not json\n\n',
    ];
    switch (model) {
      case 'stream':
        return writeAll(res, record, [...pieces, delta('！')]);
      case 'stream-done':
        return writeAll(res, record, [...pieces, `${delta('！')}\n\n`, 'data: [DONE]\n\n']);
      case 'stream-as-json':
        return writeAll(res, record, [...pieces, `${delta('！')}\n\n`, 'data: [DONE]\n\n'], 25, { 'content-type': 'application/json; charset=utf-8' });
      case 'json':
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: '完整的一次性回答' } }] }));
      case 'error-json':
        res.writeHead(401, { 'content-type': 'application/json' });
        return res.end(JSON.stringify({ error: { message: 'invalid api key', type: 'auth' } }));
      case 'error-html':
        res.writeHead(502, { 'content-type': 'text/html' });
        return res.end('<html><body><h1>502 Bad Gateway</h1></body></html>');
      case 'stream-error':
        return writeAll(res, record, [`data: ${JSON.stringify({ error: { message: 'quota exceeded' } })}\n\n`]);
      case 'empty':
        return writeAll(res, record, ['data: [DONE]\n\n']);
      case 'redirect':
        res.writeHead(307, { location: '/ai/v1/chat/completions', 'content-type': 'text/plain' });
        return res.end('moved');
      case 'echo': {
        const echo = { authorization: req.headers.authorization ?? null, origin: req.headers.origin ?? null, body: json };
        return writeAll(res, record, [`${delta(JSON.stringify(echo))}\n\n`, 'data: [DONE]\n\n']);
      }
      case 'slow': {
        res.writeHead(200, SSE);
        for (let i = 1; i <= 600 && !record.aborted; i++) {
          res.write(`${delta(`第${i}段。`)}\n\n`);
          await wait(50);
        }
        return res.end();
      }
      case 'gated': {
        res.writeHead(200, SSE);
        const first = state.steps;
        for (let i = 1; i <= state.gateLimit; i++) {
          await untilStep(first + i);
          if (record.aborted) return;
          res.write(`${delta(`第${i}段。`)}\n\n`);
        }
        res.write('data: [DONE]\n\n');
        return res.end();
      }
      case 'big': {
        res.writeHead(200, SSE);
        const line = `${delta('长'.repeat(1000))}\n\n`;
        for (let sent = 0; sent < 4 << 20 && !record.aborted; sent += line.length) {
          if (!res.write(line)) await new Promise((ok) => res.once('drain', ok));
        }
        return res.end();
      }
      case 'table': {
        const parts = TABLE_ANSWER.match(/[\s\S]{1,12}/g).map((p) => `${delta(p)}\n\n`);
        return writeAll(res, record, [...parts, 'data: [DONE]\n\n'], 10);
      }
      default:
        res.writeHead(404, { 'content-type': 'application/json' });
        return res.end(JSON.stringify({ error: { message: `unknown model ${model}` } }));
    }
  }

  return {
    requests: state.requests,
    /** Lets a "gated" answer send its next piece. */
    step,
    set gateLimit(n) {
      state.gateLimit = n;
    },
    get gateLimit() {
      return state.gateLimit;
    },
    clear() {
      state.requests.length = 0;
      state.gateLimit = 3;
      // Waiting answers are released by a later step; the counter keeps growing.
    },
    handle,
  };
}
