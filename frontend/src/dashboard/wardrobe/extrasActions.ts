/**
 * The wardrobe's packs and own pictures: importing through the shell's open
 * dialog, removing, wearing, and saving the pack template through the save
 * dialog. Each action resolves with the settings change (null: none) and the
 * toast; a failure's toast is one Chinese sentence, the back end's text after
 * it when that is not already such a sentence.
 */
import * as api from '../../services/api';
import { openFileDialog, saveFileDialog, writeTextFile } from '../../services/bridge';
import { DEFAULT_SETTINGS } from '../../services/defaults';
import { errorText } from '../../services/errorText';
import type { AppSettings, CustomAvatarImage, CustomWardrobeItem, WardrobePack } from '../../services/types';
import { packItemKey, packSlot } from '../../pet/wardrobeExtras';
import type { WardrobeAction } from './wardrobeActions';

export interface ExtrasHost {
  openFileDialog(options: { title: string; filterName?: string; filterExtension?: string }): Promise<string | null>;
  saveFileDialog(options: { title: string; defaultName?: string; filterName?: string; filterExtension?: string }): Promise<string | null>;
  writeTextFile(path: string, contents: string): Promise<void>;
  importCustomPack(filePath: string): Promise<WardrobePack>;
  removeCustomPack(packId: string): Promise<void>;
  getPackTemplateJson(): Promise<string>;
  importCustomAvatarImage(filePath: string, displayName: string | null): Promise<CustomAvatarImage>;
  removeCustomAvatar(id: string): Promise<void>;
}

const HAN = /[\u4e00-\u9fff]/;

/** The back end's own sentence when it is one; otherwise `sentence` with the technical text after it. */
export function failureText(error: unknown, sentence: string): string {
  const text = errorText(error).trim();
  if (HAN.test(text)) return text;
  return text ? `${sentence}（${text}）` : sentence;
}

const nothing: WardrobeAction = { change: null, toast: null };
const PACK_FILTER = { filterName: '衣橱扩展包 JSON', filterExtension: 'json' };
export const TEMPLATE_NAME = 'kittora-wardrobe-pack-template.json';

export async function importPack(host: ExtrasHost): Promise<WardrobeAction> {
  const path = await host.openFileDialog({ title: '导入衣橱扩展包', ...PACK_FILTER }).catch(() => null);
  if (!path) return nothing;
  try {
    const pack = await host.importCustomPack(path);
    return { change: null, toast: `已导入扩展包「${pack.packName}」（${pack.items.length} 件）✨` };
  } catch (error) {
    return { change: null, toast: failureText(error, '扩展包导入失败') };
  }
}

/** Removing a pack whose items are worn puts the default items back on. */
export async function removePack(host: ExtrasHost, pack: WardrobePack, settings: Pick<AppSettings, 'outfitId' | 'keyboardSkinId'>): Promise<WardrobeAction> {
  try {
    await host.removeCustomPack(pack.packId);
  } catch (error) {
    return { change: null, toast: failureText(error, '扩展包删除失败') };
  }
  const change: Partial<AppSettings> = {};
  const keys = new Set((pack.items ?? []).map((item) => packItemKey(pack.packId, item.id)));
  if (keys.has(settings.outfitId)) change.outfitId = DEFAULT_SETTINGS.outfitId;
  if (keys.has(settings.keyboardSkinId)) change.keyboardSkinId = DEFAULT_SETTINGS.keyboardSkinId;
  return { change: Object.keys(change).length ? change : null, toast: `已删除扩展包「${pack.packName || pack.packId}」` };
}

export function choosePackItem(pack: WardrobePack, item: CustomWardrobeItem): WardrobeAction {
  const field = packSlot(item) === 'keyboard' ? 'keyboardSkinId' : 'outfitId';
  return { change: { [field]: packItemKey(pack.packId, item.id) }, toast: `已换上「${item.name}」✨` };
}

export async function saveTemplate(host: ExtrasHost): Promise<WardrobeAction> {
  try {
    const path = await host.saveFileDialog({ title: '保存扩展包模板', defaultName: TEMPLATE_NAME, ...PACK_FILTER });
    if (!path) return nothing;
    const json = await host.getPackTemplateJson();
    if (!json) return { change: null, toast: '扩展包模板生成失败' };
    await host.writeTextFile(path, json);
    return { change: null, toast: '扩展包模板已保存，照着改好后即可导入 📦' };
  } catch (error) {
    return { change: null, toast: failureText(error, '扩展包模板保存失败') };
  }
}

/** A picture added is worn at once. */
export async function addPicture(host: ExtrasHost): Promise<WardrobeAction> {
  const path = await host.openFileDialog({ title: '添加自己的图片' }).catch(() => null);
  if (!path) return nothing;
  try {
    const picture = await host.importCustomAvatarImage(path, null);
    return { change: { petPicture: picture.id }, toast: `已添加图片「${picture.name}」并换上 🖼️` };
  } catch (error) {
    return { change: null, toast: failureText(error, '图片添加失败') };
  }
}

export function choosePicture(picture: CustomAvatarImage): WardrobeAction {
  return { change: { petPicture: picture.id }, toast: `已换上图片「${picture.name}」🖼️` };
}

/** Removing the picture being worn puts the 3D cat back. */
export async function removePicture(host: ExtrasHost, picture: CustomAvatarImage, settings: Pick<AppSettings, 'petPicture'>): Promise<WardrobeAction> {
  try {
    await host.removeCustomAvatar(picture.id);
  } catch (error) {
    return { change: null, toast: failureText(error, '图片删除失败') };
  }
  if (settings.petPicture === picture.id) {
    return { change: { petPicture: '', petMode: 'cat3d' }, toast: `已删除图片「${picture.name}」，桌宠换回 3D 小猫 🐱` };
  }
  return { change: null, toast: `已删除图片「${picture.name}」` };
}

export function appExtrasHost(): ExtrasHost {
  return {
    openFileDialog,
    saveFileDialog,
    writeTextFile,
    importCustomPack: api.importCustomPack,
    removeCustomPack: api.removeCustomPack,
    getPackTemplateJson: api.getPackTemplateJson,
    importCustomAvatarImage: api.importCustomAvatarImage,
    removeCustomAvatar: api.removeCustomAvatar,
  };
}
