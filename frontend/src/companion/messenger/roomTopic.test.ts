import { describe, expect, it } from 'vitest';
import { roomTopic } from './roomTopic';

// Expected topics worked out independently (FNV-1a and the second hash over the
// UTF-8 bytes of the lower-cased code, by a separate script).
describe('roomTopic', () => {
  it.each([
    ['ASCII code in mixed case', 'MeowPair_42', 'nimbi_pet_room_meowpair_42'],
    ['the same code in other case, with spaces around', '  meowpair_42 ', 'nimbi_pet_room_meowpair_42'],
    ['a code with a space', 'Cat Lovers 2024', 'nimbi_pet_room_catlovers202_53ab0abe74d90e32'],
    ['the same code with a space in lower case', 'cat lovers 2024', 'nimbi_pet_room_catlovers202_53ab0abe74d90e32'],
    ['a Chinese code with ASCII in it', '喵喵Room-7', 'nimbi_pet_room_room-7_1f62e2e60136b714'],
    ['a Chinese code', '我们的小猫', 'nimbi_pet_room_u_f980d976138e73f6'],
    ['a code with no ASCII left after the space', '小猫 咪咪', 'nimbi_pet_room_u_f77d846b16a1cac7'],
    ['a long code, readable part cut to 12', 'ABCDEFGHIJKLMNOP!', 'nimbi_pet_room_abcdefghijkl_21e8f0bc7aee0994'],
  ])('%s: %j', (_name, code, topic) => {
    expect(roomTopic(code)).toBe(topic);
  });
});
