import { describe, expect, it } from 'vitest';
import { fillNoise, type NoiseKind } from './noise';

/** A small deterministic generator standing in for Math.random. */
function lcg(seed = 1) {
  let s = seed;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

const stats = (data: Float32Array) => {
  let peak = 0;
  let energy = 0;
  let change = 0;
  for (let i = 0; i < data.length; i++) {
    peak = Math.max(peak, Math.abs(data[i]));
    energy += data[i] * data[i];
    if (i) change += Math.abs(data[i] - data[i - 1]);
  }
  return { peak, rms: Math.sqrt(energy / data.length), meanStep: change / (data.length - 1) };
};

describe('white-noise buffers', () => {
  it.each<NoiseKind>(['rain', 'ocean', 'fire', 'wind'])('%s stays audible and within the sample range over 4 s', (kind) => {
    const data = new Float32Array(48_000 * 4);
    fillNoise(kind, data, lcg(7));
    const { peak, rms } = stats(data);
    expect(peak).toBeLessThanOrEqual(1);
    expect(rms).toBeGreaterThan(0.01);
  });

  it('brown noise moves in small steps, pink noise in larger ones', () => {
    const brown = new Float32Array(48_000);
    const pink = new Float32Array(48_000);
    fillNoise('ocean', brown, lcg(3));
    fillNoise('rain', pink, lcg(3));
    expect(stats(brown).meanStep).toBeLessThan(stats(pink).meanStep / 2);
  });

  it('ocean and wind share one brown noise', () => {
    const ocean = new Float32Array(10_000);
    const wind = new Float32Array(10_000);
    fillNoise('ocean', ocean, lcg(5));
    fillNoise('wind', wind, lcg(5));
    expect(wind).toEqual(ocean);
  });
});
