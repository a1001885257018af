import { readImageDataUrl } from '../../services/imageDataUrl';
import { isAvatarDataUrl } from '../appAvatar';
import { AVATAR_SIDE } from './settingsRules';

export const AVATAR_FAILED = '头像读取失败，请换张图片重试';

/**
 * The chosen file as the avatar to store: a picture the engine can decode,
 * at most 256 px on its longer side, as a bounded image data URL. Anything
 * else rejects with the text to show.
 */
export async function readAvatar(file: Blob): Promise<string> {
  let url: string;
  try {
    url = await readImageDataUrl(file, AVATAR_SIDE, { requireImage: true });
  } catch {
    throw new Error(AVATAR_FAILED);
  }
  // A picture read as is keeps the file's own type; only an image type is kept.
  if (!isAvatarDataUrl(url)) throw new Error(AVATAR_FAILED);
  return url;
}
