/**
 * How a stored clipboard picture reaches the page. Everything that depends on
 * how the back end delivers image data stays in this module: an image item
 * names its picture by an address of our own origin, which the shell serves
 * (once; the page's cache keeps it), so the panel's state stays small.
 */
import type { ClipboardItem } from '../../services/types';

/** The address of the picture of an image item that has one, else null. */
export function clipboardImageSource(item: ClipboardItem): string | null {
  return item.category === 'image' && item.imageData ? item.imageData : null;
}

/**
 * The picture as a data URL, for whoever needs the bytes themselves (the AI
 * chat sends attachments as data URLs). Null for an item without a picture;
 * rejects with a readable text when the picture cannot be read (e.g. deleted),
 * or with an AbortError after `signal`.
 */
export async function clipboardImageDataUrl(item: ClipboardItem, signal?: AbortSignal): Promise<string | null> {
  const src = clipboardImageSource(item);
  if (!src) return null;
  const response = await fetch(src, { signal });
  if (!response.ok) throw new Error('读取图片失败');
  const blob = await response.blob();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('读取图片失败'));
    reader.readAsDataURL(blob);
  });
}

export interface ClipboardImageProps {
  item: ClipboardItem;
  alt: string;
  className?: string;
}

/** The item's picture (nothing when it has none), loaded when it comes into view. */
export function ClipboardImage({ item, alt, className }: ClipboardImageProps) {
  const src = clipboardImageSource(item);
  if (!src) return null;
  return <img className={className} src={src} alt={alt} draggable={false} loading="lazy" decoding="async" />;
}
