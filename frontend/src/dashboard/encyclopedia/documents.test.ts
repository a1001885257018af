import { deflateSync, strToU8, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { DOCX_FAILED, docxText, extractDocument, inflateDeclared, MAX_ENTRY_BYTES, readZipEntries, XLSX_EMPTY, xlsxText } from './documents';

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';

function docx(body: string, level: 0 | 6 = 6): Uint8Array {
  return zipSync(
    {
      '[Content_Types].xml': strToU8('<Types/>'),
      'word/document.xml': strToU8(`<?xml version="1.0"?><w:document ${W}><w:body>${body}</w:body></w:document>`),
    },
    { level },
  );
}

function xlsx(sheets: Record<string, string>, shared?: string): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  for (const [name, rows] of Object.entries(sheets)) files[`xl/worksheets/${name}`] = strToU8(`<worksheet><sheetData>${rows}</sheetData></worksheet>`);
  if (shared !== undefined) files['xl/sharedStrings.xml'] = strToU8(`<sst>${shared}</sst>`);
  return zipSync(files);
}

const file = (bytes: Uint8Array | string, name: string) => new File([typeof bytes === 'string' ? bytes : bytes.slice()], name);

describe('docx text', () => {
  it.each([
    ['runs of a paragraph are joined, paragraphs by line breaks', '<w:p><w:r><w:t>第一</w:t></w:r><w:r><w:t xml:space="preserve">段 </w:t></w:r></w:p><w:p><w:r><w:t>第二段</w:t></w:r></w:p>', '第一段 \n第二段'],
    ['entities are decoded', '<w:p><w:r><w:t>a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; &#20013;</w:t></w:r></w:p>', 'a <b> & "c" \'d\' 中'],
    ['tabs are kept', '<w:p><w:r><w:t>名称</w:t><w:tab/><w:t>数量</w:t></w:r></w:p>', '名称\t数量'],
    ['blank paragraphs are dropped', '<w:p><w:r><w:t>一</w:t></w:r></w:p><w:p><w:pPr/></w:p><w:p><w:r><w:t> </w:t></w:r></w:p><w:p><w:r><w:t>二</w:t></w:r></w:p>', '一\n二'],
    ['w:tbl and w:tc tags are not mistaken for text runs', '<w:p><w:r><w:tc>x</w:tc><w:t>真</w:t></w:r></w:p>', '真'],
  ])('%s', (_name, body, expected) => {
    expect(docxText(docx(body))).toBe(expected);
    expect(docxText(docx(body, 0))).toBe(expected); // stored entries too
  });

  it('refuses an archive without word/document.xml, and bytes that are not a ZIP', () => {
    expect(() => docxText(zipSync({ 'other.xml': strToU8('<x/>') }))).toThrow(DOCX_FAILED);
    expect(() => docxText(strToU8('not a zip at all'))).toThrow(DOCX_FAILED);
  });

  /** The archive with its one entry's declared (central directory) size replaced. */
  function declaring(size: number, bytes: Uint8Array): Uint8Array {
    const out = bytes.slice();
    const view = new DataView(out.buffer);
    for (let at = out.length - 22; at >= 0; at--) {
      if (view.getUint32(at, true) === 0x02014b50) {
        view.setUint32(at + 24, size, true);
        return out;
      }
    }
    throw new Error('no central directory entry');
  }

  it('reads an entry only when it inflates to the size it declares, and nothing over the cap', () => {
    const zeros = zipSync({ 'word/document.xml': new Uint8Array(1 << 20) }, { level: 6 });
    const entry = (bytes: Uint8Array) => readZipEntries(bytes, (names) => names).get('word/document.xml');
    expect(entry(zeros)).toHaveLength(1 << 20);
    // A header that understates the size: inflating stops there and the entry is left out.
    expect(entry(declaring(10, zeros))).toBeUndefined();
    expect(entry(declaring((1 << 20) + 1, zeros))).toBeUndefined();
    // One that declares more than the cap is not inflated at all.
    expect(entry(declaring(MAX_ENTRY_BYTES + 1, zeros))).toBeUndefined();
  });

  it('a document that inflates far past its declared size is refused, not decoded to the end', async () => {
    // 16 MB of zeros in about 16 KB, declared as 100 bytes.
    const bomb = declaring(100, zipSync({ 'word/document.xml': new Uint8Array(16 << 20) }, { level: 9 }));
    expect(() => docxText(bomb)).toThrow(DOCX_FAILED);
    await expect(extractDocument(file(bomb, '炸弹.docx'))).rejects.toThrow(DOCX_FAILED);
  }, 60_000); // compressing the 16 MB fixture takes seconds on a loaded machine

  it.each([
    ['its declared size', 4096, 4096],
    ['less than it holds', 4095, null],
    ['more than it holds', 4097, null],
  ])('raw deflate declared as %s', (_case, declared, length) => {
    const data = deflateSync(new Uint8Array(4096).fill(7));
    const out = inflateDeclared(data, declared);
    expect(out?.length ?? null).toBe(length);
    expect(inflateDeclared(data.subarray(0, data.length >> 1), 4096)).toBeNull(); // cut short
  });
});

describe('xlsx text', () => {
  it('reads shared strings, inline strings, values and self-closing cells of the first sheet', () => {
    const bytes = xlsx(
      {
        'sheet1.xml':
          '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>' +
          '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"/><c r="C2"><v>42</v></c></row>' +
          '<row r="3"><c r="A3"/><c r="B3"/></row>' +
          '<row r="4"><c r="A4" t="inlineStr"><is><t>内联 &amp; 文本</t></is></c><c r="B4" t="s"><v>99</v></c></row>',
        'sheet2.xml': '<row><c t="inlineStr"><is><t>第二张表</t></is></c></row>',
      },
      '<si><t>名称</t></si><si><r><t>数</t></r><r><t>量</t></r></si><si><t>苹果 &lt;红&gt;</t></si>',
    );
    expect(xlsxText(bytes)).toBe('名称 | 数量\n苹果 <红> |  | 42\n内联 & 文本 | 99');
  });

  it('takes the first sheet name in plain string order', () => {
    const bytes = xlsx({
      'sheet2.xml': '<row><c t="inlineStr"><is><t>二</t></is></c></row>',
      'sheet10.xml': '<row><c t="inlineStr"><is><t>十</t></is></c></row>',
    });
    expect(xlsxText(bytes)).toBe('十');
  });

  it('keeps the first 300 rows and fails on an empty sheet', () => {
    const rows = Array.from({ length: 310 }, (_, i) => `<row><c><v>${i}</v></c></row>`).join('');
    expect(xlsxText(xlsx({ 'sheet1.xml': rows })).split('\n')).toHaveLength(300);
    expect(() => xlsxText(xlsx({ 'sheet1.xml': '<row><c r="A1"/></row>' }))).toThrow(XLSX_EMPTY);
  });
});

describe('extractDocument', () => {
  it('cuts a long text at 28,000 characters and counts the whole', async () => {
    const doc = await extractDocument(file('字'.repeat(30_000), 'long.txt'));
    expect(doc.charCount).toBe(30_000);
    expect(doc.text).toBe(`${'字'.repeat(28_000)}\n\n（文档较长，已自动截取前 28,000 字）`);
  });

  const PDF = new Uint8Array([...strToU8('%PDF-1.7\n%'), 0xe2, 0xe3, 0xcf, 0xd3, ...strToU8('\n1 0 obj')]);
  it.each([
    ['empty.txt', '   \n ', '文件「empty.txt」内容为空'],
    ['broken.docx', 'PK nonsense', DOCX_FAILED],
    ['报告.pdf', PDF, '「报告.pdf」不是文本文件，无法读取（支持 Word、Excel 与纯文本文件）'],
    ['数据.bin', new Uint8Array([0x41, 0x00, 0x42]), '「数据.bin」不是文本文件，无法读取（支持 Word、Excel 与纯文本文件）'],
  ])('%s fails with its message', async (name, contents, message) => {
    await expect(extractDocument(file(contents, name))).rejects.toThrow(message);
  });

  // Files the picker does not list are read as text when they are text.
  it.each([
    ['Makefile', 'all:\n\tcc main.c', 'all:\n\tcc main.c'],
    ['notes.rst', '\uFEFF标题\n====', '标题\n===='],
    ['main.go', 'package main', 'package main'],
  ])('%s is read as text', async (name, contents, text) => {
    expect(await extractDocument(file(contents, name))).toEqual({ name, charCount: text.length, text });
  });

  it('refuses a file over the size cap before reading it', async () => {
    const huge = { name: 'huge.txt', size: 21 * 1024 * 1024, arrayBuffer: () => Promise.reject(new Error('read')) } as unknown as File;
    await expect(extractDocument(huge)).rejects.toThrow('文件「huge.txt」过大，请上传 20 MB 以内的文档');
  });

  it('reads a docx file end to end', async () => {
    const doc = await extractDocument(file(docx('<w:p><w:r><w:t>合同正文</w:t></w:r></w:p>'), '合同.docx'));
    expect(doc).toEqual({ name: '合同.docx', charCount: 4, text: '合同正文' });
  });
});
