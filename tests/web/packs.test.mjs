// The pack loader in a real browser against a loopback server holding the
// shipped packs, with fixtures laid over them per case.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from '../support/static-server.mjs';
import { launchBrowser } from './browser.mjs';

let server, browser, page;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
  page = await browser.context.newPage();
});
after(async () => {
  await browser?.close();
  await server?.close();
});
beforeEach(async () => {
  server.reset();
  server.override('/blank.html', { type: 'text/html', body: '<!doctype html><title>packs</title>' });
  // A fresh document per case, so no fetch cache or module state carries over.
  await page.goto(`${server.origin}/blank.html`);
});

// Runs fn(module, arg) in the page with the loader imported.
function inPage(fn, arg) {
  return page.evaluate(async ([src, a]) => {
    const m = await import('/shared/packs.js');
    return (0, eval)(`(${src})`)(m, a);
  }, [fn.toString(), arg]);
}

const manifest = (fields = {}) => JSON.stringify({ name: 'Test', type: 'gltf', model: 'model.glb', animations: { walk: 'Walk' }, ...fields });
const GLB = Buffer.from('glTF\x02\x00\x00\x00padding', 'latin1');

test('the shipped packs: seven listed in order, each with its model, the cat resolving to itself', async () => {
  const ids = await inPage((m) => m.listPackIds());
  assert.deepEqual(ids, ['cat', 'robot', 'worker', 'business-man', 'cat-lowpoly', 'dog', 'fox-demo']);

  const packs = await inPage((m) => m.listPacks());
  assert.deepEqual(packs.map((p) => p.manifest.id), ids);
  assert.deepEqual(packs.filter((p) => !p.modelAvailable).map((p) => p.manifest.id), []);
  const robot = packs.find((p) => p.manifest.id === 'robot');
  assert.equal(robot.baseUrl, '/characters/robot/');
  assert.equal(robot.modelUrl, '/characters/robot/model.glb');
  assert.equal(packs.find((p) => p.manifest.id === 'fox-demo').manifest.demo, true);

  for (const [id, model] of [['cat', 'cat.glb'], ['dog', 'model.glb']]) {
    const r = await inPage((m, packId) => m.resolvePack(packId), id);
    assert.equal(r.usedFallback, false, id);
    assert.equal(r.pack.manifest.id, id);
    assert.equal(r.pack.modelUrl, `/characters/${id}/${model}`);
  }
});

// A listed pack whose folder holds its manifest but not the model it names.
function layModelless() {
  server.override('/characters/index.json', { type: 'application/json', body: JSON.stringify({ packs: ['robot', 'sketch', 'fox-demo'] }) });
  server.override('/characters/sketch/character.json', { type: 'application/json', body: manifest({ name: 'Sketch', model: 'sketch.glb' }) });
}

test('a pack without its model is listed as missing, and the demo fox stands in for it', async () => {
  layModelless();
  const packs = await inPage((m) => m.listPacks());
  assert.deepEqual(packs.map((p) => [p.manifest.id, p.modelAvailable]), [['robot', true], ['sketch', false], ['fox-demo', true]]);
  assert.equal(packs[1].modelUrl, '/characters/sketch/sketch.glb');
  const r = await inPage((m) => m.resolvePack('sketch'));
  assert.equal(r.usedFallback, true);
  assert.equal(r.pack.manifest.id, 'fox-demo');
});

test('ids are cleaned before any URL is built', async () => {
  const cases = [
    { id: '../x', clean: 'x' },
    { id: 'Cat!', clean: 'Cat' },
    { id: 'a/b\\c.d%2e', clean: 'abcd2e' },
    { id: ' fox_demo-2 ', clean: 'fox_demo-2' },
  ];
  for (const c of cases) {
    server.reset();
    server.override(`/characters/${c.clean}/character.json`, { type: 'application/json', body: manifest() });
    server.override(`/characters/${c.clean}/model.glb`, { body: GLB });
    const pack = await inPage((m, id) => m.loadPack(id), c.id);
    assert.equal(pack?.manifest.id, c.clean, c.id);
    assert.equal(pack.baseUrl, `/characters/${c.clean}/`, c.id);
    assert.equal(pack.modelAvailable, true, c.id);
    const asked = server.requests.filter((r) => r !== '/shared/packs.js');
    assert.ok(asked.length > 0 && asked.every((r) => r.startsWith(`/characters/${c.clean}/`)), `${c.id}: ${asked}`);
  }
  assert.equal(await inPage((m) => m.cleanPackId('..')), '');
  assert.equal(await inPage((m) => m.loadPack('../')), null);
});

test('a manifest that fails the checks is no pack: left out of the list, and the fox resolves in its place', async () => {
  const cases = [
    { name: 'type not gltf', body: manifest({ type: 'vrm' }) },
    { name: 'no model', body: JSON.stringify({ type: 'gltf', animations: { walk: 'Walk' } }) },
    { name: 'empty model', body: manifest({ model: '' }) },
    { name: 'model not a string', body: manifest({ model: 7 }) },
    { name: 'no walk entry', body: manifest({ animations: { idle: 'Idle' } }) },
    { name: 'no animations', body: manifest({ animations: undefined }) },
    { name: 'not JSON', body: '{"type": "gltf",' },
    { name: 'JSON but not an object', body: '"gltf"' },
    { name: 'missing', status: 404, body: 'not found' },
    { name: 'server error', status: 500, body: manifest() },
  ];
  for (const c of cases) {
    server.reset();
    server.override('/characters/index.json', { type: 'application/json', body: JSON.stringify({ packs: ['bad', 'robot'] }) });
    server.override('/characters/bad/character.json', { status: c.status ?? 200, type: 'application/json', body: c.body });
    server.override('/characters/bad/model.glb', { body: GLB });
    const result = await inPage(async (m) => ({
      pack: await m.loadPack('bad'),
      listed: (await m.listPacks()).map((p) => p.manifest.id),
      resolved: await m.resolvePack('bad'),
    }));
    assert.equal(result.pack, null, c.name);
    assert.deepEqual(result.listed, ['robot'], c.name);
    assert.equal(result.resolved.pack.manifest.id, 'fox-demo', c.name);
    assert.equal(result.resolved.usedFallback, true, c.name);
  }
});

test('a pack is found by its folder whether or not the index lists it; an id with no folder falls back', async () => {
  server.override('/characters/unlisted/character.json', { type: 'application/json', body: manifest({ id: 'something-else' }) });
  server.override('/characters/unlisted/model.glb', { body: GLB });
  const r = await inPage(async (m) => [await m.resolvePack('unlisted'), await m.resolvePack('nowhere')]);
  assert.equal(r[0].usedFallback, false);
  assert.equal(r[0].pack.manifest.id, 'unlisted');
  assert.equal(r[1].usedFallback, true);
  assert.equal(r[1].pack.manifest.id, 'fox-demo');
});

test('with the fox model missing too, resolving gives nothing', async () => {
  layModelless();
  server.override('/characters/fox-demo/model.glb', { status: 404, body: 'gone' });
  const r = await inPage(async (m) => [await m.resolvePack('fox-demo'), await m.resolvePack('sketch'), await m.resolvePack('robot')]);
  assert.equal(r[0], null);
  assert.equal(r[1], null);
  assert.equal(r[2].pack.manifest.id, 'robot');
});

test('the index: its packs array, empty when malformed, just the fox when unreadable', async () => {
  const cases = [
    { name: 'missing', status: 404, body: '', ids: ['fox-demo'] },
    { name: 'not JSON', body: '<html>', ids: ['fox-demo'] },
    { name: 'packs not an array', body: '{"packs": "robot"}', ids: [] },
    { name: 'no packs field', body: '{}', ids: [] },
    { name: 'null', body: 'null', ids: [] },
    { name: 'non-string entries dropped', body: '{"packs": ["dog", 3, null, {"id": "x"}, "robot"]}', ids: ['dog', 'robot'] },
  ];
  for (const c of cases) {
    server.reset();
    server.override('/characters/index.json', { status: c.status ?? 200, type: 'application/json', body: c.body });
    assert.deepEqual(await inPage((m) => m.listPackIds()), c.ids, c.name);
  }
  server.reset();
  server.override('/characters/index.json', { type: 'application/json', body: '{"packs": []}' });
  assert.deepEqual(await inPage((m) => m.listPacks()), []);
});

test('listPacks asks for all manifests and models at once and keeps index order', async () => {
  const ids = ['p1', 'p2', 'p3', 'p4'];
  server.override('/characters/index.json', { type: 'application/json', body: JSON.stringify({ packs: ids }) });
  // Later packs answer sooner, so finishing order is the reverse of the index.
  ids.forEach((id, i) => {
    server.override(`/characters/${id}/character.json`, { type: 'application/json', body: manifest(), delayMs: 400 - i * 100 });
    server.override(`/characters/${id}/model.glb`, { body: GLB, delayMs: 300 });
  });
  const packs = await inPage((m) => m.listPacks());
  assert.deepEqual(packs.map((p) => p.manifest.id), ids);
  assert.ok(packs.every((p) => p.modelAvailable));
  assert.ok(server.inFlight.max >= 2, `at most ${server.inFlight.max} requests at once`);
});

test('manifests and models are fetched past the cache, the index through it', async () => {
  const cacheable = { 'cache-control': 'max-age=3600' };
  const serve = (name) => {
    server.override('/characters/index.json', { type: 'application/json', body: JSON.stringify({ packs: [name] }), headers: cacheable });
    server.override('/characters/c/character.json', { type: 'application/json', body: manifest({ name }), headers: cacheable });
    server.override('/characters/c/model.glb', { status: name === 'first' ? 200 : 404, body: GLB, headers: cacheable });
  };
  serve('first');
  const before = await inPage(async (m) => [await m.listPackIds(), await m.loadPack('c')]);
  serve('second');
  const after = await inPage(async (m) => [await m.listPackIds(), await m.loadPack('c')]);
  assert.deepEqual(before[0], ['first']);
  assert.deepEqual(after[0], ['first'], 'the index is an ordinary cached fetch');
  assert.equal(before[1].manifest.name, 'first');
  assert.equal(after[1].manifest.name, 'second');
  assert.equal(before[1].modelAvailable, true);
  assert.equal(after[1].modelAvailable, false);
});

test('the model probe reads the first bytes: binary glTF magic, or "{" for a .gltf file', async () => {
  const cases = [
    { url: '/m/a.glb', body: GLB, ok: true },
    { url: '/m/b.glb', body: '{"asset":{}}', ok: false },
    { url: '/m/c.gltf', body: '{"asset":{}}', ok: true },
    { url: '/m/c.gltf?v=2', body: '{"asset":{}}', ok: true },
    { url: '/m/d.gltf', body: GLB, ok: true },
    { url: '/m/e.gltf', body: ' {"asset":{}}', ok: false },
    { url: '/m/f.glb', body: 'glT', ok: false },
    { url: '/m/g.gltf', body: '{"a', ok: false },
    { url: '/m/h.glb', body: '', ok: false },
    { url: '/m/i.glb', body: '<!doctype html><p>not here</p>', ok: false },
    { url: '/m/j.glb', status: 404, body: GLB, ok: false },
    { url: '/m/k.glb', status: 500, body: GLB, ok: false },
  ];
  for (const c of cases) server.override(c.url.split('?')[0], { status: c.status ?? 200, body: c.body });
  const got = await inPage((m, urls) => Promise.all(urls.map((u) => m.isModelAvailable(u))), cases.map((c) => c.url));
  cases.forEach((c, i) => assert.equal(got[i], c.ok, c.url));
  assert.equal(await inPage((m) => m.isModelAvailable('http://127.0.0.1:1/closed.glb')), false);
});

test('the probe cancels the download after the first chunk', async () => {
  const chunk = Buffer.alloc(64 * 1024, 0x41);
  chunk.write('glTF', 0, 'latin1');
  server.override('/m/big.glb', { stream: { chunk, count: 200, intervalMs: 20 } });
  assert.equal(await inPage((m) => m.isModelAvailable('/m/big.glb')), true);
  const sent = await server.streamEnded('/m/big.glb');
  assert.equal(sent.completed, false, `the whole body was sent (${sent.chunks} chunks)`);
  assert.ok(sent.chunks < 200);
});
