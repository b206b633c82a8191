// The character table and the glTF writer shared by the generator and tests.
import { NodeIO } from '@gltf-transform/core';
import { ALL_EXTENSIONS, EXTTextureWebP } from '@gltf-transform/extensions';
import { meshopt } from '@gltf-transform/functions';
import { MeshoptEncoder, MeshoptDecoder } from 'meshoptimizer';
import { buildDocument, tidy } from './build.mjs';
import { robot } from './robot.mjs';
import { worker, businessMan } from './people.mjs';
import { cartoonCat } from './cat.mjs';
import { tuxedoCat } from './tuxedo.mjs';
import { dog } from './dog.mjs';
import { fox } from './fox.mjs';
import { furWebP } from './texture.mjs';

export const CHARACTERS = {
  cat: { make: tuxedoCat },
  robot: { make: robot },
  worker: { make: worker },
  'business-man': { make: businessMan },
  'cat-lowpoly': { make: cartoonCat },
  dog: { make: dog },
  // The demo fox exercises the loader's optional glTF features: compressed
  // and quantized geometry and animation, and a WebP texture with no fallback.
  'fox-demo': {
    make: fox,
    async images() {
      return { fur: { bytes: await furWebP(128), mimeType: 'image/webp' } };
    },
    async finish(doc) {
      doc.createExtension(EXTTextureWebP).setRequired(true);
      await MeshoptEncoder.ready;
      await doc.transform(meshopt({ encoder: MeshoptEncoder, level: 'medium' }));
    },
  },
};

export async function makeIO() {
  await MeshoptEncoder.ready;
  await MeshoptDecoder.ready;
  return new NodeIO().registerExtensions(ALL_EXTENSIONS).registerDependencies({
    'meshopt.encoder': MeshoptEncoder,
    'meshopt.decoder': MeshoptDecoder,
  });
}

// Standing height of the bind pose: the stage scales this to heightPx.
export function modelHeight(parts) {
  let lo = Infinity, hi = -Infinity;
  for (const part of parts) for (const p of part.positions) {
    lo = Math.min(lo, p[1]);
    hi = Math.max(hi, p[1]);
  }
  return hi - lo;
}

export async function buildCharacter(id, manifest) {
  const entry = CHARACTERS[id];
  const desc = entry.make();
  const H = modelHeight(desc.parts);
  desc.clips = desc.clips(H, manifest.walkSpeed ?? 2);
  if (entry.images) desc.images = await entry.images();
  const doc = buildDocument(desc);
  await tidy(doc);
  if (entry.finish) await entry.finish(doc);
  return doc;
}

export async function writeCharacter(id, manifest) {
  const doc = await buildCharacter(id, manifest);
  const io = await makeIO();
  return io.writeBinary(doc);
}
