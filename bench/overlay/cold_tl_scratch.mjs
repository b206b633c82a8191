import { sleep, startDesktop, startWendo, waitFor } from '../../tests/e2e/harness.mjs';
process.env.WEBKIT_DISABLE_COMPOSITING_MODE ??= '0';
const desktop = await startDesktop();
let wendo;
try {
  wendo = await startWendo(desktop, process.env.WENDO_BIN);
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window' });
  await wendo.useWindow('/reminders.html');
  await sleep(4000);
  const t = Date.now();
  await wendo.invoke('test_reminder', { id: null, character: 'robot' });
  await waitFor(async () => (await wendo.handles()).length === 2, { timeout: 60000, interval: 20, what: 'overlay' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return window.__wendoOverlay && window.__wendoOverlay.stage.frames > 0'), { timeout: 60000, interval: 20, what: 'frame' });
  const seen = Date.now();
  const r = await wendo.exec(`const n = performance.getEntriesByType('navigation')[0].toJSON();
    return { origin: performance.timeOrigin, now: performance.now(), n,
      res: performance.getEntriesByType('resource').map(e => [e.name.replace(/^.*\\/\\/app/, ''), Math.round(e.startTime), Math.round(e.responseEnd)]),
      marks: performance.getEntriesByType('mark').map(e => [e.name, Math.round(e.startTime)]) }`);
  const o = r.origin - t;
  console.log('navigation start after fire', Math.round(o), 'ms; first frame seen at', seen - t, 'ms after fire');
  for (const k of ['fetchStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventStart', 'domContentLoadedEventEnd', 'loadEventEnd']) console.log(k, Math.round(r.n[k] + o));
  for (const e of r.res) console.log('res', e[0], e[1] + Math.round(o), e[2] + Math.round(o));
  for (const m of r.marks) console.log('mark', m[0], m[1] + Math.round(o));
} finally {
  await wendo?.quit();
  await desktop.stop();
}
