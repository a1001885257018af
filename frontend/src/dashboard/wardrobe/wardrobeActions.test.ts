import { describe, expect, it } from 'vitest';
import { ACCESSORIES, CATALOGUES, DESK_PROPS, KEYBOARD_SKINS, OUTFITS, itemById } from '../../pet/classic/catalogue';
import { SHELF_COATS, shelfCoat } from '../../renderer/coats';
import { chooseCoat, chooseItem, choosePetMode } from './wardrobeActions';

describe('catalogue items', () => {
  it.each([
    [OUTFITS, 'blueberry_drop', 'keys_500', { outfitId: 'blueberry_drop' }, '已换上「蓝莓水滴卫衣」✨', '该装扮需先解锁成就（500键解锁）'],
    [ACCESSORIES, 'lightning_clip', 'speed_100', { accessoryId: 'lightning_clip' }, '已换上「疾风闪电发卡」✨', '该装扮需先解锁成就（100 KPM）'],
    [KEYBOARD_SKINS, 'starry_rgb', 'keys_3000', { keyboardSkinId: 'starry_rgb' }, '已换上「星夜透光轴」✨', '该装扮需先解锁成就（3千键解锁）'],
    [DESK_PROPS, 'lucky_piggy', 'distance_200m', { deskPropId: 'lucky_piggy' }, '已换上「招财小猪存钱罐」✨', '该装扮需先解锁成就（鼠标200m）'],
  ])('%#: %s is saved once %s is unlocked, refused before', (list, id, achievement, change, saved, refused) => {
    const item = itemById(list, id);
    expect(chooseItem(item, [{ id: achievement, unlocked: false }])).toEqual({ change: null, toast: refused });
    expect(chooseItem(item, [])).toEqual({ change: null, toast: refused });
    expect(chooseItem(item, [{ id: achievement, unlocked: true }])).toEqual({ change, toast: saved });
  });

  it('items without an achievement are always free', () => {
    const free = Object.values(CATALOGUES).flat().filter((i) => !i.unlockAchievementId).map((i) => i.id);
    expect(free).toEqual(['piggy_pink', 'waterdrop_clip', 'sakura_bow', 'sakura_cream', 'milk_coffee', 'mint_ice', 'latte_succulent']);
    for (const id of free) {
      const item = Object.values(CATALOGUES).flat().find((i) => i.id === id)!;
      expect(chooseItem(item, []).change).not.toBeNull();
    }
  });

  it('an unknown id looks up the first item', () => {
    expect(itemById(DESK_PROPS, 'gone').id).toBe('latte_succulent');
  });
});

describe('coats and modes', () => {
  it('lists the thirteen coats in wardrobe order and falls back to the first', () => {
    expect(SHELF_COATS.map((c) => c.id)).toEqual([
      'tuxedo', 'orange', 'orange-white', 'calico', 'siamese', 'white', 'black', 'tabby', 'blue', 'gray-white', 'cream', 'silver', 'tortie',
    ]);
    expect(shelfCoat('zebra').name).toBe('黑猫白袜（奶牛猫）');
    expect(chooseCoat(shelfCoat('calico'))).toEqual({ change: { catCoat: 'calico' }, toast: '已换为「招财三花猫」🐱' });
  });

  it('switches the mode with its toast', () => {
    expect(choosePetMode('classic')).toEqual({ change: { petMode: 'classic' }, toast: '已切换经典Nimbi 🐷' });
    expect(choosePetMode('cat3d')).toEqual({ change: { petMode: 'cat3d' }, toast: '已切换 3D 键鼠小猫 🐱' });
  });
});
