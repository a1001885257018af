import { describe, expect, it } from 'vitest';
import { chooseTier, isSoftwareRenderer, parseRenderQuality, tierParams } from './renderTier';

describe('render tiers', () => {
  it.each([
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['Microsoft Basic Render Driver', true],
    ['GDI Generic Software Renderer', true],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)', false],
    ['ANGLE (NVIDIA, NVIDIA GeForce GTX 1660 Direct3D11 vs_5_0 ps_5_0, D3D11)', false],
  ])('%s is software: %s', (renderer, software) => {
    expect(isSoftwareRenderer(renderer)).toBe(software);
    expect(chooseTier('auto', renderer)).toBe(software ? 'software' : 'full');
  });

  it.each([
    ['full', 'llvmpipe (LLVM 15.0.6, 256 bits)', 'full'],
    ['software', 'NVIDIA GeForce GTX 1660/PCIe/SSE2', 'software'],
    ['auto', null, 'full'],
  ] as const)('%s with renderer %s gives the %s tier', (quality, renderer, tier) => {
    expect(chooseTier(quality, renderer)).toBe(tier);
  });

  it.each([
    ['full', 'full'],
    ['software', 'software'],
    ['auto', 'auto'],
    ['Software', 'auto'],
    ['', 'auto'],
    [null, 'auto'],
  ])('the text %s asks for %s', (text, quality) => {
    expect(parseRenderQuality(text)).toBe(quality);
  });

  it('keeps the full tier at the display rate, drawing every frame', () => {
    expect(tierParams('full')).toEqual({ busyFrameMs: 0, skipUnchanged: false, asleepStride: 1, figureDetail: 1 });
  });
});
