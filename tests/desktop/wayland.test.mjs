// Wendo in a Wayland session: weston, nested in the harness's Xvfb so that
// real clicks reach it, with XWayland for Wendo (GDK's X11 backend) and a
// native Wayland window to stand beneath the overlay. Screens are taken with
// weston's own screenshooter.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor, sleep } from '../e2e/harness.mjs';
import { pixels, near } from './desktops.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshots here when set
const BLUE = [0x33, 0x66, 0xcc];
let desktop, wl, wendo, dir, native;
let nativeOut = '';

const pad = (n) => String(n).padStart(2, '0');

// What weston composites, as a PNG named after the step.
let shotCount = 0;
async function westonShot(name) {
  const before = new Set(readdirSync(dir));
  execFileSync('weston-screenshooter', [], { cwd: dir, env: wl.env, timeout: 20000 });
  const made = readdirSync(dir).find((f) => f.startsWith('wayland-screenshot') && !before.has(f));
  const file = join(dir, `${pad(++shotCount)}-${name}.png`);
  renameSync(join(dir, made), file);
  return file;
}

// Moves the pointer to a point of weston's screen (its window sits at the
// outer display's origin). The way in starts outside weston's window: seen
// once in a dozen runs, weston had no pointer focus from the outer display,
// kept its own pointer at the panel's corner and sent the first click to the
// terminal launcher.
function pointTo(x, y) {
  desktop.run('xdotool', ['mousemove', '1500', '850']);
  desktop.run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))]);
}

// Clicks at a point of weston's screen.
function click(x, y, button = 1) {
  desktop.run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))]);
  execFileSync('sleep', ['0.3']);
  desktop.run('xdotool', ['click', String(button)]);
}

// Clicks at a point of an X window on weston's screen once XWayland has the
// pointer there, so the click cannot land where weston's pointer was before.
async function clickX(x, y) {
  [x, y] = [Math.round(x), Math.round(y)];
  await waitFor(() => {
    pointTo(x, y);
    execFileSync('sleep', ['0.3']);
    const m = xw(['xdotool', 'getmouselocation']).match(/x:(-?\d+) y:(-?\d+)/);
    return m && Number(m[1]) === x && Number(m[2]) === y;
  }, { interval: 700, what: `XWayland to have the pointer at ${x},${y}` });
  desktop.run('xdotool', ['click', '1']);
}

const xw = (args) => execFileSync(args[0], args.slice(1), { env: wl.env, encoding: 'utf8' });
const visible = () => {
  try {
    return xw(['xdotool', 'search', '--onlyvisible', '--name', '^Wendo$']).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
};
// Where an X window's inside is on weston's screen.
function origin(id) {
  const info = xw(['xwininfo', '-id', id]);
  return { x: Number(info.match(/Absolute upper-left X:\s+(-?\d+)/)[1]), y: Number(info.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]) };
}

before(async () => {
  dir = SHOTS ?? mkdtempSync(join(tmpdir(), 'wendo-wayland-'));
  mkdirSync(dir, { recursive: true });
  desktop = await startDesktop();
  const log = join(desktop.dirs.root, 'weston.log');
  const weston = spawn('weston', ['--backend=x11-backend.so', '--use-pixman', '--debug', '--xwayland', '--socket=wayland-wendo',
    '--width=1280', '--height=800', `--log=${log}`], { env: desktop.env, stdio: 'ignore' });
  desktop.children.push(weston);
  const xdisplay = await waitFor(() => readFileSync(log, 'utf8').match(/xserver listening on display (:\d+)/)?.[1],
    { timeout: 60000, what: 'weston and its XWayland' });
  wl = { ...desktop, env: { ...desktop.env, WAYLAND_DISPLAY: 'wayland-wendo', DISPLAY: xdisplay } };
  native = spawn(new URL('./native_window.py', import.meta.url).pathname, [], { env: { ...wl.env, GDK_BACKEND: 'wayland' } });
  native.stdout.on('data', (d) => (nativeOut += d));
  desktop.children.push(native);
  await waitFor(() => nativeOut.includes('ready'), { what: 'the native window' });
  wendo = await startWendo(wl, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
  if (!SHOTS && dir) rmSync(dir, { recursive: true, force: true });
});

test('the settings window opens under XWayland and takes clicks and typing', async () => {
  const [id] = await waitFor(() => { const v = visible(); return v.length === 1 && v; }, { timeout: 60000, what: 'the first-run settings window' });
  await wendo.useWindow('/reminders.html');
  await waitFor(() => wendo.exec('return !!document.querySelector("#tab-reminders")'), { what: 'the page' });
  await sleep(1000);
  const at = origin(id);
  const rect = async (css) => wendo.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [css]);
  const tab = await rect('#tab-reminders');
  await clickX(at.x + tab.x, at.y + tab.y);
  await waitFor(() => wendo.exec('return document.querySelector("#tab-reminders").getAttribute("aria-selected") === "true"'),
    { what: 'the Reminders tab to open on a click' });
  const field = await rect('#panel-reminders input[type="text"]');
  await clickX(at.x + field.x, at.y + field.y);
  desktop.run('xdotool', ['type', '--delay', '60', 'Tea']);
  await waitFor(() => wendo.exec('return document.querySelector("#panel-reminders input[type=\\"text\\"]").value === "Tea"'),
    { what: 'the typed text in the field' });
  await westonShot('settings');
});

// Weston ignores what XWayland cannot pass on for a managed window: the
// overlay's keep-above (a native window raised later covers it) and its asked
// position (weston places it). It comes up above the focused native window.
test('over a focused native window the overlay comes up above it', async () => {
  // Hide the settings window, then give the native window the focus.
  await waitFor(() => {
    const [id] = visible();
    if (!id) return true;
    xw([XHELPER, 'close', id]);
    return false;
  }, { interval: 1500, what: 'the settings window to hide' });
  pointTo(640, 120);
  click(640, 120);
  await waitFor(() => nativeOut.includes('focus'), { what: 'the native window to take the focus' });

  await wendo.useWindow('/reminders.html');
  assert.ok((await wendo.invoke('test_reminder', { id: 'water' })).ok);
  await waitFor(() => visible().length === 1, { timeout: 60000, what: 'the test reminder' });
  overlay = await bubble();
  const shot = await westonShot('overlay-above-native');
  // The character (any pixel but the native window's blue) shows in the
  // overlay's band on screen, above the focused native window.
  const c = overlay.character;
  const x0 = Math.max(0, overlay.at.x + 10), x1 = Math.min(1270, overlay.at.x + overlay.width - 10);
  const y0 = Math.max(0, Math.round(overlay.at.y + c.top)), y1 = Math.min(795, Math.round(overlay.at.y + c.bottom));
  assert.ok(x1 - x0 > 100 && y1 - y0 > 20, `weston put the overlay on screen (at ${JSON.stringify(overlay.at)})`);
  const drawn = pixels(shot, x0, y0, x1 - x0, y1 - y0).flat().filter(([r, , b]) => !(b > 150 && r < 80)).length;
  assert.ok(drawn > 50, `the character shows above the focused native window (${drawn} pixels other than the native window's blue in ${shot})`);
});

// "Done" is found from where weston put the window, not where it asked to be;
// read again, since weston may have kept the window's place when it shrank.
test('a click on the bubble answers', async () => {
  assert.ok(overlay, 'the overlay is up');
  overlay = await bubble();
  const done = { x: Math.round(overlay.at.x + (overlay.done.left + overlay.done.right) / 2), y: Math.round(overlay.at.y + (overlay.done.top + overlay.done.bottom) / 2) };
  pointTo(done.x, done.y);
  await sleep(500);
  const state = { window: origin(visible()[0]), at: overlay.at, region: await wendo.exec('return window.__wendoOverlay.region?.rects') };
  nativeOut = '';
  click(done.x, done.y);
  await waitFor(() => visible().length === 0, { timeout: 30000, what: `the overlay to hide after the answer (the page saw ${JSON.stringify(state)}; native: ${nativeOut.trim()})` });
});

// Seen with weston 10 and Xwayland 22.1: XWayland applies the overlay's input
// shape to X events only and does not hand it to weston as the surface's input
// region, so weston would route a click on any part of the window to the
// overlay, where XWayland drops it. Through XWayland the window is therefore
// only as large as what it shows.
// A click that reaches the native window raises it over the overlay (weston
// keeps no window above), so this comes last, with a showing of its own.
test('a click on the transparent part of the overlay reaches the native window', async () => {
  await wendo.useWindow('/reminders.html');
  assert.ok((await wendo.invoke('test_reminder', { id: 'water' })).ok);
  await waitFor(() => visible().length === 1, { timeout: 60000, what: 'the second test reminder' });
  overlay = await bubble();
  // Beside what the overlay shows, in its band: away from its X window, wherever weston put that.
  const win = xw(['xwininfo', '-id', visible()[0]]);
  const wx = Number(win.match(/Absolute upper-left X:\s+(-?\d+)/)[1]);
  const wy = Number(win.match(/Absolute upper-left Y:\s+(-?\d+)/)[1]);
  const t = { x: wx > 640 ? 100 : 1180, y: Math.max(20, wy + 40) };
  assert.ok(inside(t), 'a transparent part of the overlay is on screen');
  pointTo(t.x, t.y);
  await sleep(800);
  const state = { window: origin(visible()[0]), region: await wendo.exec('return window.__wendoOverlay.region?.rects') };
  nativeOut = '';
  click(t.x, t.y);
  await sleep(1500);
  await westonShot('after-click-on-transparent-part');
  assert.ok(nativeOut.includes('click'), `the native window got no click at ${JSON.stringify(t)}; the page saw ${JSON.stringify(state)}`);
});

let overlay = null;
const inside = (p) => p.x >= 0 && p.x < 1280 && p.y >= 0 && p.y < 800;

// The overlay's bubble once it shows: its boxes in the page and where the
// page's corner is on screen (the window shows only part of the page).
async function bubble() {
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  await sleep(800);
  const seen = await wendo.exec(`
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const c = window.__wendoOverlay.stage.characterRect();
    return { bubble: box(document.querySelector('.bubble')), done: box(document.querySelector('.btn.primary')),
      character: c && { left: c.left, top: c.top, right: c.right, bottom: c.bottom }, width: innerWidth, height: innerHeight };`);
  const at = await wendo.invoke('shell:inner_position');
  assert.ok(at.ok, `inner_position: ${JSON.stringify(at)}`);
  return { ...seen, at: at.value };
}
