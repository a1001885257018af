/**
 * What a click in the wardrobe changes and what it says: the settings change
 * (null when nothing may be saved) and the toast text.
 */
import { type CatalogueCategory, type CatalogueItem, isUnlocked } from '../../pet/classic/catalogue';
import type { ShelfCoat } from '../../renderer/coats';
import type { AchievementItem, AppSettings } from '../../services/types';

export type ItemField = 'outfitId' | 'accessoryId' | 'keyboardSkinId' | 'deskPropId';

/** The settings field each catalogue category writes. */
export const CATEGORY_FIELD: Readonly<Record<CatalogueCategory, ItemField>> = {
  outfit: 'outfitId',
  accessory: 'accessoryId',
  keyboard: 'keyboardSkinId',
  prop: 'deskPropId',
};

export interface WardrobeAction {
  change: Partial<AppSettings> | null;
  toast: string | null;
}

export function choosePetMode(mode: 'cat3d' | 'classic'): WardrobeAction {
  return {
    change: { petMode: mode },
    toast: mode === 'cat3d' ? '已切换 3D 键鼠小猫 🐱' : '已切换经典Nimbi 🐷',
  };
}

export function chooseCoat(coat: ShelfCoat): WardrobeAction {
  return { change: { catCoat: coat.id }, toast: `已换为「${coat.name}」🐱` };
}

/** A locked item saves nothing and names its unlocking condition. */
export function chooseItem(item: CatalogueItem, achievements: readonly Pick<AchievementItem, 'id' | 'unlocked'>[]): WardrobeAction {
  if (!isUnlocked(item, achievements)) {
    return { change: null, toast: `该装扮需先解锁成就（${item.badge}）` };
  }
  return { change: { [CATEGORY_FIELD[item.category]]: item.id }, toast: `已换上「${item.name}」✨` };
}
