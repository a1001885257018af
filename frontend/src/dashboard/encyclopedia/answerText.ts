/** Reading an answer's text: file blocks, fenced code, tables, safe file names. */

export type FileKind = 'csv' | 'word' | 'text';

export interface FileBlock {
  /** The name shown and saved (".docx" becomes ".doc", ".xlsx" becomes ".csv"). */
  name: string;
  kind: FileKind;
  content: string;
}

export type AnswerPart = { type: 'text'; text: string } | { type: 'code'; lang: string; code: string } | { type: 'file'; file: FileBlock };

const RESERVED = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;

/**
 * A name that is safe as a file's base name: folders dropped, characters file
 * systems refuse replaced, no leading dots, at most 80 characters before the
 * extension. `fallback` when nothing is left.
 */
export function safeFileName(name: string, fallback: string): string {
  const base = name.split(/[/\\]/).pop() ?? '';
  let clean = base.replace(RESERVED, '_').replace(/\s+/g, ' ').trim().replace(/^[.\s]+/, '').replace(/[.\s]+$/, '');
  if (!clean || /^_*$/.test(clean.replace(/\.[^.]*$/, ''))) return fallback;
  if (clean.length > 90) {
    const dot = clean.lastIndexOf('.');
    const ext = dot > 0 && clean.length - dot <= 10 ? clean.slice(dot) : '';
    clean = clean.slice(0, 80) + ext;
  }
  return clean;
}

/** The card for a file block named `rawName`. */
export function fileBlock(rawName: string, content: string): FileBlock {
  let name = safeFileName(rawName.trim(), '文档.doc');
  const lower = name.toLowerCase();
  if (lower.endsWith('.docx')) name = name.slice(0, -1);
  else if (lower.endsWith('.xlsx')) name = `${name.slice(0, -5)}.csv`;
  const l = name.toLowerCase();
  const kind: FileKind = l.endsWith('.csv') ? 'csv' : l.endsWith('.doc') ? 'word' : 'text';
  return { name, kind, content };
}

// ":::file[name]" up to a line ":::" (or the end, while the answer still streams).
const FILE_BLOCK = /:::file\[([^\]\n]*)\][ \t]*\n?([\s\S]*?)(?:\n[ \t]*:::[ \t]*(?=\n|$)|$)/g;

export function fileBlocks(text: string): FileBlock[] {
  return [...text.matchAll(FILE_BLOCK)].map((m) => fileBlock(m[1], m[2].trim()));
}

/** Each file block as the mark "[文档]" (its content left out). */
export function fileBlocksMarked(text: string): string {
  return text.replace(FILE_BLOCK, '[文档]\n');
}

export function withoutFileBlocks(text: string): string {
  return text.replace(FILE_BLOCK, '').replace(/\n{3,}/g, '\n\n').trim();
}

/** The answer as text, code and file parts, in order. */
export function answerParts(text: string): AnswerPart[] {
  const parts: AnswerPart[] = [];
  const pushText = (t: string) => {
    // Fenced code: ```lang, the code, ``` (or the end while streaming).
    const fence = /```([\w+#.-]*)[ \t]*\n?([\s\S]*?)(?:```|$)/g;
    let at = 0;
    for (const m of t.matchAll(fence)) {
      if (m.index! > at) parts.push({ type: 'text', text: t.slice(at, m.index) });
      parts.push({ type: 'code', lang: m[1], code: m[2].replace(/\n$/, '') });
      at = m.index! + m[0].length;
    }
    if (at < t.length) parts.push({ type: 'text', text: t.slice(at) });
  };
  let at = 0;
  for (const m of text.matchAll(FILE_BLOCK)) {
    if (m.index! > at) pushText(text.slice(at, m.index));
    parts.push({ type: 'file', file: fileBlock(m[1], m[2].trim()) });
    at = m.index! + m[0].length;
  }
  if (at < text.length) pushText(text.slice(at));
  return parts.filter((p) => p.type !== 'text' || p.text.trim() !== '');
}

/**
 * The light Markdown of an answer as the plain text a reader sees: heading
 * and list marks, emphasis, code marks and fences, quote marks, rules and
 * table pipes dropped, a link or picture as its text. Lines are kept.
 */
export function markdownToPlain(text: string): string {
  return text
    .split('\n')
    .map((raw) => {
      const cells = tableCells(raw);
      if (cells) return isSeparatorRow(cells) ? '' : cells.join(' ');
      let line = raw;
      if (/^\s*```/.test(line) || /^\s*([-*_])(\s*\1){2,}\s*$/.test(line)) return '';
      line = line.replace(/^\s*>+\s?/, '').replace(/^\s*#{1,6}\s+/, '').replace(/^\s*[-*+•]\s+/, '');
      return line
        .replace(/!?\[([^\]\n]*)\]\([^)\n]*\)/g, '$1')
        .replace(/(\*\*|__)(?=\S)(.+?)(?<=\S)\1/g, '$2')
        .replace(/(^|[^\w*])\*(?=\S)([^*\n]+?)(?<=\S)\*(?!\w)/g, '$1$2')
        .replace(/~~(?=\S)(.+?)(?<=\S)~~/g, '$1')
        .replace(/`([^`\n]+)`/g, '$1');
    })
    .join('\n');
}

/** The trimmed cells of a Markdown table line ("| a | b |", white space around it allowed), or null for any other line. */
export function tableCells(line: string): string[] | null {
  const t = line.trim();
  return t.length > 1 && t.startsWith('|') && t.endsWith('|') ? t.slice(1, -1).split('|').map((c) => c.trim()) : null;
}

/** True for the cells of a header separator line ("|:---|---:|"), which holds no data. */
export const isSeparatorRow = (cells: readonly string[]): boolean => cells.every((c) => /^[\s:-]*$/.test(c));

/** The Markdown table of `text` as CSV with a byte-order mark, or null with fewer than two rows. */
export function markdownTableToCsv(text: string): string | null {
  const rows = text
    .split('\n')
    .map(tableCells)
    .filter((cells): cells is string[] => cells !== null && !isSeparatorRow(cells));
  if (rows.length < 2) return null;
  return `\uFEFF${rows.map((r) => r.map((c) => `"${c.replace(/"/g, '""')}"`).join(',')).join('\r\n')}`;
}

export const hasTable = (text: string): boolean => markdownTableToCsv(text) !== null;

const escapeHtml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');

const inlineHtml = (s: string) =>
  escapeHtml(s)
    .replace(/\*\*(.+?)\*\*/g, '<b>$1</b>')
    .replace(/`([^`]+?)`/g, '<span style="font-family:Consolas,monospace;background:#f4f4f6;padding:0 3px;">$1</span>');

/** Markdown as an Office HTML document that Word and WPS open (saved as .doc). */
export function markdownToWordHtml(markdown: string, title: string): string {
  const out: string[] = [];
  let table: string[][] = [];
  const flushTable = () => {
    if (!table.length) return;
    const cell = (c: string, head: boolean) =>
      head
        ? `<th style="border:1px solid #cbd5e1;background:#f8fafc;padding:6px 8px;font-weight:bold;">${inlineHtml(c)}</th>`
        : `<td style="border:1px solid #cbd5e1;padding:6px 8px;">${inlineHtml(c)}</td>`;
    out.push(
      `<table style="border-collapse:collapse;width:100%;font-size:10.5pt;margin:8pt 0;">${table
        .map((r, i) => `<tr>${r.map((c) => cell(c, i === 0)).join('')}</tr>`)
        .join('')}</table>`,
    );
    table = [];
  };
  for (const raw of markdown.split('\n')) {
    const line = raw.trim();
    const cells = tableCells(line);
    if (cells) {
      if (!isSeparatorRow(cells)) table.push(cells);
      continue;
    }
    flushTable();
    if (!line) continue;
    if (line === '---' || line === '***') out.push('<hr/>');
    else if (line.startsWith('### ')) out.push(`<p style="font-size:12pt;font-weight:bold;">${inlineHtml(line.slice(4))}</p>`);
    else if (line.startsWith('## ')) out.push(`<p style="font-size:14pt;font-weight:bold;">${inlineHtml(line.slice(3))}</p>`);
    else if (line.startsWith('# ')) out.push(`<p style="font-size:18pt;font-weight:bold;text-align:center;">${inlineHtml(line.slice(2))}</p>`);
    else if (/^[-*•] /.test(line)) out.push(`<p style="margin-left:18pt;text-indent:-12pt;">• ${inlineHtml(line.slice(2))}</p>`);
    else out.push(`<p>${inlineHtml(line)}</p>`);
  }
  flushTable();
  return [
    '<html xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:w="urn:schemas-microsoft-com:office:word" xmlns="http://www.w3.org/TR/REC-html40">',
    `<head><meta charset="utf-8"><title>${escapeHtml(title)}</title>`,
    '<style>@page { size: 21cm 29.7cm; margin: 2.2cm; } body { font-family: "Microsoft YaHei", "SimSun", sans-serif; font-size: 11pt; line-height: 1.8; color: #18181b; }</style>',
    '</head><body>',
    ...out,
    '</body></html>',
  ].join('\n');
}
