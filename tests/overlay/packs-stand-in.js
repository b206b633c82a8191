// Stand-in for web/shared/packs.js while the pack loader lives on another
// branch: the same exports and rules, so the overlay tests run either way.
// The server uses the real module as soon as web/shared/packs.js exists.
export const DEMO_PACK_ID = 'fox-demo';

export const cleanPackId = (id) => String(id ?? '').replace(/[^A-Za-z0-9_-]/g, '');

export async function isModelAvailable(url) {
  try {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok || !response.body) return false;
    const reader = response.body.getReader();
    const first = (await reader.read()).value;
    reader.cancel().catch(() => {});
    if (!first || first.length < 4) return false;
    if (first[0] === 0x67 && first[1] === 0x6c && first[2] === 0x54 && first[3] === 0x46) return true;
    return url.endsWith('.gltf') && first[0] === 0x7b;
  } catch {
    return false;
  }
}

export async function loadPack(id) {
  const clean = cleanPackId(id);
  if (!clean) return null;
  const baseUrl = `/characters/${clean}/`;
  try {
    const response = await fetch(baseUrl + 'character.json', { cache: 'no-store' });
    if (!response.ok) return null;
    const manifest = await response.json();
    if (manifest?.type !== 'gltf' || typeof manifest.model !== 'string' || !manifest.model || !manifest.animations?.walk) return null;
    manifest.id = clean;
    const modelUrl = baseUrl + manifest.model;
    return { manifest, baseUrl, modelUrl, modelAvailable: await isModelAvailable(modelUrl) };
  } catch {
    return null;
  }
}

export async function resolvePack(id) {
  const wanted = await loadPack(id);
  if (wanted?.modelAvailable) return { pack: wanted, usedFallback: false };
  const demo = await loadPack(DEMO_PACK_ID);
  if (demo?.modelAvailable) return { pack: demo, usedFallback: true };
  return null;
}

export async function invokeWithRetry(command, args, attempts = 30) {
  const { invoke } = await import('./shell.js');
  let last;
  for (let i = 0; i < attempts; i++) {
    try {
      return await invoke(command, args);
    } catch (error) {
      last = error;
      await new Promise((r) => setTimeout(r, 150));
    }
  }
  throw last;
}
