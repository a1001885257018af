/**
 * Text of attached documents: Word .docx and Excel .xlsx (ZIP archives of XML,
 * unpacked with fflate) and plain-text files. Sizes are capped at every step:
 * the file read, each inflated entry, the text kept.
 */
import { unzipSync } from 'fflate';
import type { ChatDoc } from './types';

export const MAX_DOCUMENT_BYTES = 20 * 1024 * 1024;
/** An entry that would inflate to more than this is not read. */
export const MAX_ENTRY_BYTES = 32 * 1024 * 1024;
export const MAX_DOC_CHARS = 28_000;
const MAX_ROWS = 300;

export const DOCX_FAILED = '无法解析该 Word 文档（仅支持标准 .docx 格式）';
export const XLSX_EMPTY = '未在 Excel 表格中提取到内容';

/** The kinds the document picker offers; paste and drop take the same. */
export const DOCUMENT_EXTENSIONS = ['docx', 'xlsx', 'csv', 'txt', 'md', 'json', 'html', 'js', 'ts', 'py', 'sql', 'log', 'xml', 'yaml', 'yml'];
export const DOCUMENT_ACCEPT = DOCUMENT_EXTENSIONS.map((e) => `.${e}`).join(',');

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? 'txt' : name.slice(dot + 1).toLowerCase();
}

/** Decodes the five XML entities and numeric character references. */
export function decodeXml(text: string): string {
  return text.replace(/&(lt|gt|amp|quot|apos|#\d+|#x[0-9a-fA-F]+);/g, (whole, name: string) => {
    switch (name) {
      case 'lt':
        return '<';
      case 'gt':
        return '>';
      case 'amp':
        return '&';
      case 'quot':
        return '"';
      case 'apos':
        return "'";
    }
    const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

const utf8 = new TextDecoder();

/**
 * The wanted entries of a ZIP archive as text. `pick` sees every entry name and
 * says which to read; entries that are too large, use another method or fail
 * to inflate are left out.
 */
export function readZipEntries(bytes: Uint8Array, pick: (names: string[]) => string[]): Map<string, string> {
  const names: string[] = [];
  try {
    // A listing pass: the filter sees every entry and inflates none.
    unzipSync(bytes, {
      filter: (f) => {
        names.push(f.name);
        return false;
      },
    });
  } catch {
    return new Map();
  }
  const out = new Map<string, string>();
  for (const name of pick(names)) {
    try {
      const files = unzipSync(bytes, {
        filter: (f) => f.name === name && (f.compression === 0 || f.compression === 8) && f.originalSize <= MAX_ENTRY_BYTES,
      });
      // The output buffer is sized from the declared size, so a lying entry cannot grow past it.
      if (files[name]) out.set(name, utf8.decode(files[name]));
    } catch {
      // skipped, like an entry of an unknown method
    }
  }
  return out;
}

const textRuns = (xml: string, tag: string): string[] =>
  [...xml.matchAll(new RegExp(`<${tag}(?:\\s[^>]*)?>([\\s\\S]*?)</${tag}>`, 'g'))].map((m) => decodeXml(m[1]));

export function docxText(bytes: Uint8Array): string {
  const xml = readZipEntries(bytes, (names) => names.filter((n) => n === 'word/document.xml')).get('word/document.xml');
  if (xml === undefined) throw new Error(DOCX_FAILED);
  return xml
    .split(/<\/w:p>/)
    .map((paragraph) => {
      // Tabs and breaks inside a paragraph become the run text they stand for.
      const marked = paragraph.replace(/<w:tab\/>/g, '<w:t>\t</w:t>').replace(/<w:br\/>/g, '<w:t>\n</w:t>');
      return textRuns(marked, 'w:t').join('');
    })
    .filter((p) => p.trim() !== '')
    .join('\n');
}

const SHEET = /^xl\/worksheets\/sheet\d+\.xml$/;

export function xlsxText(bytes: Uint8Array): string {
  let sheetName = '';
  const entries = readZipEntries(bytes, (names) => {
    // Plain string order, as the names stand (sheet10 before sheet2).
    sheetName = names.filter((n) => SHEET.test(n)).sort()[0] ?? '';
    return ['xl/sharedStrings.xml', sheetName].filter((n) => n && names.includes(n));
  });
  const shared = [...(entries.get('xl/sharedStrings.xml') ?? '').matchAll(/<si(?:\s[^>]*)?>([\s\S]*?)<\/si>/g)].map((m) =>
    textRuns(m[1], 't').join(''),
  );
  const sheet = entries.get(sheetName) ?? '';
  const rows: string[] = [];
  const rowMatches = [...sheet.matchAll(/<row(?:\s[^>]*)?>([\s\S]*?)<\/row>/g)].slice(0, MAX_ROWS);
  for (const row of rowMatches) {
    const cells: string[] = [];
    // A cell is self-closing (<c r="A1"/>) or has a body; the body never holds another <c.
    for (const cell of row[1].matchAll(/<c(\s[^>]*?)?(?:\/>|>([\s\S]*?)<\/c>)/g)) {
      const attrs = cell[1] ?? '';
      const body = cell[2] ?? '';
      const value = /<v(?:\s[^>]*)?>([\s\S]*?)<\/v>/.exec(body);
      if (value) {
        if (/\st="s"/.test(attrs)) {
          const index = Number(value[1]);
          cells.push(Number.isInteger(index) && index >= 0 && index < shared.length ? shared[index] : value[1]);
        } else {
          cells.push(decodeXml(value[1]));
        }
      } else {
        cells.push(textRuns(body, 't').join(''));
      }
    }
    if (cells.some((c) => c.trim() !== '')) rows.push(cells.join(' | '));
  }
  const text = rows.join('\n');
  if (!text.trim()) throw new Error(XLSX_EMPTY);
  return text;
}

function readBytes(file: Blob): Promise<Uint8Array> {
  return file.arrayBuffer().then((b) => new Uint8Array(b));
}

/** The document's name, its length and its text (cut to 28,000 characters with a notice). */
export async function extractDocument(file: File): Promise<ChatDoc> {
  const name = file.name;
  if (file.size > MAX_DOCUMENT_BYTES) throw new Error(`文件「${name}」过大，请上传 20 MB 以内的文档`);
  let text: string;
  try {
    const ext = extensionOf(name);
    if (ext === 'docx') text = docxText(await readBytes(file));
    else if (ext === 'xlsx') text = xlsxText(await readBytes(file));
    else text = utf8.decode(await readBytes(file));
  } catch (e) {
    throw new Error(e instanceof Error && e.message ? e.message : `无法解析 ${name}`);
  }
  text = text.trim();
  if (!text) throw new Error(`文件「${name}」内容为空`);
  const charCount = text.length;
  if (charCount > MAX_DOC_CHARS) text = `${text.slice(0, MAX_DOC_CHARS)}\n\n（文档较长，已自动截取前 28,000 字）`;
  return { name, charCount, text };
}

/** True for a file the document picker would offer. */
export function isDocumentFile(file: File): boolean {
  const dot = file.name.lastIndexOf('.');
  return dot > 0 && DOCUMENT_EXTENSIONS.includes(file.name.slice(dot + 1).toLowerCase());
}
