import { Bot, Check, Copy, FileDown, FileText, Table2 } from 'lucide-react';
import { memo } from 'react';
import { hasTable } from './answerText';
import { AnswerBody } from './AnswerBody';
import type { AnswerActions } from './useAnswerActions';
import type { ChatMessage } from './types';

export interface MessageRowProps {
  message: ChatMessage;
  /** The user's picture for the user's own messages. */
  avatar: string;
  /** This answer is being written (no actions yet; dots while empty). */
  writing: boolean;
  copied: boolean;
  actions: AnswerActions;
  onViewImage: (src: string) => void;
}

/**
 * One message of the chat. Memoised: while an answer streams only its own row
 * is drawn again, the others keep their parsed Markdown.
 */
export const MessageRow = memo(function MessageRow({ message: m, avatar, writing, copied, actions, onViewImage }: MessageRowProps) {
  const mine = m.role === 'user';
  const waiting = !mine && !m.content && writing;
  const finished = !mine && !writing;
  return (
    <div className={`enc-msg ${mine ? 'user' : 'bot'} ${m.isError ? 'error' : ''}`} data-testid={mine ? 'user-message' : 'answer'}>
      {mine ? (
        <img className="enc-avatar" src={avatar} alt="" />
      ) : (
        <span className="enc-bot">
          <Bot size={16} />
        </span>
      )}
      <div className="enc-msg-col">
        {(m.content || m.docs?.length || !m.images?.length || !mine) && (
          <div className="enc-bubble">
            {m.docs?.map((d) => (
              <span key={d.name} className="enc-doc-chip">
                <FileText size={12} /> {d.name}（{d.charCount.toLocaleString('en-US')} 字）
              </span>
            ))}
            {waiting ? (
              <span className="enc-thinking">
                <span className="enc-bounce" />
                <span className="enc-bounce" />
                <span className="enc-bounce" />
                思考中...
              </span>
            ) : mine || m.isError ? (
              m.content && <div className="enc-plain selectable">{m.content}</div>
            ) : (
              <AnswerBody text={m.content} onSaveFile={actions.saveFile} />
            )}
          </div>
        )}
        {m.images?.length ? (
          <div className="enc-thumbs">
            {m.images.map((src, i) => (
              <img key={i} src={src} alt="" className="enc-thumb" onClick={() => onViewImage(src)} />
            ))}
          </div>
        ) : null}
        <div className="enc-msg-foot">
          <span>{m.createdAt}</span>
          {finished && m.content && !m.isError && (
            <span className="enc-actions">
              <button type="button" onClick={() => actions.copy(m)}>
                {copied ? <Check size={12} /> : <Copy size={12} />} {copied ? '已复制' : '复制'}
              </button>
              <button type="button" onClick={() => actions.exportWord(m)}>
                <FileDown size={12} /> 存为 Word
              </button>
              {hasTable(m.content) && (
                <button type="button" onClick={() => actions.exportTable(m)}>
                  <Table2 size={12} /> 存为表格
                </button>
              )}
            </span>
          )}
        </div>
      </div>
    </div>
  );
});
