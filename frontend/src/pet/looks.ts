/**
 * What the settings say the pet looks like, in the props of the two figures:
 * the pet window, the overview and the wardrobe draw the same cat or the same
 * classic figure from the same settings.
 */
import type { AppSettings, WardrobePack } from '../services/types';
import type { CatViewProps } from './CatView';
import type { ClassicPetProps } from './classic/ClassicPet';
import { packColours } from './wardrobeExtras';

export type CatLooks = Pick<
  CatViewProps,
  'coat' | 'keyboardLayout' | 'leftMouse' | 'idleActions' | 'sleepMinutes' | 'showKeyLabels'
>;

export function catLooks(settings: AppSettings): CatLooks {
  return {
    coat: settings.catCoat,
    keyboardLayout: settings.catKeyboardLayout,
    leftMouse: settings.catLeftMouse,
    idleActions: settings.catIdleActions,
    sleepMinutes: settings.catSleepMinutes,
    showKeyLabels: settings.catShowKeyLabels,
  };
}

export type ClassicLooks = Pick<
  ClassicPetProps,
  'outfitId' | 'accessoryId' | 'keyboardSkinId' | 'deskPropId' | 'theme' | 'outfitColours' | 'keyboardColours'
>;

/** `packs`: the imported wardrobe packs, whose items the settings may name. */
export function classicLooks(settings: AppSettings, packs: readonly WardrobePack[] = []): ClassicLooks {
  return {
    ...packColours(settings, packs),
    outfitId: settings.outfitId,
    accessoryId: settings.accessoryId,
    keyboardSkinId: settings.keyboardSkinId,
    deskPropId: settings.deskPropId,
    theme: settings.theme,
  };
}
