import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

describe('errorText', () => {
  it.each([
    [new Error('导出失败'), '导出失败'],
    [new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['无法安全保存凭据：系统密钥不可用，请检查系统钥匙环后重试', '无法安全保存凭据：系统密钥不可用，请检查系统钥匙环后重试'],
    [404, '404'],
    [undefined, ''],
    [null, ''],
  ])('%s → %j', (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
