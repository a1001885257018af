import { expect, it } from 'vitest';
import { petCaption } from './petCaption';

it.each([
  ['cat3d', 'siamese', 'x', '3D 小猫 · 挖煤暹罗猫'],
  ['cat3d', 'no-such-coat', 'x', '3D 小猫 · 黑猫白袜（奶牛猫）'],
  ['classic', 'tuxedo', 'matcha_cream', '经典Nimbi · 抹茶奶盖卫衣'],
  ['classic', 'tuxedo', 'gone', '经典Nimbi · 樱粉小猪卫衣'],
])('mode %s, coat %s, outfit %s → %s', (petMode, catCoat, outfitId, caption) => {
  expect(petCaption({ petMode, catCoat, outfitId })).toBe(caption);
});
