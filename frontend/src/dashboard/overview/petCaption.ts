/**
 * The overview's caption under the pet: the mode with the wardrobe's name of
 * the coat or outfit (an unknown id names the first entry).
 */
import { OUTFITS, itemById } from '../../pet/classic/catalogue';
import { shelfCoat } from '../../renderer/coats';
import type { AppSettings } from '../../services/types';

export function petCaption(settings: Pick<AppSettings, 'petMode' | 'catCoat' | 'outfitId'>): string {
  return settings.petMode === 'cat3d'
    ? `3D 小猫 · ${shelfCoat(settings.catCoat).name}`
    : `经典Nimbi · ${itemById(OUTFITS, settings.outfitId).name}`;
}
