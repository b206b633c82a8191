// Every shipped model in three.js 0.186.0 (with the meshopt decoder) in
// Chromium on SwiftShader, drawn by the overlay's own stage and character
// code: the mapped clips exist, the drawing is transparent around the
// character and moves with the clip, and a planted foot stays put on the
// ground while the stage walks the character.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, ROOT } from '../support/static-server.mjs';
import { launchBrowser } from './browser.mjs';

const index = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'characters', 'index.json'), 'utf8'));
const packs = index.packs;
let server, browser, page;

before(async () => {
  server = await startServer({ mounts: ['node_modules', 'tools'] });
  browser = await launchBrowser({ webgl: true });
  page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.origin}/tools/modelgen/sheet.html`);
  await page.waitForFunction(() => window.sheetReady === true);
  assert.deepEqual(errors, []);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function check(id) {
  return page.evaluate(async (packId) => {
    const { createView, loadCharacter, placeCharacter, roleSeconds, pose, THREE } = await import('/tools/modelgen/view.js');
    const manifest = await (await fetch(`/characters/${packId}/character.json`)).json();
    const ch = await loadCharacter(packId);
    const missing = Object.values(manifest.animations).map((e) => (typeof e === 'string' ? e : e.clip)).filter((n) => !ch.clips.has(n));
    const names = [...ch.clips.keys()];

    const W = 260, H = 280;
    const canvas = document.createElement('canvas');
    const view = createView(canvas, W, H);
    placeCharacter(view, ch);
    ch.root.position.set(W / 2, 30, 0); // its shadow reaches below its feet
    const grab = () => {
      const c2 = document.createElement('canvas');
      c2.width = W;
      c2.height = H;
      const g = c2.getContext('2d');
      g.drawImage(canvas, 0, 0);
      return g.getImageData(0, 0, W, H).data;
    };
    const period = roleSeconds(ch, 'walk');
    pose(view, ch, 'walk', 0, 'right');
    const a = grab();
    pose(view, ch, 'walk', period / 4, 'right');
    const b = grab();
    pose(view, ch, 'idle', 0, 'viewer');
    const idleA = grab();
    pose(view, ch, 'idle', roleSeconds(ch, 'idle') * 0.3, 'viewer');
    const idleB = grab();

    const alphaAt = (d, x, y) => d[(y * W + x) * 4 + 3];
    let edge = 0;
    for (let i = 0; i < W; i++) edge = Math.max(edge, alphaAt(a, i, 0), alphaAt(a, i, H - 1));
    for (let j = 0; j < H; j++) edge = Math.max(edge, alphaAt(a, 0, j), alphaAt(a, W - 1, j));
    let covered = 0, top = H, bottom = 0;
    for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) {
      if (alphaAt(a, x, y) > 200) {
        covered++;
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
    const changed = (p, q) => {
      let n = 0;
      for (let i = 0; i < p.length; i += 4) {
        if (Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]) + Math.abs(p[i + 3] - q[i + 3]) > 40) n++;
      }
      return n;
    };

    // Planted feet: the walk played and the character moved as the stage
    // does it, facing right, its tilt taken off so that height is y. A foot
    // on the ground moves back against the body at the body's speed.
    ch.tilt.rotation.x = 0;
    ch.reset();
    ch.play('walk', 0);
    ch.face('right', true);
    const footNames = ['FootL', 'FootR', 'FLPaw', 'FRPaw', 'BLPaw', 'BRPaw'];
    const feet = footNames.map((n) => ch.model.getObjectByName(n)).filter(Boolean);
    const steps = 120;
    const dt = period / steps;
    const tracks = feet.map(() => []);
    const p = new THREE.Vector3();
    for (let i = 0; i <= steps; i++) {
      if (i > 0) {
        ch.root.position.x += ch.speedPx * dt; // Stage.tick's step
        ch.update(dt);
      }
      ch.root.updateMatrixWorld(true);
      feet.forEach((f, k) => {
        f.getWorldPosition(p);
        tracks[k].push({ x: p.x - ch.root.position.x, y: p.y });
      });
    }
    const heightPx = ch.heightPx;
    const speeds = [];
    for (const tr of tracks) {
      const low = Math.min(...tr.map((s) => s.y));
      for (let i = 1; i < tr.length; i++) {
        const planted = tr[i].y - low < 0.01 * heightPx && tr[i - 1].y - low < 0.01 * heightPx;
        if (planted) speeds.push((tr[i - 1].x - tr[i].x) / dt);
      }
    }
    speeds.sort((x, y) => x - y);
    return {
      missing, clipCount: names.length, edge, covered, height: bottom - top,
      walkChanged: changed(a, b), idleChanged: changed(idleA, idleB),
      feet: feet.length, plantedSpeed: speeds[Math.floor(speeds.length / 2)], plantedSamples: speeds.length,
      expectedSpeed: ch.speedPx,
    };
  }, id);
}

for (const id of packs) {
  test(`${id}: loads, draws on a transparent canvas, moves, and walks without skating`, async () => {
    const r = await check(id);
    assert.deepEqual(r.missing, []);
    assert.equal(r.edge, 0, 'the canvas edge is not transparent');
    assert.ok(r.covered > 2000, `only ${r.covered} pixels drawn`);
    assert.ok(r.height > 60, `drawn ${r.height} px tall`);
    assert.ok(r.walkChanged > 200, `walk: ${r.walkChanged} pixels changed`);
    assert.ok(r.idleChanged > 20, `idle: ${r.idleChanged} pixels changed`);
    assert.ok(r.feet >= 2);
    assert.ok(r.plantedSamples > 10, 'no foot stays on the ground');
    const ratio = r.plantedSpeed / r.expectedSpeed;
    if (process.env.WENDO_DEBUG) console.log(id, ratio, r.plantedSamples);
    assert.ok(ratio > 0.95 && ratio < 1.05, `planted feet move back at ${r.plantedSpeed.toFixed(1)} px/s, the body on at ${r.expectedSpeed.toFixed(1)}`);
  });
}
