/** Saving an answer's documents: the shell's save dialog inside the app, a download outside. */
import { isInsideApp, saveFileDialog, writeTextFile } from '../../services/bridge';
import { fileBlocks, markdownTableToCsv, markdownToWordHtml, withoutFileBlocks, type FileBlock } from './answerText';

/** Writes `contents` under a name the user confirms; false when the dialog was cancelled. */
export async function saveTextAs(name: string, contents: string, filterName: string, extension: string): Promise<boolean> {
  if (!isInsideApp()) {
    const url = URL.createObjectURL(new Blob([contents], { type: 'text/plain;charset=utf-8' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
    return true;
  }
  const path = await saveFileDialog({ title: '保存文档', defaultName: name, filterName, filterExtension: extension });
  if (!path) return false;
  await writeTextFile(path, contents);
  return true;
}

const withBom = (text: string) => (text.startsWith('\uFEFF') ? text : `\uFEFF${text}`);
const titleOf = (name: string) => name.replace(/\.doc$/i, '');

/** Saves a file card; resolves with the toast to show, or null when cancelled. */
export async function saveFileBlock(file: FileBlock): Promise<string | null> {
  if (file.kind === 'csv') {
    // A table written as Markdown becomes CSV; comma-separated text is kept.
    const csv = markdownTableToCsv(file.content) ?? withBom(file.content);
    return (await saveTextAs(file.name, csv, 'Excel 表格', 'csv')) ? `已保存表格：${file.name} 📊` : null;
  }
  if (file.kind === 'word') {
    const html = markdownToWordHtml(file.content, titleOf(file.name));
    return (await saveTextAs(file.name, html, 'Word 文档', 'doc')) ? `已保存 Word 文档：${file.name} 📄` : null;
  }
  const ext = file.name.toLowerCase().endsWith('.md') ? 'md' : 'txt';
  return (await saveTextAs(file.name, file.content, '文本文档', ext)) ? `已保存文档：${file.name} 📄` : null;
}

const utcDate = () => new Date().toISOString().slice(0, 10);

/** "存为 Word": the first file block, else the answer without file blocks. */
export async function saveAnswerAsWord(answer: string, roleName: string): Promise<boolean> {
  const first = fileBlocks(answer)[0];
  const name = first && first.kind === 'word' ? first.name : `${roleName}-${utcDate()}.doc`.replace(/[<>:"/\\|?*]/g, '_');
  const content = first ? first.content : withoutFileBlocks(answer);
  return saveTextAs(name, markdownToWordHtml(content, titleOf(name)), 'Word 文档', 'doc');
}

/** "存为表格": the answer's Markdown table as CSV. */
export async function saveAnswerTable(answer: string): Promise<boolean> {
  const csv = markdownTableToCsv(answer);
  if (!csv) return false;
  return saveTextAs(`表格导出-${utcDate()}.csv`, csv, 'Excel 表格', 'csv');
}
