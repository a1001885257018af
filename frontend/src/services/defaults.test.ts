import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from './defaults';

/** The back end's settings fields, read from its header: [jsonKey, default] in record order. */
function backEndDefaults(): [string, unknown][] {
  const header = readFileSync(resolve(import.meta.dirname, '../../../backend/models/settings.h'), 'utf8');
  const constants = new Map([...header.matchAll(/constexpr const char\* (k\w+) = "([^"]*)";/g)].map((m) => [m[1], m[2]]));
  const fields = header.slice(header.indexOf('#define KITTORA_SETTINGS_FIELDS'), header.indexOf('namespace settings_types'));
  const rows = [...fields.replace(/\\\n/g, ' ').matchAll(/X\((\w+), \w+, "(\w+)",\s*(.+?)\)\s+(?=X\(|$)/g)];
  return rows.map(([, type, key, raw]) => {
    const text = raw.trim();
    if (type === 'StringList') return [key, [...text.matchAll(/"([^"]*)"/g)].map((m) => m[1])];
    if (type === 'String') return [key, text.startsWith('"') ? JSON.parse(text) : constants.get(text)];
    if (type === 'Bool') return [key, text === 'true'];
    return [key, Number(text)];
  });
}

it('the front end mirrors every back-end default, in record order', () => {
  const expected = backEndDefaults();
  expect(expected).toHaveLength(54);
  expect(Object.entries(DEFAULT_SETTINGS)).toEqual(expected);
});
