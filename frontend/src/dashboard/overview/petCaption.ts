/**
 * Names of the 3D coats and classic outfits as the wardrobe lists them; an
 * unknown id falls back to the first entry.
 */
import type { AppSettings } from '../../services/types';

export const COAT_NAMES: readonly [string, string][] = [
  ['tuxedo', '黑猫白袜（奶牛猫）'],
  ['orange', '元气大橘猫'],
  ['orange-white', '软萌橘白猫'],
  ['calico', '招财三花猫'],
  ['siamese', '挖煤暹罗猫'],
  ['white', '雪球纯白猫'],
  ['black', '暗夜纯黑猫'],
  ['tabby', '中华田园狸花'],
  ['blue', '英短蓝灰猫'],
  ['gray-white', '英短蓝白猫'],
  ['cream', '焦糖奶油猫'],
  ['silver', '美短银渐层'],
  ['tortie', '神秘玳瑁猫'],
];

export const OUTFIT_NAMES: readonly [string, string][] = [
  ['piggy_pink', '樱粉小猪卫衣'],
  ['blueberry_drop', '蓝莓水滴卫衣'],
  ['matcha_cream', '抹茶奶盖卫衣'],
  ['starry_wizard', '星夜紫芋卫衣'],
];

const nameIn = (list: readonly [string, string][], id: string) => (list.find(([k]) => k === id) ?? list[0])[1];

export function petCaption(settings: Pick<AppSettings, 'petMode' | 'catCoat' | 'outfitId'>): string {
  return settings.petMode === 'cat3d'
    ? `3D 小猫 · ${nameIn(COAT_NAMES, settings.catCoat)}`
    : `经典Nimbi · ${nameIn(OUTFIT_NAMES, settings.outfitId)}`;
}
