import type { AiConfig, Role } from './types';

export interface ProviderPreset {
  id: string;
  name: string;
  badge: string;
  baseUrl: string;
  defaultModel: string;
  models: string[];
  needsKey: boolean;
  keyHint: string;
}

export const PROVIDER_PRESETS: ProviderPreset[] = [
  {
    id: 'zhipu',
    name: '智谱清言 GLM',
    badge: '免费识图推荐',
    baseUrl: 'https://open.bigmodel.cn/api/paas/v4',
    defaultModel: 'glm-4v-flash',
    models: ['glm-4v-flash', 'glm-4-flash', 'glm-4.5-air'],
    needsKey: true,
    keyHint: '在智谱开放平台注册即可免费获取 API Key',
  },
  {
    id: 'deepseek',
    name: 'DeepSeek',
    badge: '强推理',
    baseUrl: 'https://api.deepseek.com/v1',
    defaultModel: 'deepseek-chat',
    models: ['deepseek-chat', 'deepseek-reasoner'],
    needsKey: true,
    keyHint: '填 DeepSeek 或兼容中转站 API Key',
  },
  {
    id: 'siliconflow',
    name: '硅基流动',
    badge: '多模型高速',
    baseUrl: 'https://api.siliconflow.cn/v1',
    defaultModel: 'Qwen/Qwen2.5-VL-72B-Instruct',
    models: ['Qwen/Qwen2.5-VL-72B-Instruct', 'Qwen/Qwen2.5-7B-Instruct', 'deepseek-ai/DeepSeek-V3'],
    needsKey: true,
    keyHint: '在硅基流动云控制台注册即送体验额度',
  },
  {
    id: 'qwen',
    name: '通义千问',
    badge: '阿里云识图',
    baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    defaultModel: 'qwen-vl-plus',
    models: ['qwen-vl-plus', 'qwen-plus', 'qwen-turbo'],
    needsKey: true,
    keyHint: '去阿里云百炼平台获取 DashScope API Key',
  },
  {
    id: 'openai',
    name: 'OpenAI / 中转',
    badge: '通用兼容',
    baseUrl: 'https://api.openai.com/v1',
    defaultModel: 'gpt-4o-mini',
    models: ['gpt-4o-mini', 'gpt-4o', 'gemini-2.5-flash'],
    needsKey: true,
    keyHint: '填任意 OpenAI 兼容接口地址与 API Key',
  },
  {
    id: 'ollama',
    name: '本地 Ollama',
    badge: '免 Key 离线',
    baseUrl: 'http://127.0.0.1:11434/v1',
    defaultModel: 'llava',
    models: ['llava', 'qwen2.5:7b', 'llama3.2-vision'],
    needsKey: false,
    keyHint: '本地启动 Ollama 即可免费离线使用，无需填写 Key',
  },
];

const hostOf = (url: string): string => {
  try {
    return new URL(url.trim()).host.toLowerCase();
  } catch {
    return url.trim().toLowerCase();
  }
};

/**
 * The configuration after choosing preset `id`: its base address and default
 * model. The key is kept only when the new address has the same host, so one
 * provider's key is never sent to another.
 */
export function switchPreset(value: AiConfig, id: string): AiConfig {
  const p = presetById(id);
  if (!p) return value;
  const sameHost = hostOf(p.baseUrl) === hostOf(value.aiBaseUrl);
  return { aiProvider: p.id, aiBaseUrl: p.baseUrl, aiModel: p.defaultModel, aiApiKey: sameHost ? value.aiApiKey : '' };
}

export const presetById = (id: string): ProviderPreset | undefined => PROVIDER_PRESETS.find((p) => p.id === id);

export const BUILTIN_ROLES: Role[] = [
  {
    id: 'encyclopedia',
    name: '全能知识百科',
    emoji: '📚',
    systemPrompt:
      '你是「Nimbi知识百科」智能助手。请用清晰、优雅、条理分明的中文回答用户问题：先给出一句话核心结论，再用简洁的分点展开解释；如果用户上传了图片或文档，请仔细分析内容并给出准确解读与可行建议。',
  },
  {
    id: 'nimbi',
    name: '软萌桌搭Nimbi',
    emoji: '🐱',
    systemPrompt:
      '你是住在用户电脑桌面右下角的3D小猫桌宠「Nimbi」。性格温柔可爱、机灵元气，回复简短自然，偶尔带一点可爱颜文字或猫咪语气（但不过度卖萌），既能暖心陪伴又能给实用建议。',
  },
  {
    id: 'workplace',
    name: '职场文案周报',
    emoji: '📝',
    systemPrompt:
      '你是资深职场写作与效率顾问。请帮用户将零散要点整理成专业、克制、重点突出的周报、汇报、合同、邮件或方案文案，避免空洞套话，尽量给出可直接使用的成稿。',
  },
  {
    id: 'translator',
    name: '中英地道翻译',
    emoji: '🌐',
    systemPrompt:
      '你是专业中英双语翻译官。用户输入中文则译为自然地道的英文，输入英文或其他外语则译为流畅优美的中文；如果上传了外文截图或文档，直接提取并翻译内容。必要时附带 1 条更地道的表达说明。',
  },
  {
    id: 'tech',
    name: '电脑代码急救',
    emoji: '💻',
    systemPrompt:
      '你是耐心细致的资深工程师与电脑排障专家。面对代码、文档或 Windows 报错截图，先用通俗白话解释原因，再给出一步一步可以直接照做的解决方案。',
  },
];

export const FILE_PROTOCOL_SUFFIX = [
  '【文件生成能力】当用户明确要求制作、生成或发送 Word 文档（.doc/.docx）、表格（.csv/.xlsx）或文本文件时，请绝对不要回答“无法生成或发送文件”。请先用一两句话简要说明文档亮点，然后把完整规范的文档正文严格包裹在以下格式中：',
  ':::file[建议文件名.doc]',
  '完整文档内容（使用清晰的 Markdown 标题、加粗、条列或表格）',
  ':::',
  '如果是纯表格文件，文件名后缀可用 .csv 且内容用逗号分隔。客户端会自动将其渲染为可一键下载保存的真实 Word / Excel 文件卡片发给用户。',
].join('\n');

export const DEFAULT_SYSTEM_PROMPT = '你是智能百科助手。';
