import { describe, expect, it } from 'vitest';
import { createStreamParser } from './streamParser';

const delta = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}`;

/** Feeds `stream` split at `at` and returns the joined answer and the error. */
function feed(stream: string, cuts: number[]): { text: string; error: string | null } {
  const p = createStreamParser();
  const pieces: string[] = [];
  let from = 0;
  for (const at of [...cuts, stream.length]) {
    pieces.push(...p.push(stream.slice(from, at)));
    from = at;
  }
  pieces.push(...p.finish());
  return { text: pieces.join(''), error: p.error };
}

const cases: { name: string; stream: string; text: string; error?: string }[] = [
  {
    name: 'LF lines, a comment, [DONE]',
    stream: `: ping\n\n${delta('你好')}\n\n${delta('，世界')}\n\ndata: [DONE]\n\n`,
    text: '你好，世界',
  },
  {
    name: 'CR LF lines and a last line without a break',
    stream: `${delta('a')}\r\n\r\n${delta('b')}\r\n${delta('c')}`,
    text: 'abc',
  },
  {
    name: 'malformed and role-only lines are skipped',
    stream: `data: {oops\n${JSON.stringify({ choices: [{ delta: { role: 'assistant' } }] })}\n${delta('x')}\n`,
    text: 'x',
  },
  {
    name: 'a bare JSON line and a message-shaped event',
    stream: `${JSON.stringify({ choices: [{ message: { content: '整段' } }] })}\n`,
    text: '整段',
  },
  {
    name: 'an error object inside the stream',
    stream: `data: ${JSON.stringify({ error: { message: 'quota exceeded' } })}\n\n`,
    text: '',
    error: 'quota exceeded',
  },
  { name: 'nothing but [DONE]', stream: 'data: [DONE]', text: '' },
];

describe('stream parser', () => {
  for (const c of cases) {
    it(`${c.name}: same result at every split point`, () => {
      for (let at = 0; at <= c.stream.length; at++) {
        expect(feed(c.stream, [at]), `split at ${at}`).toEqual({ text: c.text, error: c.error ?? null });
      }
      // And one character at a time.
      const every = Array.from({ length: c.stream.length }, (_, i) => i);
      expect(feed(c.stream, every)).toEqual({ text: c.text, error: c.error ?? null });
    });
  }
});
