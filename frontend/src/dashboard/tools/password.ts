/** Random passwords from a 64-character alphabet without the look-alikes I, O, l, 0 and 1. */
export const PASSWORD_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!@#$%&*';
export const PASSWORD_LENGTHS = [8, 12, 16] as const;

type RandomFill = (words: Uint32Array<ArrayBuffer>) => Uint32Array;

const cryptoFill: RandomFill = (words) => globalThis.crypto.getRandomValues(words);

/** One character per cryptographically random 32-bit word; 64 divides 2³², so every character is equally likely. */
export function generatePassword(length: number, fill: RandomFill = cryptoFill): string {
  const words = fill(new Uint32Array(length));
  let out = '';
  for (const v of words) out += PASSWORD_ALPHABET[v % 64];
  return out;
}
