// The fox's fur: a tileable streaky grey pattern that the materials tint.
// Encoded to WebP with libwebp built to WebAssembly (pinned in the lockfile),
// lossless, so the bytes depend only on the pixels.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);

// Integer hash -> [0, 1), so the pattern has no random source.
function hash(x, y, s) {
  let h = (x * 374761393 + y * 668265263 + s * 2147483647) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

// Value noise on a grid that wraps every `cells`, so the texture tiles.
function noise(u, v, cellsU, cellsV, seed) {
  const x = u * cellsU, y = v * cellsV;
  const x0 = Math.floor(x), y0 = Math.floor(y);
  const fx = x - x0, fy = y - y0;
  const sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const g = (i, j) => hash(((i % cellsU) + cellsU) % cellsU, ((j % cellsV) + cellsV) % cellsV, seed);
  const a = g(x0, y0) + (g(x0 + 1, y0) - g(x0, y0)) * sx;
  const b = g(x0, y0 + 1) + (g(x0 + 1, y0 + 1) - g(x0, y0 + 1)) * sx;
  return a + (b - a) * sy;
}

export function furPixels(size = 128) {
  const data = new Uint8ClampedArray(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const u = x / size, v = y / size;
      // Long strands along v, short along u; a broad soft variation on top.
      const strands = 0.55 * noise(u, v, 48, 6, 1) + 0.3 * noise(u, v, 96, 12, 2);
      const broad = noise(u, v, 4, 4, 3);
      const k = 0.74 + 0.2 * strands + 0.1 * broad;
      const c = Math.round(255 * Math.min(1, k));
      const i = (y * size + x) * 4;
      data[i] = c;
      data[i + 1] = Math.round(c * 0.985);
      data[i + 2] = Math.round(c * 0.96);
      data[i + 3] = 255;
    }
  }
  return { data, width: size, height: size };
}

let encoderReady = null;
async function encoder() {
  encoderReady ??= (async () => {
    const mod = await import('@jsquash/webp/encode.js');
    const dir = path.dirname(require.resolve('@jsquash/webp/package.json'));
    // Node cannot fetch the module's own wasm by URL; hand it the compiled module.
    const wasm = fs.readFileSync(path.join(dir, 'codec', 'enc', 'webp_enc_simd.wasm'));
    await mod.init(await WebAssembly.compile(wasm));
    return mod.default;
  })();
  return encoderReady;
}

export async function furWebP(size = 128) {
  const encode = await encoder();
  const out = await encode(furPixels(size), { lossless: 1, quality: 100, method: 4, exact: 1 });
  return new Uint8Array(out);
}
