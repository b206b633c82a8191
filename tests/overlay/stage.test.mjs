// Character and Stage on three.js in Chromium: normalising a model, clips and
// roles, walking and the frame cap.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fixturePacks, launch, openOverlay } from './harness.mjs';
import { makeModel } from './model.mjs';

let browser;
let o;

// The generated figure is 0.8 wide (x), 0.9 deep (z) and 1.8 tall.
before(async () => {
  browser = await launch();
  o = await openOverlay(browser, {
    packs: {
      ...fixturePacks(),
      '/characters/sideways/model.glb': makeModel({ clips: { Walk: 1, Idle: 1 }, scale: 0.01 }),
      '/characters/sideways/extra.glb': makeModel({ clips: { Anything: 1 } }),
      '/characters/sideways/moves.glb': makeModel({ clips: { A: 1, '': 1 } }),
      '/characters/noanim/character.json': { type: 'gltf', model: 'model.glb', animations: { walk: 'Walk' } },
      '/characters/noanim/model.glb': makeModel({ clips: {} }),
    },
  });
  await setUp();
});
after(async () => {
  await o?.close();
  await browser?.close();
});

// Runs fn(Character, the page's stage, pack helper) inside the page; the
// page's policy forbids evaluating strings, so the helpers live on window.
const inPage = (fn, arg) => o.page.evaluate(fn, arg);
const setUp = () => o.page.evaluate(async () => {
  const { Character } = await import('/overlay/character.js');
  const { Stage } = await import('/overlay/stage.js');
  const { Box3 } = await import('/vendor/three/build/three.module.js');
  window.__t = {
    Character, Stage, Box3,
    pack: (id, manifest) => ({
      manifest: { id, type: 'gltf', model: 'model.glb', ...manifest },
      baseUrl: `/characters/${id}/`, modelUrl: `/characters/${id}/model.glb`, modelAvailable: true,
    }),
  };
});

describe('character', { concurrency: false }, () => {
  test('normalised to its height in page pixels, feet on the origin; size scales height and speed', async () => {
    const rows = await inPage(async () => {
      const { Character, Box3, pack } = window.__t;
      const out = [];
      for (const forward of ['+z', '+x']) {
        const c = await Character.load(pack('sideways', { forward, heightPx: 180, walkSpeed: 2, animations: { walk: 'Walk' } }));
        c.tilt.rotation.x = 0; // measure before the tilt
        c.root.updateMatrixWorld(true);
        const box = new Box3().setFromObject(c.model);
        const row = { forward, height: box.max.y - box.min.y, minY: box.min.y, centreX: (box.min.x + box.max.x) / 2,
          baseLength: c.baseLength, baseDepth: c.baseDepth, speed: c.speedPx, alignYaw: c.align.rotation.y };
        c.setSizePercent(50);
        Object.assign(row, { halfHeight: c.heightPx, halfSpeed: c.speedPx });
        c.setSizePercent(10);
        row.small = c.size;
        c.setSizePercent(1000);
        row.big = c.size;
        out.push(row);
      }
      return out;
    });
    const round = (v) => Math.round(v * 1000) / 1000;
    for (const row of rows) for (const k of Object.keys(row)) if (typeof row[k] === 'number') row[k] = round(row[k]);
    assert.deepEqual(rows, [
      { forward: '+z', height: 180, minY: 0, centreX: 0, baseLength: 90, baseDepth: 80, speed: 360, alignYaw: 0,
        halfHeight: 90, halfSpeed: 180, small: 0.25, big: 4 },
      { forward: '+x', height: 180, minY: 0, centreX: 0, baseLength: 80, baseDepth: 90, speed: 360, alignYaw: round(-Math.PI / 2),
        halfHeight: 90, halfSpeed: 180, small: 0.25, big: 4 },
    ]);
  });

  test('a faster walk clip walks faster; one at speed 0 or below walks at normal speed', async () => {
    const speeds = await inPage(async () => {
      const { Character, pack } = window.__t;
      const out = [];
      for (const speed of [2, 0, -1]) {
        const c = await Character.load(pack('sideways', { heightPx: 100, walkSpeed: 1.5, animations: { walk: { clip: 'Walk', speed } } }));
        out.push(c.speedPx);
      }
      return out;
    });
    assert.deepEqual(speeds, [300, 150, 150]);
  });

  test('clips of animation files are named by the file; the clip list is announced', async () => {
    const got = await inPage(async () => {
      const { Character, Box3, pack } = window.__t;
      let announced = null;
      window.addEventListener('wendo:clips', (e) => { announced = e.detail; }, { once: true });
      const c = await Character.load(pack('sideways', { animationFiles: ['extra.glb', 'moves.glb'], animations: { walk: 'Walk', idle: 'extra' } }));
      return { names: c.clipNames, announced, idle: c.resolve('idle') };
    });
    assert.deepEqual(got.names, ['Walk', 'Idle', 'extra', 'moves.A', 'moves.1']);
    assert.deepEqual(got.announced, { pack: 'sideways', clips: got.names });
    assert.deepEqual(got.idle, { clip: 'extra', loop: true, speed: 1 });
  });

  test('a model without clips fails; the cache forgets it so the next session tries again', async () => {
    const message = await inPage(async () => window.__t.Character.load(window.__t.pack('noanim', { animations: { walk: 'Walk' } }))
      .then(() => 'loaded', (e) => e.message));
    assert.equal(message, 'noanim: the model has no animations');
    const cached = await o.page.evaluate(async () => {
      const ov = window.__wendoOverlay;
      const first = await ov.character('noanim');
      return { first, kept: ov.cache.has('noanim') };
    });
    assert.deepEqual(cached, { first: null, kept: false });
    assert.ok(o.console.some((l) => l.startsWith('error: wendo: could not load character') && l.includes('no animations')));
  });

  test('playing: a running walk is not restarted; play-once completes at its end; roles the pack lacks', async () => {
    const got = await inPage(async () => {
      const { Character, Box3, pack } = window.__t;
      const m = { walk: 'Walking', idle: 'Idle', happy: { clip: 'ThumbsUp', loop: false } };
      const p = pack('robo', { animations: m });
      const c = await Character.load(p);
      const walk = c.mixer.clipAction(c.clips.get('Walking'));
      let walkDone = false;
      c.play('walk', 0).then(() => { walkDone = true; });
      c.update(0.3);
      await c.play('walk');
      const walkTime = walk.time;
      let happyDone = false;
      c.play('happy', 0.25).then(() => { happyDone = true; });
      c.update(0.5);
      await Promise.resolve();
      const before = happyDone;
      c.update(0.4);
      await new Promise((r) => setTimeout(r));
      return {
        walkDone, walkTime, before, after: happyDone,
        has: ['walk', 'idle', 'sit', 'happy', 'sad', 'sleep', 'pet'].map((r) => c.has(r)),
        once: ['happy', 'pet', 'sad', 'sit'].map((r) => c.playsOnce(r)),
      };
    });
    assert.equal(got.walkDone, true);
    assert.ok(Math.abs(got.walkTime - 0.3) < 1e-6, `walk kept its time: ${got.walkTime}`);
    assert.deepEqual([got.before, got.after], [false, true]);
    assert.deepEqual(got.has, [true, true, false, true, false, false, false]);
    // pet falls back to happy (once); sad and sit to idle (looping).
    assert.deepEqual(got.once, [true, true, false, false]);
  });
});

describe('stage', { concurrency: false }, () => {
  test('a stalled frame moves the character and its clip by 0.05 s only', async () => {
    const got = await inPage(async () => {
      const { Character, Stage, pack } = window.__t;
      const canvas = document.createElement('canvas');
      const stage = new Stage(canvas);
      const c = await Character.load(pack('robo', { heightPx: 100, walkSpeed: 2, animations: { walk: 'Walking' } }));
      stage.setCharacter(c);
      c.play('walk', 0);
      stage.running = true;
      stage.win = { ...window, requestAnimationFrame: () => 0, cancelAnimationFrame: () => {}, innerWidth: 100, innerHeight: 100 };
      stage.timer = { update() {}, getDelta: () => 1, reset() {} };
      stage.walkTo(1000);
      stage.tick();
      const x = c.root.position.x;
      const time = c.current.time;
      stage.stop();
      return { x, time, y: c.root.position.y };
    });
    assert.deepEqual(got, { x: 10, time: 0.05, y: 6 });
  });

  test('a second walk or stop completes the pending walk at once', async () => {
    const got = await inPage(async () => {
      const { Character, Stage, pack } = window.__t;
      const stage = new Stage(document.createElement('canvas'));
      const c = await Character.load(pack('robo', { animations: { walk: 'Walking' } }));
      stage.setCharacter(c);
      const first = stage.walkTo(500);
      const second = stage.walkTo(600);
      const firstResult = await first;
      stage.start();
      stage.stop();
      return { firstResult, secondResult: await second, running: stage.running, walk: stage.walk };
    });
    assert.deepEqual(got, { firstResult: false, secondResult: false, running: false, walk: null });
  });

  test('fading: the frame loop reaches the opacity; a second fade or stop completes the pending one, visible again', async () => {
    const got = await inPage(async () => {
      const { Character, Stage, pack } = window.__t;
      const canvas = document.createElement('canvas');
      document.body.append(canvas);
      const stage = new Stage(canvas);
      stage.setCharacter(await Character.load(pack('robo', { animations: { walk: 'Walking' } })));
      const seen = () => getComputedStyle(canvas).opacity;
      stage.setOpacity(0);
      const clear = seen();
      stage.start();
      const arrived = await stage.fadeTo(1, 0.1);
      const shown = seen();
      const first = stage.fadeTo(0);
      const second = stage.fadeTo(0.5);
      const firstResult = await first;
      stage.stop();
      const result = { clear, arrived, shown, firstResult, secondResult: await second, afterStop: seen(), fade: stage.fade };
      canvas.remove();
      return result;
    });
    assert.deepEqual(got, {
      clear: '0', arrived: true, shown: '1', firstResult: false, secondResult: false, afterStop: '1', fade: null,
    });
  });
});
