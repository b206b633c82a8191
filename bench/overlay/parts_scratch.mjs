import { sleep, startDesktop, startWendo, waitFor } from '../../tests/e2e/harness.mjs';
process.env.WEBKIT_DISABLE_COMPOSITING_MODE ??= '0';
const desktop = await startDesktop();
let wendo;
try {
  wendo = await startWendo(desktop, process.env.WENDO_BIN);
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window' });
  await wendo.useWindow('/reminders.html');
  await sleep(3000);
  await wendo.exec(`window.__t = {}; (async () => { const T = window.__t; let t = performance.now();
    const three = await import('/vendor/three/build/three.module.js'); T.three = performance.now() - t; t = performance.now();
    await import('/vendor/three/examples/jsm/loaders/GLTFLoader.js'); await import('/vendor/three/examples/jsm/libs/meshopt_decoder.module.js');
    await import('/vendor/three/examples/jsm/environments/RoomEnvironment.js'); T.loaders = performance.now() - t; t = performance.now();
    const { Stage } = await import('/overlay/stage.js'); await import('/overlay/character.js'); await import('/overlay/session.js'); await import('/overlay/bubble.js');
    T.ours = performance.now() - t; t = performance.now();
    const c = document.createElement('canvas'); c.width = 900; c.height = 460; document.body.appendChild(c);
    const gl = c.getContext('webgl2'); T.context = performance.now() - t; c.remove(); t = performance.now();
    const c2 = document.createElement('canvas'); c2.width = 900; c2.height = 460; document.body.appendChild(c2);
    try { const s = new Stage(c2); T.stage = performance.now() - t; } catch (e) { T.err = String(e); }
    t = performance.now(); const c3 = document.createElement('canvas'); document.body.appendChild(c3); new Stage(c3); T.stage2 = performance.now() - t;
    const { PMREMGenerator, WebGLRenderer } = three; const { RoomEnvironment } = await import('/vendor/three/examples/jsm/environments/RoomEnvironment.js');
    for (const size of [256, 128, 64]) { const c4 = document.createElement('canvas'); document.body.appendChild(c4); const r = new WebGLRenderer({ canvas: c4, alpha: true, antialias: false });
      t = performance.now(); const g = new PMREMGenerator(r); g.fromScene(new RoomEnvironment(), 0.04, 0.1, 100, { size }); T['pmrem' + size] = performance.now() - t; }
    T.done = true; })().catch(e => { window.__t.err = String(e); window.__t.done = true; });`);
  await waitFor(() => wendo.exec('return !!window.__t.done'), { timeout: 60000, what: 'done' });
  console.log(JSON.stringify(await wendo.exec('return window.__t')));
} finally {
  await wendo?.quit();
  await desktop.stop();
}
