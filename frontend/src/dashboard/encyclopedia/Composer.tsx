import { FileText, ImagePlus, Paperclip, Send, Square, X } from 'lucide-react';
import { useLayoutEffect, useRef, type ChangeEvent, type ClipboardEvent, type RefObject } from 'react';
import { DOCUMENT_ACCEPT } from './documents';
import type { ComposerState } from './useComposer';

export interface ComposerProps {
  composer: ComposerState;
  busy: boolean;
  onSend: () => void;
  onStop: () => void;
  /** The two pickers, also opened by the empty chat's starter cards. */
  imageInput: RefObject<HTMLInputElement | null>;
  docInput: RefObject<HTMLInputElement | null>;
}

/** Pending attachments, the picker buttons, the growing text box and send or stop. */
export function Composer({ composer, busy, onSend, onStop, imageInput, docInput }: ComposerProps) {
  const { text, setText, images, docs, addFiles, removeImage, removeDoc } = composer;
  const box = useRef<HTMLTextAreaElement>(null);

  // Grows with its text up to 112 px.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(112, el.scrollHeight)}px`;
  }, [text]);

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = [...e.clipboardData.items].filter((i) => i.kind === 'file').map((i) => i.getAsFile()).filter((f): f is File => !!f);
    if (!files.length) return;
    e.preventDefault();
    void addFiles(files);
  };
  const picked = (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    e.target.value = '';
    void addFiles(files);
  };
  const canSend = !!(text.trim() || images.length || docs.length);

  return (
    <div className="enc-composer">
      {(docs.length > 0 || images.length > 0) && (
        <div className="enc-pending">
          {docs.map((d, i) => (
            <span key={`${d.name}-${i}`} className="enc-doc-chip pending" data-testid="pending-doc">
              <FileText size={12} />
              <span className="enc-doc-name">{d.name}</span>
              <span className="enc-muted">{d.charCount}字</span>
              <button type="button" aria-label="移除" onClick={() => removeDoc(i)}>
                <X size={11} />
              </button>
            </span>
          ))}
          {images.map((src, i) => (
            <span key={i} className="enc-pending-img" data-testid="pending-image">
              <img src={src} alt="" />
              <button type="button" aria-label="移除" onClick={() => removeImage(i)}>
                <X size={11} />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="enc-input-row">
        <button type="button" className="icon-btn" title="上传图片" aria-label="上传图片" onClick={() => imageInput.current?.click()}>
          <ImagePlus size={17} />
        </button>
        <button
          type="button"
          className="icon-btn"
          title="上传文档（Word .docx / Excel .xlsx / CSV / TXT / 代码）"
          aria-label="上传文档"
          onClick={() => docInput.current?.click()}
        >
          <Paperclip size={17} />
        </button>
        <textarea
          ref={box}
          className="enc-box"
          rows={1}
          value={text}
          placeholder="发消息，或粘贴/拖入图片与文档..."
          onChange={(e) => setText(e.target.value)}
          onPaste={onPaste}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              onSend();
            }
          }}
        />
        {busy ? (
          <button type="button" className="enc-send stop" title="停止生成" aria-label="停止生成" onClick={onStop}>
            <Square size={14} fill="currentColor" />
          </button>
        ) : (
          <button type="button" className="enc-send" title="发送" aria-label="发送" disabled={!canSend} onClick={onSend}>
            <Send size={15} />
          </button>
        )}
      </div>
      <input ref={imageInput} type="file" accept="image/*" multiple hidden data-testid="image-input" onChange={picked} />
      <input ref={docInput} type="file" accept={DOCUMENT_ACCEPT} multiple hidden data-testid="doc-input" onChange={picked} />
    </div>
  );
}
