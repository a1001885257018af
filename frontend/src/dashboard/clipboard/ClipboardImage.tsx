/**
 * How a stored clipboard picture reaches the page. Everything that depends on
 * how the back end delivers image data stays in this module.
 */
import type { ClipboardItem } from '../../services/types';

/** The picture's source for an image item that carries one, else null. */
export function clipboardImageSource(item: ClipboardItem): string | null {
  return item.category === 'image' && item.imageData ? item.imageData : null;
}

export interface ClipboardImageProps {
  item: ClipboardItem;
  alt: string;
  className?: string;
}

/** The item's picture (nothing when it has none). */
export function ClipboardImage({ item, alt, className }: ClipboardImageProps) {
  const src = clipboardImageSource(item);
  if (!src) return null;
  return <img className={className} src={src} alt={alt} draggable={false} />;
}
