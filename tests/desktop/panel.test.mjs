// Wendo's tray item in a real panel: Xfce's panel and window manager, a
// StatusNotifierItem host from Debian's packages, driven with real clicks.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, waitFor, sleep } from '../e2e/harness.mjs';
import { startXfce, screenshot, findColour, difference, pixels } from './desktops.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshots here when set
const SVG = new URL('../../platform/linux/desktop/app.wendo.desktop.svg', import.meta.url).pathname;
const TEAL = [0x14, 0xb8, 0xa6];
const PANEL = { x: 0, y: 0, w: 1600, h: 26 }; // the default layout's top panel
let desktop, xfce, wendo, dir;
let shotCount = 0;
const shot = (name) => screenshot(desktop, join(dir, `${String(++shotCount).padStart(2, '0')}-${name}.png`));

// Wendo's icons in the panel, once there: teal squares, the tray's being the
// rightmost (the task list's buttons come first).
function icons() {
  return findColour(shot('panel'), PANEL, TEAL, 6).filter((b) => b.w >= 12 && b.h >= 12);
}
const iconBox = () => icons().at(-1) ?? null;

const closeSettingsWindow = () => desktop.closeWindows(XHELPER);

before(async () => {
  dir = SHOTS ?? mkdtempSync(join(tmpdir(), 'wendo-panel-'));
  mkdirSync(dir, { recursive: true });
  desktop = await startDesktop();
  xfce = await startXfce(desktop);
  wendo = spawn(WENDO, [], { env: desktop.env, stdio: 'ignore' });
  desktop.children.push(wendo);
  await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 60000, what: 'the first-run settings window' });
  xfce.start(); // the panel starts after Wendo
});

after(async () => {
  await xfce?.stop();
  await desktop?.stop();
  if (!SHOTS && dir) rmSync(dir, { recursive: true, force: true });
});

test('a panel started after Wendo shows its icon at the panel size, crisp', async () => {
  // The panel may draw the icon at a first size before its layout settles
  // (seen once: 16 px for a moment): measure once two looks agree.
  let last = null;
  const box = await waitFor(() => {
    const seen = iconBox();
    const settled = seen && last && JSON.stringify(seen) === JSON.stringify(last);
    last = seen;
    return settled && seen;
  }, { timeout: 60000, interval: 700, what: 'Wendo\'s icon in the panel, settled' });
  assert.equal(box.w, box.h, `a square icon: ${JSON.stringify(box)}`);
  assert.ok(box.h <= PANEL.h, 'it fits the panel');
  // Crisp: the picture drawn at exactly this size, not another size scaled.
  const file = join(dir, `${String(++shotCount).padStart(2, '0')}-panel-icon.png`);
  desktop.run('import', ['-window', 'root', file]);
  const [bg] = pixels(file, box.x0 - 3, box.y0 + (box.h >> 1), 1, 1)[0];
  const flat = (size, from = size) => {
    const out = join(dir, `icon-${from}-to-${size}.png`);
    execFileSync('sh', ['-c', `rsvg-convert -w ${from} -h ${from} "$1" | convert png:- -background "rgb(${bg.join(',')})" -flatten -resize ${size}x${size} "$2"`,
      'sh', SVG, out]);
    return out;
  };
  const exact = difference(file, { x: box.x0, y: box.y0, w: box.w, h: box.h }, flat(box.w));
  // A neighbouring size scaled to fit differs by 0.015 or more.
  const scaled = difference(file, { x: box.x0, y: box.y0, w: box.w, h: box.h }, flat(box.w, box.w + 2));
  assert.ok(exact < 0.013 && exact < scaled * 0.75, `the panel's icon is the ${box.w} px picture (difference ${exact}, a scaled one ${scaled})`);
});

test('a left click on the icon shows the settings window, with the icon in the task list', async () => {
  await closeSettingsWindow();
  const box = await waitFor(iconBox, { what: 'the icon' });
  desktop.run('xdotool', ['mousemove', String(box.x0 + (box.w >> 1)), String(box.y0 + (box.h >> 1)), 'click', '1']);
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window after a left click' });
  // The task list's button for the window shows the same icon.
  await waitFor(() => icons().length === 2, { interval: 500, what: 'the icon on the window\'s task list button' });
});

test('a right click opens the menu of five entries; clicking "Pause for 1 hour" pauses', async () => {
  await closeSettingsWindow();
  const box = await waitFor(iconBox, { what: 'the icon' });
  const before = shot('before-menu');
  desktop.run('xdotool', ['mousemove', String(box.x0 + (box.w >> 1)), String(box.y0 + (box.h >> 1)), 'click', '3']);
  // The menu is what changed on screen below the panel.
  const menu = await waitFor(() => {
    const after = shot('menu');
    const g = execFileSync('sh', ['-c', 'convert "$1" "$2" -compose difference -composite -crop 1600x874+0+26 +repage -threshold 2% -trim info:-',
      'sh', before, after], { encoding: 'utf8' }).match(/ (\d+)x(\d+) \d+x\d+([+-]\d+)([+-]\d+)/);
    if (!g) return null;
    const m = { w: Number(g[1]), h: Number(g[2]), x: Number(g[3]), y: Number(g[4]) + 26, file: after };
    return m.w > 60 && m.h > 40 ? m : null;
  }, { interval: 500, what: 'the menu' });
  // Its entries are the bands of rows that differ from its background: four
  // labels and the faint line of the separator.
  const rows = pixels(menu.file, menu.x, menu.y, menu.w, menu.h);
  const paper = rows[menu.h >> 1][8]; // the margin left of the labels
  const inked = rows.map((row) => row.slice(10, -10).some((p) => p.some((v, i) => Math.abs(v - paper[i]) > 3)));
  const bands = [];
  inked.forEach((ink, j) => {
    if (!ink) return;
    const last = bands.at(-1);
    if (last && last.end === j - 1) last.end = j;
    else bands.push({ start: j, end: j });
  });
  const inner = bands.filter((b) => b.start > 2 && b.end < menu.h - 3);
  assert.equal(inner.length, 5, `four labels and a separator: ${JSON.stringify(inner)} (${menu.file})`);
  const labels = inner.filter((b) => b.end - b.start >= 4);
  assert.equal(labels.length, 4, `four labels: ${JSON.stringify(inner)}`);
  const separator = inner.find((b) => b.end - b.start < 4);
  assert.ok(separator.start > labels[2].end && separator.end < labels[3].start, 'the separator comes before "Quit Wendo"');
  const pause = labels[2];
  const clickedFrom = Math.floor(Date.now() / 1000);
  desktop.run('xdotool', ['mousemove', String(menu.x + 40), String(menu.y + ((pause.start + pause.end) >> 1))]);
  await sleep(300);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => desktop.readData().settings.pausedUntil, { what: 'pausedUntil in the data file' });
  const clickedBy = Math.ceil(Date.now() / 1000);
  // An hour from the moment of the click, which lies between the two readings.
  const until = desktop.readData().settings.pausedUntil;
  assert.ok(until >= clickedFrom + 3600 && until <= clickedBy + 3600, `paused until ${until}, clicked between ${clickedFrom} and ${clickedBy}`);
});

test('a panel restarted while Wendo runs shows the icon again', async () => {
  await xfce.stop();
  await waitFor(() => !iconBox(), { what: 'the panel to go' });
  xfce.start();
  await waitFor(iconBox, { timeout: 60000, interval: 500, what: 'the icon in the restarted panel' });
});
