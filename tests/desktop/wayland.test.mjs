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
const PAPER = [0xf4, 0xfa, 0xf9];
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

// Clicks at a point of weston's screen: its window sits at the outer
// display's origin.
function click(x, y, button = 1) {
  desktop.run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y))]);
  execFileSync('sleep', ['0.3']);
  desktop.run('xdotool', ['click', String(button)]);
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
  click(at.x + tab.x, at.y + tab.y);
  await waitFor(() => wendo.exec('return document.querySelector("#tab-reminders").getAttribute("aria-selected") === "true"'),
    { what: 'the Reminders tab to open on a click' });
  const field = await rect('#panel-reminders input[type="text"]');
  click(at.x + field.x, at.y + field.y);
  desktop.run('xdotool', ['type', '--delay', '60', 'Tea']);
  await waitFor(() => wendo.exec('return document.querySelector("#panel-reminders input[type=\\"text\\"]").value === "Tea"'),
    { what: 'the typed text in the field' });
  await westonShot('settings');
});

test('the overlay stays above a focused native window; its transparent part lets clicks through; the bubble answers', async () => {
  // Hide the settings window, then give the native window the focus.
  await waitFor(() => {
    const [id] = visible();
    if (!id) return true;
    xw([XHELPER, 'close', id]);
    return false;
  }, { interval: 1500, what: 'the settings window to hide' });
  click(640, 120);
  await waitFor(() => nativeOut.includes('focus'), { what: 'the native window to take the focus' });

  const now = new Date(Date.now() + (new Date().getSeconds() > 50 ? 120000 : 60000));
  const reminder = {
    id: '', title: 'Stretch your legs', kind: 'custom', enabled: true, character: '',
    schedule: { type: 'once', date: `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`, time: `${pad(now.getHours())}:${pad(now.getMinutes())}` },
  };
  const added = await wendo.invoke('upsert_reminder', { reminder });
  assert.ok(added.ok, String(added.value));
  const id = added.value.reminders.find((r) => r.title === 'Stretch your legs').id;
  await waitFor(() => visible().length === 1, { timeout: 180000, what: 'the reminder to fire' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  await sleep(800);
  const seen = await wendo.exec(`
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    return { bubble: box(document.querySelector('.bubble')), done: box(document.querySelector('.btn.primary')),
      width: innerWidth, height: innerHeight, placement: window.__wendoOverlay.placement };`);
  const at = origin(visible()[0]);
  assert.deepEqual([at.x, at.y], [seen.placement.originX ?? at.x, 800 - seen.height], 'the overlay sits where it asked, on the bottom edge');

  // The native window is clicked again (above the overlay) and takes the
  // focus; the overlay stays above it.
  nativeOut = '';
  click(640, 120);
  await waitFor(() => nativeOut.includes('click'), { what: 'the click on the native window' });
  await sleep(500);
  const above = await westonShot('overlay-above-native');
  const bx = at.x + seen.bubble.left + 20, by = at.y + seen.bubble.top + 8;
  assert.ok(near(pixels(above, bx, by, 1, 1)[0][0], PAPER), `the bubble is on screen above the focused native window (${above})`);

  // A click on the overlay's transparent part reaches the native window.
  const tx = seen.bubble.left > seen.width / 2 ? 80 : seen.width - 80;
  const ty = 40;
  assert.ok(near(pixels(above, at.x + tx, at.y + ty, 1, 1)[0][0], BLUE), 'the native window shows through there');
  nativeOut = '';
  click(at.x + tx, at.y + ty);
  await waitFor(() => nativeOut.includes('click'), { what: 'the click to pass through the overlay' });

  // A click on "Done" answers: the one-time reminder is switched off.
  nativeOut = '';
  click(at.x + (seen.done.left + seen.done.right) / 2, at.y + (seen.done.top + seen.done.bottom) / 2);
  await waitFor(() => visible().length === 0, { timeout: 60000, what: 'the overlay to hide after the answer' });
  assert.ok(!nativeOut.includes('click'), 'the click on Done did not reach the native window');
  const answered = desktop.readData().reminders.find((r) => r.id === id);
  assert.deepEqual([answered.enabled, answered.nextDue], [false, null]);
});
