import { describe, expect, it, vi } from 'vitest';
import type { CustomAvatarImage, WardrobePack } from '../../services/types';
import { addPicture, choosePackItem, failureText, importPack, removePack, removePicture, saveTemplate, type ExtrasHost } from './extrasActions';

const PACK: WardrobePack = {
  packId: 'sweets',
  packName: '甜品衣橱',
  author: '小林',
  version: '1.0.0',
  apiVersion: 1,
  items: [
    { id: 'fox', name: '樱花小狐狸', desc: '', category: 'character', primaryColor: '#FFB7C5', secondaryColor: '#FF85A2', accentColor: '#FFF2F6', hairColor: '#F2A2B4' },
    { id: 'keys', name: '柠檬键帽', desc: '', category: 'keyboard', primaryColor: '#FFF0A6', secondaryColor: '#F6C445', accentColor: '#FF8FA8' },
  ],
};
const PICTURE: CustomAvatarImage = { id: 'custom_img_猫', name: '猫', dataUrl: 'data:image/png;base64,AA==' };

function host(over: Partial<ExtrasHost> = {}): ExtrasHost {
  return {
    openFileDialog: vi.fn(async () => '/home/u/pack.json'),
    saveFileDialog: vi.fn(async () => '/home/u/template.json'),
    writeTextFile: vi.fn(async () => undefined),
    importCustomPack: vi.fn(async () => PACK),
    removeCustomPack: vi.fn(async () => undefined),
    getPackTemplateJson: vi.fn(async () => '{"packId":"my_custom_pack_01"}'),
    importCustomAvatarImage: vi.fn(async () => PICTURE),
    removeCustomAvatar: vi.fn(async () => undefined),
    ...over,
  };
}

describe('import failures as the user reads them', () => {
  it.each([
    // The back end's own sentences are shown as they are.
    ['扩展包 JSON 格式不正确: [json.exception.parse_error.101] syntax error', '扩展包 JSON 格式不正确: [json.exception.parse_error.101] syntax error'],
    ['扩展包中没有任何形象或服装条目', '扩展包中没有任何形象或服装条目'],
    ['packId 仅支持英文字母、数字、下划线或短横线', 'packId 仅支持英文字母、数字、下划线或短横线'],
    // A system's text gets a sentence in front of it.
    ['Permission denied', '扩展包导入失败（Permission denied）'],
    [new Error('filesystem error: cannot create directories'), '扩展包导入失败（filesystem error: cannot create directories）'],
    [undefined, '扩展包导入失败'],
  ])('%#: %s', async (error, toast) => {
    const h = host({ importCustomPack: vi.fn(async () => Promise.reject(error)) });
    expect(await importPack(h)).toEqual({ change: null, toast });
  });

  it('the pack dialog offers JSON files; a cancelled dialog imports nothing and says nothing', async () => {
    const h = host({ openFileDialog: vi.fn(async () => null) });
    expect(await importPack(h)).toEqual({ change: null, toast: null });
    expect(h.openFileDialog).toHaveBeenCalledWith({ title: '导入衣橱扩展包', filterName: '衣橱扩展包 JSON', filterExtension: 'json' });
    expect(h.importCustomPack).not.toHaveBeenCalled();
  });

  it('an imported pack is named with its item count', async () => {
    expect(await importPack(host())).toEqual({ change: null, toast: '已导入扩展包「甜品衣橱」（2 件）✨' });
  });

  it.each([
    ['请选择 PNG / GIF / WebP / JPG 动漫图片', '请选择 PNG / GIF / WebP / JPG 动漫图片'],
    ['图片超过 8MB，请压缩后再导入', '图片超过 8MB，请压缩后再导入'],
    ['No such file or directory', '图片添加失败（No such file or directory）'],
  ])('picture %#: %s', async (error, toast) => {
    const h = host({ importCustomAvatarImage: vi.fn(async () => Promise.reject(error)) });
    expect(await addPicture(h)).toEqual({ change: null, toast });
  });

  it('text without Chinese is never shown alone', () => {
    expect(failureText('EACCES', '图片删除失败')).toBe('图片删除失败（EACCES）');
    expect(failureText('  ', '图片删除失败')).toBe('图片删除失败');
  });
});

describe('wearing and removing', () => {
  it.each([
    [0, { outfitId: 'pack:sweets:fox' }],
    [1, { keyboardSkinId: 'pack:sweets:keys' }],
  ])('item %i is worn in its slot', (index, change) => {
    expect(choosePackItem(PACK, PACK.items[index]).change).toEqual(change);
  });

  it.each([
    // Worn items go back to the defaults; others stay.
    [{ outfitId: 'pack:sweets:fox', keyboardSkinId: 'pack:sweets:keys' }, { outfitId: 'piggy_pink', keyboardSkinId: 'sakura_cream' }],
    [{ outfitId: 'pack:sweets:fox', keyboardSkinId: 'mint_ice' }, { outfitId: 'piggy_pink' }],
    [{ outfitId: 'pack:other:fox', keyboardSkinId: 'mint_ice' }, null],
  ])('%#: removing the pack', async (settings, change) => {
    const h = host();
    expect(await removePack(h, PACK, settings)).toEqual({ change, toast: '已删除扩展包「甜品衣橱」' });
    expect(h.removeCustomPack).toHaveBeenCalledWith('sweets');
  });

  it.each([
    ['custom_img_猫', { petPicture: '', petMode: 'cat3d' }, '已删除图片「猫」，桌宠换回 3D 小猫 🐱'],
    ['custom_img_狗', null, '已删除图片「猫」'],
  ])('removing the picture while %s is worn', async (worn, change, toast) => {
    expect(await removePicture(host(), PICTURE, { petPicture: worn })).toEqual({ change, toast });
  });

  it('an added picture is worn at once', async () => {
    expect(await addPicture(host())).toEqual({ change: { petPicture: 'custom_img_猫' }, toast: '已添加图片「猫」并换上 🖼️' });
  });

  it('the template is written where the save dialog says', async () => {
    const h = host();
    expect((await saveTemplate(h)).toast).toBe('扩展包模板已保存，照着改好后即可导入 📦');
    expect(h.writeTextFile).toHaveBeenCalledWith('/home/u/template.json', '{"packId":"my_custom_pack_01"}');
    const cancelled = host({ saveFileDialog: vi.fn(async () => null) });
    expect(await saveTemplate(cancelled)).toEqual({ change: null, toast: null });
    expect(cancelled.getPackTemplateJson).not.toHaveBeenCalled();
  });
});
