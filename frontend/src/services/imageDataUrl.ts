// Reads a picture chosen by the user as a data URL, shrunk for sending or storing.

/** Files under this size whose picture fits the box are kept byte for byte. */
const KEEP_AS_READ_BYTES = 420_000;
const JPEG_QUALITY = 0.85;
const READ_FAILED = '读取图片失败';

export interface ReadImageOptions {
  /** Reject a file whose picture cannot be decoded instead of returning it as read. */
  requireImage?: boolean;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    try {
      const reader = new FileReader();
      reader.onload = () =>
        typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error(READ_FAILED));
      reader.onerror = () => reject(new Error(READ_FAILED));
      reader.onabort = () => reject(new Error(READ_FAILED));
      reader.readAsDataURL(file);
    } catch {
      reject(new Error(READ_FAILED));
    }
  });
}

/** The decoded picture, or null when the data is not a picture the engine can show. */
function decode(dataUrl: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0 && img.naturalHeight > 0 ? img : null);
    img.onerror = () => resolve(null);
    img.src = dataUrl;
  });
}

/**
 * The file as a data URL. A picture that fits in `maxSide` × `maxSide` and is
 * under 420,000 bytes comes back unchanged; anything else is scaled down so its
 * longer side is `maxSide` (never up) and re-encoded as JPEG at quality 0.85,
 * with transparent areas painted white. A file that cannot be read rejects with
 * "读取图片失败"; so does one that is not a picture when `requireImage` is set
 * (otherwise it is returned as read).
 */
export async function readImageDataUrl(
  file: Blob,
  maxSide = 1280,
  options: ReadImageOptions = {},
): Promise<string> {
  const dataUrl = await readAsDataUrl(file);
  const img = await decode(dataUrl);
  if (!img) {
    if (options.requireImage) throw new Error(READ_FAILED);
    return dataUrl;
  }
  const width = img.naturalWidth;
  const height = img.naturalHeight;
  if (width <= maxSide && height <= maxSide && file.size < KEEP_AS_READ_BYTES) return dataUrl;

  const scale = Math.min(1, maxSide / Math.max(width, height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const ctx = canvas.getContext('2d');
  if (!ctx) return dataUrl;
  // JPEG has no alpha: without a backdrop transparent pixels would turn black.
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
}
