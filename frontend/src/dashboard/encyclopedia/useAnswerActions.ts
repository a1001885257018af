/**
 * What can be done with a finished answer: copy it, save its file cards, save
 * it as a Word document or its table as CSV. The callbacks keep their identity
 * so that memoised message rows are not redrawn by every render of the panel.
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { FileBlock } from './answerText';
import { saveAnswerAsWord, saveAnswerTable, saveFileBlock } from './saveDocument';
import type { ChatMessage } from './types';

const COPIED_MS = 1500;

export interface AnswerActions {
  copy(m: ChatMessage): void;
  saveFile(file: FileBlock): void;
  exportWord(m: ChatMessage): void;
  exportTable(m: ChatMessage): void;
}

export function useAnswerActions(roleName: string, onToast: (text: string) => void): [string | null, AnswerActions] {
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const latest = useRef({ roleName, onToast });
  useEffect(() => {
    latest.current = { roleName, onToast };
  });

  /** Runs a save; its toast (none when the dialog was cancelled) or "保存文档失败". */
  const saving = useCallback((task: () => Promise<string | null>) => {
    task().then(
      (toast) => toast && latest.current.onToast(toast),
      () => latest.current.onToast('保存文档失败'),
    );
  }, []);

  const actions = useMemo<AnswerActions>(
    () => ({
      copy(m) {
        // Without a clipboard (an insecure page) the call itself throws: a failure like any other.
        Promise.resolve()
          .then(() => navigator.clipboard.writeText(m.content))
          .then(
          () => {
            setCopiedId(m.id);
            setTimeout(() => setCopiedId((id) => (id === m.id ? null : id)), COPIED_MS);
          },
          () => latest.current.onToast('复制失败'),
        );
      },
      saveFile: (file) => saving(() => saveFileBlock(file)),
      exportWord: (m) =>
        saving(async () => ((await saveAnswerAsWord(m.content, latest.current.roleName)) ? '已导出为 Word 文档 📄' : null)),
      exportTable: (m) => saving(async () => ((await saveAnswerTable(m.content)) ? '已导出为 Excel 表格 📊' : null)),
    }),
    [saving],
  );
  return [copiedId, actions];
}
