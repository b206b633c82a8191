// Character packs: the index, the manifests and the model probe, read by both
// pages over plain fetches; nothing here calls the core.
//
// Every failure here becomes a value (an empty list, null, false): the pages
// decide what to show.

export const PACKS_ROOT = '/characters/';
export const DEMO_PACK_ID = 'fox-demo';

const GLB_MAGIC = [0x67, 0x6c, 0x54, 0x46]; // "glTF"
const OPEN_BRACE = 0x7b; // "{"

// Only these characters survive, so no id can climb out of its own folder.
export function cleanPackId(id) {
  return String(id ?? '').replace(/[^A-Za-z0-9_-]/g, '');
}

export async function listPackIds() {
  let index;
  try {
    const response = await fetch(PACKS_ROOT + 'index.json');
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    index = await response.json();
  } catch {
    return [DEMO_PACK_ID];
  }
  // Non-string entries cannot name a folder; they are dropped here so that
  // callers can rely on plain strings.
  const packs = index !== null && typeof index === 'object' ? index.packs : undefined;
  return Array.isArray(packs) ? packs.filter((id) => typeof id === 'string') : [];
}

export async function isModelAvailable(url) {
  try {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok || !response.body) return false;
    const reader = response.body.getReader();
    let first;
    try {
      first = (await reader.read()).value;
    } finally {
      // Listing the packs must never download whole models.
      reader.cancel().catch(() => {});
    }
    if (!first || first.length < 4) return false;
    if (GLB_MAGIC.every((byte, i) => first[i] === byte)) return true;
    return urlPath(url).endsWith('.gltf') && first[0] === OPEN_BRACE;
  } catch {
    return false;
  }
}

function urlPath(url) {
  // The query and fragment are not part of the file name.
  return String(url).split(/[?#]/, 1)[0].toLowerCase();
}

function isValidManifest(manifest) {
  if (manifest === null || typeof manifest !== 'object' || Array.isArray(manifest)) return false;
  if (manifest.type !== 'gltf') return false;
  if (typeof manifest.model !== 'string' || manifest.model === '') return false;
  const animations = manifest.animations;
  if (animations === null || typeof animations !== 'object' || Array.isArray(animations)) return false;
  return Object.prototype.hasOwnProperty.call(animations, 'walk') && animations.walk != null;
}

export async function loadPack(id) {
  const cleanId = cleanPackId(id);
  if (cleanId === '') return null;
  const baseUrl = PACKS_ROOT + cleanId + '/';
  try {
    const response = await fetch(baseUrl + 'character.json', { cache: 'no-store' });
    if (!response.ok) return null;
    const manifest = await response.json();
    if (!isValidManifest(manifest)) return null;
    manifest.id = cleanId;
    const modelUrl = baseUrl + manifest.model;
    const modelAvailable = await isModelAvailable(modelUrl);
    return { manifest, baseUrl, modelUrl, modelAvailable };
  } catch {
    return null;
  }
}

export async function listPacks() {
  const ids = await listPackIds();
  const records = await Promise.all(ids.map((id) => loadPack(id)));
  return records.filter((record) => record !== null);
}

export async function resolvePack(id) {
  const wanted = await loadPack(id);
  if (wanted && wanted.modelAvailable) return { pack: wanted, usedFallback: false };
  const demo = await loadPack(DEMO_PACK_ID);
  if (demo && demo.modelAvailable) return { pack: demo, usedFallback: true };
  return null;
}
