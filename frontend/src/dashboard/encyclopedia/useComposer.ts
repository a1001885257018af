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

const MAX_IMAGES = 4;
const MAX_DOCS = 3;
/** Pictures larger than this are not read at all. */
const MAX_IMAGE_BYTES = 30 * 1024 * 1024;

export interface ComposerOptions {
  incomingDraft: IncomingDraft | null;
  onConsumeDraft: () => void;
  onToast: (text: string) => void;
}

export function useComposer({ incomingDraft, onConsumeDraft, onToast }: ComposerOptions) {
  const [text, setText] = useState('');
  const [images, setImages] = useState<string[]>([]);
  const [docs, setDocs] = useState<ChatDoc[]>([]);

  /** Pictures (by MIME type) join the images; every other file is read as a document. */
  const addFiles = useCallback(
    async (files: File[]) => {
      const pictures = files.filter((f) => f.type.startsWith('image/'));
      const documents = files.filter((f) => !f.type.startsWith('image/'));
      if (pictures.length) {
        const room = MAX_IMAGES - images.length;
        if (room <= 0) onToast('单条最多上传 4 张图片');
        else {
          for (const file of pictures.slice(0, room)) {
            try {
              if (file.size > MAX_IMAGE_BYTES) throw new Error('too large');
              const url = await readImageDataUrl(file, 1280);
              setImages((list) => (list.length < MAX_IMAGES ? [...list, url] : list));
            } catch {
              onToast('图片读取失败');
            }
          }
          if (pictures.length > room) onToast('单条最多上传 4 张图片');
        }
      }
      if (documents.length) {
        const room = MAX_DOCS - docs.length;
        if (room <= 0) onToast('单条最多附带 3 个文档');
        else {
          for (const file of documents.slice(0, room)) {
            try {
              const doc = await extractDocument(file);
              setDocs((list) => (list.length < MAX_DOCS ? [...list, doc] : list));
            } catch (e) {
              onToast(e instanceof Error && e.message ? e.message : `无法解析 ${file.name}`);
            }
          }
          if (documents.length > room) onToast('单条最多附带 3 个文档');
        }
      }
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
