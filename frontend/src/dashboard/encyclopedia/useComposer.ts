/**
 * The composer's text, pending pictures and documents: attachments from the
 * pickers, paste and drop, with their limits, and the clipboard panel's
 * hand-over.
 */
import { useCallback, useEffect, useState } from 'react';
import { readImageDataUrl } from '../../services/imageDataUrl';
import type { IncomingDraft } from '../Dashboard';
import { extractDocument } from './documents';
import type { ChatDoc } from './types';
import { useDraft } from '../resume';

const MAX_IMAGES = 4;
const MAX_DOCS = 3;
/** Pictures larger than this are not read at all. */
const MAX_IMAGE_BYTES = 30 * 1024 * 1024;

export interface ComposerOptions {
  incomingDraft: IncomingDraft | null;
  onConsumeDraft: () => void;
  onToast: (text: string) => void;
}

/** Reads the first `room` files one by one; files beyond the room (or none fitting) toast `limit`. */
async function attach(files: File[], room: number, limit: string, onToast: (text: string) => void, read: (file: File) => Promise<void>) {
  if (!files.length) return;
  if (room <= 0) {
    onToast(limit);
    return;
  }
  for (const file of files.slice(0, room)) await read(file);
  if (files.length > room) onToast(limit);
}

export function useComposer({ incomingDraft, onConsumeDraft, onToast }: ComposerOptions) {
  const [text, setText] = useDraft('chat-composer');
  const [images, setImages] = useState<string[]>([]);
  const [docs, setDocs] = useState<ChatDoc[]>([]);

  /** Pictures (by MIME type) join the images; every other file is read as a document. */
  const addFiles = useCallback(
    async (files: File[]) => {
      const pictures = files.filter((f) => f.type.startsWith('image/'));
      const documents = files.filter((f) => !f.type.startsWith('image/'));
      await attach(pictures, MAX_IMAGES - images.length, '单条最多上传 4 张图片', onToast, async (file) => {
        try {
          if (file.size > MAX_IMAGE_BYTES) throw new Error('too large');
          const url = await readImageDataUrl(file, 1280);
          setImages((list) => (list.length < MAX_IMAGES ? [...list, url] : list));
        } catch {
          onToast('图片读取失败');
        }
      });
      await attach(documents, MAX_DOCS - docs.length, '单条最多附带 3 个文档', onToast, async (file) => {
        try {
          const doc = await extractDocument(file);
          setDocs((list) => (list.length < MAX_DOCS ? [...list, doc] : list));
        } catch (e) {
          onToast(e instanceof Error && e.message ? e.message : `无法解析 ${file.name}`);
        }
      });
    },
    [images.length, docs.length, onToast],
  );

  const clear = useCallback(() => {
    setText('');
    setImages([]);
    setDocs([]);
  }, []);

  // The clipboard panel's hand-over: its text replaces the box, its picture joins the first three.
  useEffect(() => {
    if (!incomingDraft) return;
    const draftText = typeof incomingDraft.text === 'string' ? incomingDraft.text : '';
    const draftImage = typeof incomingDraft.image === 'string' ? incomingDraft.image : '';
    if (draftText) setText(draftText);
    if (draftImage) setImages((list) => (list.includes(draftImage) ? list : [...list.slice(0, MAX_IMAGES - 1), draftImage]));
    onConsumeDraft();
  }, [incomingDraft?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  return {
    text,
    setText,
    images,
    docs,
    addFiles,
    clear,
    removeImage: (i: number) => setImages((l) => l.filter((_, j) => j !== i)),
    removeDoc: (i: number) => setDocs((l) => l.filter((_, j) => j !== i)),
  };
}

export type ComposerState = ReturnType<typeof useComposer>;
