// Wendo under GNOME's mutter 43 (headless, no layer shell): GDK's X11 backend
// through XWayland. Mutter hands a click on any part of an X window to
// XWayland whatever its input shape, so the overlay must be no larger than
// what it shows: a click beside the character and the bubble reaches the
// maximized native window beneath, and "Done" still answers. Pointer input
// goes through mutter's remote desktop interface (mutter_click.py).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { bubbleSettled, showTestBubble, sleep, startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const CLICK = new URL('./mutter_click.py', import.meta.url).pathname;
let desktop, gnome, wendo, native;
let nativeOut = '';
let mutterErr = '';

before(async () => {
  desktop = await startDesktop();
  // Mutter on the harness's session bus, with its own Wayland socket.
  const mutter = spawn('mutter', ['--headless', '--wayland', '--virtual-monitor', '1280x800', '--wayland-display', 'wayland-wendo'],
    { env: { ...desktop.env, GSETTINGS_BACKEND: 'memory' }, stdio: ['ignore', 'ignore', 'pipe'] });
  mutter.stderr.on('data', (d) => (mutterErr += d));
  desktop.children.push(mutter);
  const xdisplay = await waitFor(() => mutterErr.match(/Using public X11 display (:\d+)/)?.[1],
    { timeout: 60000, what: 'mutter and its XWayland' });
  // Mutter's XWayland asks for the cookie it keeps beside its socket.
  const run = desktop.env.XDG_RUNTIME_DIR;
  const cookie = readdirSync(run).find((f) => f.startsWith('.mutter-Xwaylandauth'));
  assert.ok(cookie, `mutter's XWayland cookie in ${run}`);
  // A Wayland session as the user has it; GDK's X11 backend goes through XWayland.
  gnome = { ...desktop, env: { ...desktop.env, WAYLAND_DISPLAY: 'wayland-wendo', DISPLAY: xdisplay, GDK_BACKEND: 'x11',
    XAUTHORITY: join(run, cookie) } };
  native = spawn(new URL('./native_window.py', import.meta.url).pathname, [], { env: { ...gnome.env, GDK_BACKEND: 'wayland' } });
  native.stdout.on('data', (d) => (nativeOut += d));
  desktop.children.push(native);
  await waitFor(() => nativeOut.includes('ready'), { what: 'the native window' });
  await sleep(1000);
  wendo = await startWendo(gnome, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

const xw = (args) => execFileSync(args[0], args.slice(1), { env: gnome.env, encoding: 'utf8' });
const visible = () => {
  try {
    return xw(['xdotool', 'search', '--onlyvisible', '--name', '^Wendo$']).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};
function geometry(id) {
  const info = xw(['xwininfo', '-id', id]);
  const n = (re) => Number(info.match(re)[1]);
  return { x: n(/Absolute upper-left X:\s+(-?\d+)/), y: n(/Absolute upper-left Y:\s+(-?\d+)/), width: n(/Width:\s+(\d+)/), height: n(/Height:\s+(\d+)/) };
}
const click = (x, y) => execFileSync('/usr/bin/python3', [CLICK, String(Math.round(x)), String(Math.round(y))], { env: gnome.env, encoding: 'utf8' });

let overlay = null;

test('the overlay stands at the bottom, no larger than the character and the bubble', async () => {
  // The first-run settings window goes away first.
  await waitFor(() => visible().length === 1, { timeout: 60000, what: 'the first-run settings window' });
  await waitFor(() => {
    const [id] = visible();
    if (!id) return true;
    xw([XHELPER, 'close', id]);
    return false;
  }, { interval: 1500, what: 'the settings window to hide' });
  await wendo.useWindow('/reminders.html');
  await showTestBubble(wendo);
  await bubbleSettled(wendo);
  await sleep(500);
  const seen = await wendo.exec(`
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const c = window.__wendoOverlay.stage.characterRect();
    return { bubble: box(document.querySelector('.bubble')), done: box(document.querySelector('.btn.primary')),
      character: { left: c.left, top: c.top, right: c.right, bottom: c.bottom }, width: innerWidth, height: innerHeight };`);
  const at = (await wendo.invoke('shell:inner_position')).value;
  const [id] = visible();
  const win = geometry(id);
  overlay = { ...seen, at, win };
  // The page is the whole strip along the bottom (as mutter keeps an X
  // window's asked place); the window is the part of it that shows.
  assert.deepEqual([at, seen.width, seen.height], [{ x: 0, y: 340 }, 1280, 460], JSON.stringify(overlay));
  const left = at.x + Math.min(seen.bubble.left, seen.character.left);
  const right = at.x + Math.max(seen.bubble.right, seen.character.right);
  assert.ok(win.x <= left && win.x + win.width >= right && win.y + win.height <= 800, JSON.stringify(overlay));
  assert.ok(win.width <= (right - left) + 2 * 48 + 2 * 32, `no wider than what it shows: ${JSON.stringify(overlay)}`);
});

test('a click beside the character and the bubble reaches the native window beneath', async () => {
  assert.ok(overlay, 'the overlay is up');
  // In the strip, on the side away from the bubble.
  const x = overlay.win.x > 640 ? 100 : 1180;
  nativeOut = '';
  click(x, 700);
  await waitFor(() => /click \d+ \d+/.test(nativeOut), { timeout: 10000, what: `the native window to get the click at ${x},700` });
  assert.ok(await wendo.exec('return window.__wendoOverlay.busy'), 'the reminder still shows');
});

test('a click on "Done" answers', async () => {
  assert.ok(overlay, 'the overlay is up');
  const d = overlay.done;
  nativeOut = '';
  click(overlay.at.x + (d.left + d.right) / 2, overlay.at.y + (d.top + d.bottom) / 2);
  await waitFor(() => wendo.exec('return !window.__wendoOverlay.busy || !document.querySelector(".bubble.show")'),
    { timeout: 20000, what: `"Done" to answer (native: ${nativeOut.trim()})` });
  assert.equal(nativeOut.trim(), '', 'the native window got nothing');
});
