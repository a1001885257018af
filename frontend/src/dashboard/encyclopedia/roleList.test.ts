import { describe, expect, it } from 'vitest';
import { chatPreview } from './RoleList';
import type { ChatMessage } from './types';

const last = (content: string, extra: Partial<ChatMessage> = {}): ChatMessage[] => [
  { id: 'u1', role: 'user', content: '你好', createdAt: '10:00' },
  { id: 'a1', role: 'assistant', content, createdAt: '10:01', ...extra },
];

describe('the role list preview', () => {
  it.each<[string, ChatMessage[] | undefined, string]>([
    ['an answer in Markdown reads as plain text', last('## 结论\n这是**流式**回答\n\n- 第一点'), '结论 这是流式回答 第一点'],
    ['a file block is marked, its content left out', last('见附件：\n:::file[周报.docx]\n# 周报\n本周完成\n:::\n请查收'), '见附件： [文档] 请查收'],
    ['a file block still streaming', last(':::file[表.csv]\na,b\n1,2'), '[文档]'],
    ['a picture only', last('', { images: ['data:image/png;base64,AA=='] }), '[图片]'],
    ['no chat yet', undefined, ''],
  ])('%s', (_name, chat, preview) => {
    expect(chatPreview(chat)).toBe(preview);
  });
});
