import { describe, expect, it } from 'vitest';
import {
  answerParts, fileBlock, fileBlocks, isSeparatorRow, markdownTableToCsv, markdownToPlain, markdownToWordHtml, safeFileName, tableCells, withoutFileBlocks,
} from './answerText';

describe('file blocks', () => {
  it.each([
    ['周报.docx', '周报.doc', 'word'],
    ['方案.doc', '方案.doc', 'word'],
    ['数据.CSV', '数据.CSV', 'csv'],
    ['统计.xlsx', '统计.csv', 'csv'],
    ['说明.md', '说明.md', 'text'],
    ['', '文档.doc', 'word'],
    ['../../etc/passwd', 'passwd', 'text'],
    ['C:\\Users\\x\\报告.docx', '报告.doc', 'word'],
    ['a<b>:"c"|?*.doc', 'a_b___c____.doc', 'word'],
    ['...', '文档.doc', 'word'],
    ['.bashrc', 'bashrc', 'text'],
  ])('%j → %j (%s)', (raw, name, kind) => {
    expect(fileBlock(raw, 'x')).toEqual({ name, kind, content: 'x' });
  });

  it('shortens an overlong name but keeps its extension', () => {
    const name = safeFileName(`${'长'.repeat(200)}.doc`, 'f');
    expect(name).toBe(`${'长'.repeat(80)}.doc`);
  });

  it('cuts blocks out of the answer, closed or still streaming', () => {
    const answer = '亮点如下：\n:::file[周报.docx]\n# 周报\n内容\n:::\n还有一份：\n:::file[表.csv]\na,b\n1,2';
    expect(fileBlocks(answer)).toEqual([
      { name: '周报.doc', kind: 'word', content: '# 周报\n内容' },
      { name: '表.csv', kind: 'csv', content: 'a,b\n1,2' },
    ]);
    expect(withoutFileBlocks(answer)).toBe('亮点如下：\n\n还有一份：');
  });

  it('splits an answer into text, code and file parts in order', () => {
    const parts = answerParts('前言\n```ts\nconst a = 1;\n```\n中间\n:::file[a.txt]\n正文\n:::\n结尾');
    expect(parts.map((p) => p.type)).toEqual(['text', 'code', 'text', 'file', 'text']);
    expect(parts[1]).toEqual({ type: 'code', lang: 'ts', code: 'const a = 1;' });
  });
});

describe('markdown tables', () => {
  it.each([
    ['| a | b |', ['a', 'b'], false],
    ['  |名称|  备注 |  ', ['名称', '备注'], false],
    ['| 单列 |', ['单列'], false],
    ['||', [''], true],
    ['|:---|---:|', [':---', '---:'], true],
    ['| :-: | - |', [':-:', '-'], true],
    ['|', null, false],
    ['a | b', null, false],
    ['| a | b', null, false],
    ['', null, false],
  ])('table line %j', (line, cells, separator) => {
    expect(tableCells(line)).toEqual(cells);
    if (cells) expect(isSeparatorRow(cells)).toBe(separator);
  });

  it('become CSV with a BOM, separator dropped, quotes doubled', () => {
    const csv = markdownTableToCsv('说明\n| 名称 | 备注 |\n|:---|---:|\n| 苹果 | 说 "甜" |\n| 梨, 青 | |\n结尾');
    expect(csv).toBe('\uFEFF"名称","备注"\r\n"苹果","说 ""甜"""\r\n"梨, 青",""');
  });
  it('need two rows besides the separator', () => {
    expect(markdownTableToCsv('| a | b |\n| --- | --- |')).toBeNull();
    expect(markdownTableToCsv('no table')).toBeNull();
  });
});

describe('Word export', () => {
  const html = markdownToWordHtml('# 标题 <x>\n## 小节\n- **重点** 与 `code`\n\n| 甲 | 乙 |\n|---|---|\n| 1 | <b> |\n---\n正文 & 结尾', '报告<1>');
  it('is an Office HTML document with the title escaped', () => {
    expect(html).toContain('xmlns:w="urn:schemas-microsoft-com:office:word"');
    expect(html).toContain('<title>报告&lt;1&gt;</title>');
    expect(html).toContain('margin: 2.2cm');
  });
  it('escapes text before marking bold and code, and builds a table with a header row', () => {
    expect(html).toContain('text-align:center;">标题 &lt;x&gt;</p>');
    expect(html).toContain('• <b>重点</b> 与 <span style="font-family:Consolas');
    expect(html).toMatch(/<tr><th[^>]*>甲<\/th><th[^>]*>乙<\/th><\/tr><tr><td[^>]*>1<\/td><td[^>]*>&lt;b&gt;<\/td><\/tr><\/table>/);
    expect(html).toContain('<hr/>');
    expect(html).toContain('<p>正文 &amp; 结尾</p>');
    expect(html).not.toContain('<x>');
  });
});

describe('plain text of an answer', () => {
  it.each([
    ['a heading and bold', '## 结论\n这是**流式**回答', '结论\n这是流式回答'],
    ['bullets, italics and code', '- 第一点 *重要*\n* 第二点 `npm ci`\n1. 编号保留', '第一点 重要\n第二点 npm ci\n1. 编号保留'],
    ['a link, a picture, a quote and a rule', '> 引用 [文档](https://a.example/x)\n---\n![图](p.png) ~~旧~~', '引用 文档\n\n图 旧'],
    ['a table', '| 名称 | 数量 |\n|---|---:|\n| 猫 | 2 |', '名称 数量\n\n猫 2'],
    ['fenced code', '```js\nconst a = 1;\n```', '\nconst a = 1;\n'],
    ['marks that are not emphasis', 'a * b * c, snake_case_name, 2**10', 'a * b * c, snake_case_name, 2**10'],
  ])('%s', (_name, markdown, plain) => {
    expect(markdownToPlain(markdown)).toBe(plain);
  });
});
