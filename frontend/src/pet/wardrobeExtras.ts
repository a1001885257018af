/**
 * The wardrobe's extras on the pet: items of imported packs worn on the
 * classic figure (by a settings id that names the pack and the item, so an
 * older program that does not know it draws the list's first item), and an
 * own picture worn as a third look (its id under `petPicture`, so `petMode`
 * keeps the 3D-or-classic choice an older program reads).
 */
import type { AppSettings, CustomAvatarImage, CustomWardrobeItem, WardrobePack } from '../services/types';
import type { ItemColours } from './classic/catalogue';

const PACK_PREFIX = 'pack:';

/** The settings value that wears `item` of `pack`. */
export function packItemKey(packId: string, itemId: string): string {
  return `${PACK_PREFIX}${packId}:${itemId}`;
}

/** A pack's keyboard entries colour the keyboard; every other entry (outfits, characters) is worn as the hoodie. */
export type PackSlot = 'outfit' | 'keyboard';

export function packSlot(item: Pick<CustomWardrobeItem, 'category'>): PackSlot {
  return item.category === 'keyboard' ? 'keyboard' : 'outfit';
}

export interface PackColours extends ItemColours {
  /** The hair and fringe, when the entry names one. */
  hair?: string;
}

function coloursOf(item: CustomWardrobeItem): PackColours {
  const colours: PackColours = { primary: item.primaryColor, secondary: item.secondaryColor, accent: item.accentColor };
  if (typeof item.hairColor === 'string' && item.hairColor) colours.hair = item.hairColor;
  return colours;
}

/** The pack entry a settings value wears in `slot`, or null (a built-in id, or a pack that is gone). */
export function wornPackItem(
  packs: readonly WardrobePack[],
  value: string,
  slot: PackSlot,
): { pack: WardrobePack; item: CustomWardrobeItem } | null {
  if (!value.startsWith(PACK_PREFIX)) return null;
  for (const pack of packs) {
    if (pack.skipped) continue;
    for (const item of pack.items) {
      if (packSlot(item) === slot && packItemKey(pack.packId, item.id) === value) return { pack, item };
    }
  }
  return null;
}

/** The colours that override the catalogue's for the outfit and keyboard; absent for built-in items. */
export function packColours(
  settings: Pick<AppSettings, 'outfitId' | 'keyboardSkinId'>,
  packs: readonly WardrobePack[],
): { outfitColours?: PackColours; keyboardColours?: PackColours } {
  const outfit = wornPackItem(packs, settings.outfitId, 'outfit');
  const keyboard = wornPackItem(packs, settings.keyboardSkinId, 'keyboard');
  return {
    ...(outfit ? { outfitColours: coloursOf(outfit.item) } : {}),
    ...(keyboard ? { keyboardColours: coloursOf(keyboard.item) } : {}),
  };
}

export type PetLook = { kind: 'cat3d' } | { kind: 'classic' } | { kind: 'picture'; picture: CustomAvatarImage | null };

/**
 * What the pet wears. A chosen picture wins; while the pictures are still
 * loading (`pictures` null) it shows an empty picture box, and a picture that
 * is no longer stored falls back to the cat.
 */
export function petLook(settings: Pick<AppSettings, 'petMode' | 'petPicture'>, pictures: readonly CustomAvatarImage[] | null): PetLook {
  if (settings.petPicture) {
    if (pictures === null) return { kind: 'picture', picture: null };
    const picture = pictures.find((p) => p.id === settings.petPicture && p.dataUrl);
    if (picture) return { kind: 'picture', picture };
    return { kind: 'cat3d' };
  }
  return settings.petMode === 'classic' ? { kind: 'classic' } : { kind: 'cat3d' };
}
