import { describe, expect, it } from 'vitest';
import { HISTORY_LIMIT, IMAGE_LIMIT, addablePrograms, clampLimit, linesToList } from './clipboardPrivacy';

describe('clampLimit', () => {
  it.each([
    ['300', HISTORY_LIMIT, 200, 300],
    ['5', HISTORY_LIMIT, 200, 20],
    ['99999', HISTORY_LIMIT, 200, 1000],
    [' 42 ', HISTORY_LIMIT, 200, 42],
    ['abc', HISTORY_LIMIT, 150, 150],
    ['', IMAGE_LIMIT, 36, 36],
    ['-3', IMAGE_LIMIT, 36, 0],
    ['101', IMAGE_LIMIT, 36, 100],
  ])('%s within %o (was %i) gives %i', (text, bounds, previous, expected) => {
    expect(clampLimit(text, bounds, previous)).toBe(expected);
  });
});

describe('linesToList', () => {
  it.each([
    ['a\nb', ['a', 'b']],
    ['  a  \r\n\n b\n', ['a', 'b']],
    ['a\na\nA', ['a', 'A']],
    ['\n \n', []],
  ])('%j', (text, expected) => {
    expect(linesToList(text)).toEqual(expected);
  });
});

describe('addablePrograms', () => {
  const gedit = { windowClass: 'Gedit', instance: 'gedit', program: 'gedit' };
  const keepass = { windowClass: 'KeePassXC', instance: 'keepassxc', program: 'keepassxc' };
  const bare = { windowClass: '', instance: '', program: 'bitwarden' };
  it.each([
    [[gedit, keepass], ['keepassxc'], ['Gedit']],
    [[gedit, gedit], [], ['Gedit']],
    [[bare], [], ['bitwarden']],
    [[bare], ['BITWARDEN'], []],
    [[{ windowClass: '', instance: '', program: '' }], [], []],
  ])('%j minus %j', (recent, listed, expected) => {
    expect(addablePrograms(recent, listed)).toEqual(expected);
  });
});
