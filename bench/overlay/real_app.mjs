// Speed of the overlay in the real app (WebKitGTK, software GL under Xvfb with
// a compositor): frames per second while the character walks off, and CPU
// time of the app's web process during a session and between sessions (when
// no frame may be drawn). Prints figures only.
//
//   WENDO_BIN=build-test/hooked/wendo node bench/overlay/real_app.mjs [PACK_ID]
//
// With WENDO_SHOTS=<folder> it also keeps a screenshot of the bubble.
//
// Needs a build with test hooks (WebKitWebDriver drives it) and the packs in
// web/characters. The session is a test showing (test_reminder) of that pack,
// so it does not wait for the scheduler; "idle" is the time after it while the
// overlay's page is still kept.
import { below, processes } from './processes.mjs';
import { sleep, startDesktop, startWendo, waitFor } from '../../tests/e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
// Measure the product's own set-up: WebKit composites on the GPU path (here
// llvmpipe). The desktop harness passes this variable through, and any value
// but "0" (an empty one too) makes WebKit paint without compositing.
process.env.WEBKIT_DISABLE_COMPOSITING_MODE ??= '0';
const packId = process.argv[2] ?? 'robot';

// CPU seconds of the web process(es) and of the whole app below the driver.
function cpu(driverPid) {
  const all = processes();
  const mine = below(all, [driverPid]);
  mine.delete(driverPid);
  let web = 0;
  let app = 0;
  for (const pid of mine) {
    const p = all.get(pid);
    app += p.cpu;
    if (p.comm.startsWith('WebKitWebProces')) web += p.cpu;
  }
  return { web, app };
}

const desktop = await startDesktop();
let wendo;
try {
  wendo = await startWendo(desktop, WENDO);
  const driver = desktop.children.at(-1).pid;
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window' });
  // The overlay's page is made for a reminder: the tray's test showing, with
  // the pack asked for.
  await wendo.useWindow('/reminders.html');
  await sleep(5000); // start-up settles
  desktop.run('xdotool', ['mousemove', '300', '850']);
  const s0 = { ...cpu(driver), t: Date.now() };
  const fired = await wendo.invoke('test_reminder', { id: null, character: packId });
  if (!fired.ok) throw new Error(`test_reminder: ${fired.value}`);
  await waitFor(async () => (await wendo.handles()).length === 2, { timeout: 60000, what: 'the overlay page' });
  await wendo.useWindow('/index.html');
  const frames = () => wendo.exec('return window.__wendoOverlay.stage.frames');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  const hasCharacter = await wendo.exec('return !!window.__wendoOverlay.stage.character');
  const software = await wendo.exec('return window.__wendoOverlay.stage.software');
  const renderer = await wendo.exec(`const gl = document.createElement('canvas').getContext('webgl2');
    const i = gl && gl.getExtension('WEBGL_debug_renderer_info');
    return gl ? String(gl.getParameter(i ? i.UNMASKED_RENDERER_WEBGL : gl.RENDERER)) : 'no WebGL 2';`);
  if (process.env.WENDO_SHOTS) {
    // A look at the overlay over the (black) Xvfb desktop.
    await sleep(600);
    desktop.run('import', ['-window', 'root', `${process.env.WENDO_SHOTS}/real-app-bubble.png`]);
  }
  await wendo.exec('document.querySelector(".btn.primary").click();');
  await waitFor(() => wendo.exec('const c = window.__wendoOverlay.stage.character; return !!c && c.root.position.x > 0.2 * innerWidth + 5'),
    { timeout: 60000, interval: 20, what: 'the walk off' });
  const w0 = await wendo.exec('return [window.__wendoOverlay.stage.frames, performance.now()]');
  await waitFor(() => wendo.exec('return !window.__wendoOverlay.stage.running'), { timeout: 60000, interval: 20, what: 'the end of the walk' });
  const w1 = await wendo.exec('return [window.__wendoOverlay.stage.frames, performance.now()]');
  await waitFor(() => wendo.exec('return !window.__wendoOverlay.busy'), { what: 'the finish' });
  const s1 = { ...cpu(driver), t: Date.now() };
  // Between sessions, while the page is still kept: no frame may be drawn.
  const idle0 = { ...cpu(driver), t: Date.now(), f: await frames() };
  await sleep(15000);
  const idle1 = { ...cpu(driver), t: Date.now(), f: await frames() };

  const pct = (c, ms) => `${((100 * c) / (ms / 1000)).toFixed(1)} % of a core`;
  console.log(`overlay in the real app, pack "${packId}"${hasCharacter ? '' : ' (no character loaded!)'}, screen 1600 x 900 under Xvfb, ` +
    `compositing ${process.env.WEBKIT_DISABLE_COMPOSITING_MODE === '0' ? 'on' : 'off'}, software renderer detected: ${software} (${renderer})`);
  console.log(`walk-off: ${(w1[0] - w0[0])} frames in ${((w1[1] - w0[1]) / 1000).toFixed(2)} s = ${((w1[0] - w0[0]) / ((w1[1] - w0[1]) / 1000)).toFixed(1)} frames/s`);
  console.log(`session: web process ${(s1.web - s0.web).toFixed(2)} s CPU in ${((s1.t - s0.t) / 1000).toFixed(1)} s (${pct(s1.web - s0.web, s1.t - s0.t)}); whole app ${pct(s1.app - s0.app, s1.t - s0.t)}`);
  console.log(`idle: web process ${(idle1.web - idle0.web).toFixed(2)} s CPU in ${((idle1.t - idle0.t) / 1000).toFixed(1)} s (${pct(idle1.web - idle0.web, idle1.t - idle0.t)}); whole app ${pct(idle1.app - idle0.app, idle1.t - idle0.t)}; ${idle1.f - idle0.f} frames drawn`);
} finally {
  await wendo?.quit();
  await desktop.stop();
}
