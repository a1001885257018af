/**
 * The imported wardrobe packs and own pictures, listed on mount and again on
 * every `packs-updated` (an import or removal in any window). Null until the
 * first listing has answered; a listing that fails keeps what was shown.
 * Pictures are read whole on every listing, so a page that shows none
 * (`wantPictures` false) does not list them.
 */
import { useEffect, useState } from 'react';
import { listCustomAvatars, listCustomPacks, onPacksUpdated } from '../services/api';
import type { CustomAvatarImage, WardrobePack } from '../services/types';

export interface WardrobeExtras {
  packs: WardrobePack[] | null;
  pictures: CustomAvatarImage[] | null;
  /** Lists both again (after an action of this page, without waiting for the event). */
  reload(): void;
}

export function useWardrobeExtras(wantPictures = true): WardrobeExtras {
  const [packs, setPacks] = useState<WardrobePack[] | null>(null);
  const [pictures, setPictures] = useState<CustomAvatarImage[] | null>(null);
  const [generation, setGeneration] = useState(0);

  useEffect(() => onPacksUpdated(() => setGeneration((g) => g + 1)), []);
  useEffect(() => {
    let alive = true;
    listCustomPacks()
      .then((list) => alive && setPacks(list))
      .catch(() => alive && setPacks((old) => old ?? []));
    if (wantPictures) {
      listCustomAvatars()
        .then((list) => alive && setPictures(list))
        .catch(() => alive && setPictures((old) => old ?? []));
    }
    return () => {
      alive = false;
    };
  }, [generation, wantPictures]);

  return { packs, pictures, reload: () => setGeneration((g) => g + 1) };
}
