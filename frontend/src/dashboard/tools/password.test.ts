import { describe, expect, it } from 'vitest';
import { PASSWORD_ALPHABET, generatePassword } from './password';

describe('password generator', () => {
  it('has the 64 distinct characters and none of the look-alikes', () => {
    expect(PASSWORD_ALPHABET).toHaveLength(64);
    expect(new Set(PASSWORD_ALPHABET).size).toBe(64);
    expect(PASSWORD_ALPHABET).not.toMatch(/[IOl01]/);
  });

  it('picks alphabet[v mod 64] for each random word', () => {
    const fill = (w: Uint32Array) => w.map((_, i) => [0, 63, 64, 0xffffffff][i]);
    expect(generatePassword(4, fill)).toBe('A*A*');
  });

  it('draws from the crypto source at the chosen length', () => {
    const seen = new Set<string>();
    for (const length of [8, 12, 16]) {
      const p = generatePassword(length);
      expect(p).toHaveLength(length);
      expect([...p].every((c) => PASSWORD_ALPHABET.includes(c))).toBe(true);
      seen.add(p);
    }
    expect(seen.size).toBe(3);
  });
});
