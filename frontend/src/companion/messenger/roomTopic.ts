const TOPIC_PREFIX = 'nimbi_pet_room_';

/**
 * The ntfy topic of a pairing code. It depends on the code alone (not its
 * letter case or surrounding spaces), so both computers arrive at the same one.
 */
export function roomTopic(code: string): string {
  const t = code.trim();
  if (/^[A-Za-z0-9_-]+$/.test(t)) return TOPIC_PREFIX + t.toLowerCase();

  const lower = t.toLowerCase();
  let a = 2166136261; // 32-bit FNV-1a
  let l = 16777619;
  for (const b of new TextEncoder().encode(lower)) {
    a = Math.imul(a ^ b, 16777619) >>> 0;
    l = Math.imul(l ^ (b + 158), 2246822507) >>> 0;
  }
  const readable = lower.replace(/[^a-z0-9_-]/g, '').slice(0, 12);
  return TOPIC_PREFIX + (readable ? `${readable}_` : 'u_') + hex8(a) + hex8(l);
}

function hex8(n: number): string {
  return n.toString(16).padStart(8, '0');
}
