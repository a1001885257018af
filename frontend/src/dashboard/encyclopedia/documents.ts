/**
 * Text of attached documents: Word .docx and Excel .xlsx (ZIP archives of XML,
 * inflated with fflate) and plain-text files. Sizes are capped at every step:
 * the file read, each inflated entry, the text kept.
 */
import { Inflate } from 'fflate';
import type { ChatDoc } from './types';

export const MAX_DOCUMENT_BYTES = 20 * 1024 * 1024;
/** An entry that would inflate to more than this is not read. */
export const MAX_ENTRY_BYTES = 32 * 1024 * 1024;
export const MAX_DOC_CHARS = 28_000;
const MAX_ROWS = 300;

export const DOCX_FAILED = '无法解析该 Word 文档（仅支持标准 .docx 格式）';
export const XLSX_EMPTY = '未在 Excel 表格中提取到内容';

/** The kinds the document picker offers; paste and drop take any file, reading the others as text. */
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

interface ZipEntry {
  name: string;
  method: number;
  /** The uncompressed size the central directory declares. */
  size: number;
  data: Uint8Array;
}

/**
 * The entries listed in the archive's central directory, with their stored
 * (still compressed) data. Entries whose headers or data run past the end are
 * left out; no end-of-central-directory record gives none.
 */
function zipDirectory(bytes: Uint8Array): ZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const end = bytes.length;
  let eocd = -1;
  for (let at = end - 22; at >= Math.max(0, end - 65_557); at--) {
    if (view.getUint32(at, true) === 0x06054b50) {
      eocd = at;
      break;
    }
  }
  if (eocd < 0) return [];
  const entries: ZipEntry[] = [];
  let at = view.getUint32(eocd + 16, true);
  for (let i = view.getUint16(eocd + 10, true); i > 0; i--) {
    if (at + 46 > end || view.getUint32(at, true) !== 0x02014b50) break;
    const nameLength = view.getUint16(at + 28, true);
    const next = at + 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (next > end) break;
    const compressed = view.getUint32(at + 20, true);
    const local = view.getUint32(at + 42, true);
    const name = utf8.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    if (local + 30 <= end) {
      const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (start + compressed <= end) {
        entries.push({ name, method: view.getUint16(at + 10, true), size: view.getUint32(at + 24, true), data: bytes.subarray(start, start + compressed) });
      }
    }
    at = next;
  }
  return entries;
}

/** Compressed bytes handed to the inflater at a time: at most about 1 MB of output each. */
const INFLATE_STEP = 1024;

/**
 * Raw deflate data inflated to exactly `size` bytes, or null when it is broken
 * or would produce more: inflating stops as soon as the output passes the
 * declared size, so an entry that understates it costs no more than it says.
 */
export function inflateDeclared(data: Uint8Array, size: number): Uint8Array | null {
  const out = new Uint8Array(size);
  let written = 0;
  let over = false;
  const inflater = new Inflate((chunk) => {
    if (written + chunk.length > size) over = true;
    else out.set(chunk, written);
    written += chunk.length;
  });
  try {
    let at = 0;
    do {
      const next = Math.min(data.length, at + INFLATE_STEP);
      inflater.push(data.subarray(at, next), next === data.length);
      at = next;
    } while (at < data.length && !over);
  } catch {
    return null;
  }
  return over || written !== size ? null : out;
}

/**
 * The wanted entries of a ZIP archive as text. `pick` sees every entry name and
 * says which to read; entries that declare more than the cap, use another
 * method or fail to inflate to their declared size are left out.
 */
export function readZipEntries(bytes: Uint8Array, pick: (names: string[]) => string[]): Map<string, string> {
  const entries = zipDirectory(bytes);
  const wanted = new Set(pick(entries.map((e) => e.name)));
  const out = new Map<string, string>();
  for (const entry of entries) {
    if (!wanted.has(entry.name) || out.has(entry.name) || entry.size > MAX_ENTRY_BYTES) continue;
    const data = entry.method === 0 ? entry.data : entry.method === 8 ? inflateDeclared(entry.data, entry.size) : null;
    if (data) out.set(entry.name, utf8.decode(data));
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

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

/** The bytes as UTF-8 text; a file that is not text (a PDF, a picture, an archive) fails with a message saying so. */
function plainText(name: string, bytes: Uint8Array): string {
  let text: string | null;
  try {
    text = strictUtf8.decode(bytes);
  } catch {
    text = null;
  }
  // NUL characters do not occur in text files; they mark binary data that happens to decode.
  if (text === null || text.includes('\u0000')) throw new Error(`「${name}」不是文本文件，无法读取（支持 Word、Excel 与纯文本文件）`);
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
    else text = plainText(name, await readBytes(file));
  } catch (e) {
    throw new Error(e instanceof Error && e.message ? e.message : `无法解析 ${name}`);
  }
  text = text.trim();
  if (!text) throw new Error(`文件「${name}」内容为空`);
  const charCount = text.length;
  if (charCount > MAX_DOC_CHARS) text = `${text.slice(0, MAX_DOC_CHARS)}\n\n（文档较长，已自动截取前 28,000 字）`;
  return { name, charCount, text };
}
