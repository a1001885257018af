import { describe, expect, it } from 'vitest';
import type { CustomAvatarImage, WardrobePack } from '../services/types';
import { packColours, petLook } from './wardrobeExtras';

const PACK: WardrobePack = {
  packId: 'sweets',
  packName: '甜品衣橱',
  author: '小林',
  version: '1',
  apiVersion: 1,
  items: [
    { id: 'fox', name: '狐狸', desc: '', category: 'character', primaryColor: '#FFB7C5', secondaryColor: '#FF85A2', accentColor: '#FFF2F6', hairColor: '#F2A2B4' },
    { id: 'sailor', name: '水手服', desc: '', category: 'outfit', primaryColor: '#FFF0A6', secondaryColor: '#F6C445', accentColor: '#FF8FA8', hairColor: null },
    { id: 'keys', name: '键帽', desc: '', category: 'keyboard', primaryColor: '#111111', secondaryColor: '#222222', accentColor: '#333333' },
  ],
};
const CAT: CustomAvatarImage = { id: 'custom_img_cat', name: 'cat', dataUrl: 'data:image/png;base64,AA==' };

describe('pack colours on the classic figure', () => {
  it.each([
    ['pack:sweets:fox', 'sakura_cream', { outfitColours: { primary: '#FFB7C5', secondary: '#FF85A2', accent: '#FFF2F6', hair: '#F2A2B4' } }],
    ['pack:sweets:sailor', 'pack:sweets:keys', {
      outfitColours: { primary: '#FFF0A6', secondary: '#F6C445', accent: '#FF8FA8' },
      keyboardColours: { primary: '#111111', secondary: '#222222', accent: '#333333' },
    }],
    // Built-in ids, a pack that is gone, and a keyboard entry named as the outfit draw the catalogue.
    ['piggy_pink', 'mint_ice', {}],
    ['pack:gone:fox', 'sakura_cream', {}],
    ['pack:sweets:keys', 'pack:sweets:fox', {}],
  ])('%#: outfit %s, keyboard %s', (outfitId, keyboardSkinId, expected) => {
    expect(packColours({ outfitId, keyboardSkinId }, [PACK])).toEqual(expected);
  });
});

describe('the pet look', () => {
  it.each([
    [{ petMode: 'cat3d', petPicture: '' }, [CAT], 'cat3d'],
    [{ petMode: 'classic', petPicture: '' }, null, 'classic'],
    // An older program's unknown mode is the cat.
    [{ petMode: 'sprite', petPicture: '' }, [], 'cat3d'],
    [{ petMode: 'classic', petPicture: 'custom_img_cat' }, [CAT], 'picture'],
    // Still loading: the picture's box, not the cat.
    [{ petMode: 'classic', petPicture: 'custom_img_cat' }, null, 'picture'],
    // The picture was removed: the cat.
    [{ petMode: 'classic', petPicture: 'custom_img_cat' }, [], 'cat3d'],
    [{ petMode: 'classic', petPicture: 'custom_img_cat' }, [{ ...CAT, dataUrl: '', skipped: '本次列表已满' }], 'cat3d'],
  ])('%#: %j with %j', (settings, pictures, kind) => {
    expect(petLook(settings, pictures).kind).toBe(kind);
  });
});
