import { describe, expect, it } from 'vitest';
import { PROVIDER_PRESETS, switchPreset } from './presets';

describe('switching presets', () => {
  const zhipu = { aiProvider: 'zhipu', aiBaseUrl: 'https://open.bigmodel.cn/api/paas/v4', aiApiKey: 'sk-zhipu', aiModel: 'glm-4-flash' };
  it('clears the key for another host and keeps it for the same one', () => {
    expect(switchPreset(zhipu, 'deepseek')).toEqual({ aiProvider: 'deepseek', aiBaseUrl: 'https://api.deepseek.com/v1', aiApiKey: '', aiModel: 'deepseek-chat' });
    expect(switchPreset(zhipu, 'zhipu')).toEqual({ ...zhipu, aiModel: 'glm-4v-flash' });
    expect(switchPreset({ ...zhipu, aiBaseUrl: 'HTTPS://OPEN.BIGMODEL.CN/other' }, 'zhipu').aiApiKey).toBe('sk-zhipu');
  });
  it('keeps the order and paths of the presets', () => {
    expect(PROVIDER_PRESETS.map((p) => [p.id, new URL(p.baseUrl).pathname, p.defaultModel])).toEqual([
      ['zhipu', '/api/paas/v4', 'glm-4v-flash'],
      ['deepseek', '/v1', 'deepseek-chat'],
      ['siliconflow', '/v1', 'Qwen/Qwen2.5-VL-72B-Instruct'],
      ['qwen', '/compatible-mode/v1', 'qwen-vl-plus'],
      ['openai', '/v1', 'gpt-4o-mini'],
      ['ollama', '/v1', 'llava'],
    ]);
    expect(new URL(PROVIDER_PRESETS[5].baseUrl).port).toBe('11434');
  });
});
