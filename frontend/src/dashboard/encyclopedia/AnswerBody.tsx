/**
 * An answer drawn from its light Markdown as React elements (never as HTML):
 * headings, bullets, paragraphs, **bold**, `code`, fenced code and file cards.
 * Images in the text are not loaded; they stay text.
 */
import { FileSpreadsheet, FileText } from 'lucide-react';
import type { ReactNode } from 'react';
import { answerParts, isSeparatorRow, tableCells, type FileBlock } from './answerText';

function inline(text: string, key: string): ReactNode[] {
  const out: ReactNode[] = [];
  const re = /\*\*(.+?)\*\*|`([^`]+?)`/g;
  let at = 0;
  let i = 0;
  for (const m of text.matchAll(re)) {
    if (m.index! > at) out.push(text.slice(at, m.index));
    out.push(m[1] !== undefined ? <strong key={`${key}-${i++}`}>{m[1]}</strong> : <code key={`${key}-${i++}`} className="enc-icode">{m[2]}</code>);
    at = m.index! + m[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

function TextBlock({ text, id }: { text: string; id: string }) {
  const out: ReactNode[] = [];
  let para: string[] = [];
  let rows: string[][] = [];
  const flushTable = () => {
    if (!rows.length) return;
    const [head, ...body] = rows;
    rows = [];
    const k = `${id}-t${out.length}`;
    out.push(
      <div key={k} className="enc-table-wrap">
        <table className="enc-table">
          <thead>
            <tr>
              {head.map((c, i) => (
                <th key={i}>{inline(c, `${k}-h${i}`)}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {body.map((r, j) => (
              <tr key={j}>
                {r.map((c, i) => (
                  <td key={i}>{inline(c, `${k}-${j}-${i}`)}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>,
    );
  };
  const flush = () => {
    flushTable();
    if (!para.length) return;
    const lines = para;
    para = [];
    out.push(
      <p key={`${id}-p${out.length}`} className="enc-p">
        {lines.map((l, i) => (
          <span key={i}>
            {i > 0 && <br />}
            {inline(l, `${id}-${out.length}-${i}`)}
          </span>
        ))}
      </p>,
    );
  };
  text.split('\n').forEach((raw, i) => {
    const line = raw.replace(/\s+$/, '');
    const k = `${id}-${i}`;
    const cells = tableCells(line);
    if (cells) {
      if (para.length) flush();
      if (!isSeparatorRow(cells)) rows.push(cells);
      return;
    }
    flushTable();
    const heading = /^(#{1,3}) (.*)$/.exec(line);
    if (heading) {
      flush();
      out.push(
        <div key={k} className={`enc-h enc-h${heading[1].length}`}>
          {inline(heading[2], k)}
        </div>,
      );
    } else if (/^\s*[-•] /.test(line)) {
      flush();
      out.push(
        <div key={k} className="enc-li">
          <span className="enc-dot" />
          <span>{inline(line.replace(/^\s*[-•] /, ''), k)}</span>
        </div>,
      );
    } else if (!line.trim()) {
      flush();
      out.push(<div key={k} className="enc-gap" />);
    } else {
      para.push(line);
    }
  });
  flush();
  return <>{out}</>;
}

export function FileCard({ file, onSave }: { file: FileBlock; onSave: (file: FileBlock) => void }) {
  const table = file.kind === 'csv';
  return (
    <div className="enc-file" data-testid="file-card">
      <div className={`enc-file-icon ${table ? 'table' : 'doc'}`}>{table ? <FileSpreadsheet size={20} /> : <FileText size={20} />}</div>
      <div className="enc-file-meta">
        <div className="enc-file-name">{file.name}</div>
        <div className="enc-file-sub">{file.content.length.toLocaleString('en-US')} 字 · Word / WPS 直接可编辑</div>
      </div>
      <button type="button" className="enc-file-save" onClick={() => onSave(file)}>
        保存文件
      </button>
    </div>
  );
}

export function AnswerBody({ text, onSaveFile }: { text: string; onSaveFile: (file: FileBlock) => void }) {
  return (
    <div className="enc-answer selectable">
      {answerParts(text).map((part, i) => {
        if (part.type === 'file') return <FileCard key={i} file={part.file} onSave={onSaveFile} />;
        if (part.type === 'code')
          return (
            <div key={i} className="enc-code">
              {part.lang && <div className="enc-code-lang">{part.lang}</div>}
              <pre>
                <code>{part.code}</code>
              </pre>
            </div>
          );
        return <TextBlock key={i} id={`t${i}`} text={part.text} />;
      })}
    </div>
  );
}
