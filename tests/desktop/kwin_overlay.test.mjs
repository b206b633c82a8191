// Wendo on KDE's KWin 5.27 (virtual backend, no XWayland): GDK's Wayland
// backend and the overlay as a layer surface along the bottom, above a
// maximized native window that logs the clicks and keys it gets. Input goes
// through KWin's fake-input protocol, screens through its ScreenShot2
// interface. KWin's program carries a file capability this container cannot
// grant, so a copy without it is bound over it in a private mount namespace.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { showTestBubble, sleep, startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';
import { KEY_CODES, keysAfterClicks, pixels } from './desktops.mjs';

const WENDO = process.env.WENDO_BIN;
const FAKE_INPUT = process.env.KWIN_FAKE_INPUT_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshots here when set
const BEHIND = new URL('./behind_window.py', import.meta.url).pathname;
const SHOOT = new URL('./kwin_shot.py', import.meta.url).pathname;

let desktop, env, dir, wendo, input, inputOut = '', kwinLog = '', seen = null, shots = 0;
const behind = () => readFileSync(join(dir, 'behind.log'), 'utf8');

// Records the page's answers.
const spyAnswers = (w) => w.exec(`const ov = window.__wendoOverlay;
  window.__answers = [];
  const answer = ov.answer.bind(ov);
  ov.answer = (p, action) => { if (!ov.answered) window.__answers.push(action); answer(p, action); };`);

async function send(cmd) {
  const before = inputOut.length;
  input.stdin.write(`${cmd}\n`);
  await waitFor(() => inputOut.slice(before).includes('ok'), { what: `KWin's fake input: ${cmd}` });
}
async function click(x, y) {
  await send(`move ${Math.round(x)} ${Math.round(y)}`);
  await sleep(300);
  await send('click');
}
function shot(name) {
  const file = join(dir, `${String(++shots).padStart(2, '0')}-kwin-${name}.png`);
  execFileSync('/usr/bin/python3', [SHOOT, file, '1280', '800'], { env, timeout: 30000 });
  return file;
}

before(async () => {
  desktop = await startDesktop();
  dir = SHOTS ?? mkdtempSync(join(tmpdir(), 'wendo-kwin-'));
  mkdirSync(dir, { recursive: true });
  const run = join(desktop.dirs.root, 'kwin-run');
  mkdirSync(run, { recursive: true, mode: 0o700 });
  const nocap = join(desktop.dirs.root, 'kwin_nocap');
  copyFileSync('/usr/bin/kwin_wayland', nocap);
  env = { ...desktop.env, XDG_RUNTIME_DIR: run, WAYLAND_DISPLAY: 'kwin-wendo' };
  delete env.DISPLAY; // no X server to fall back on
  const kwinEnv = { ...env, KWIN_WAYLAND_NO_PERMISSION_CHECKS: '1', KWIN_SCREENSHOT_NO_PERMISSION_CHECKS: '1' };
  delete kwinEnv.WAYLAND_DISPLAY;
  const kwin = spawn('unshare', ['-m', 'sh', '-c', `mount --bind ${nocap} /usr/bin/kwin_wayland && exec /usr/bin/kwin_wayland ` +
    '--virtual --width 1280 --height 800 --no-lockscreen --no-global-shortcuts --no-kactivities --socket kwin-wendo'],
  { env: kwinEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  kwin.stdout.on('data', (t) => (kwinLog += t));
  kwin.stderr.on('data', (t) => (kwinLog += t));
  desktop.children.push(kwin);
  await waitFor(() => existsSync(join(run, 'kwin-wendo')), { timeout: 60000, what: `KWin to start: ${kwinLog.slice(-2000)}` });
  input = spawn(FAKE_INPUT, [], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  input.stdout.on('data', (t) => (inputOut += t));
  input.stderr.on('data', (t) => (inputOut += t));
  desktop.children.push(input);
  await waitFor(() => inputOut.includes('ready'), { timeout: 30000, what: `KWin's fake input: ${inputOut}` });
  writeFileSync(join(dir, 'behind.log'), '');
  desktop.children.push(spawn(BEHIND, ['--maximize', join(dir, 'behind.log')], { env: { ...env, GDK_BACKEND: 'wayland' }, stdio: 'ignore' }));
  desktop.env = env;
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
  if (!SHOTS && dir) rmSync(dir, { recursive: true, force: true });
});

test('the settings window is a native window; hidden, the native window takes clicks and keys', async () => {
  await waitFor(async () => { await wendo.useWindow('/reminders.html'); return true; }, { timeout: 60000, what: 'the first-run settings window' });
  await waitFor(() => wendo.exec('return !!document.querySelector("#tab-reminders")'), { what: 'the settings page' });
  shot('settings');
  assert.ok((await wendo.invoke('shell:hide')).ok);
  await sleep(500);
  await click(640, 200);
  await waitFor(() => behind().includes('press'), { what: 'the native window to take a click' });
  await send(`key ${KEY_CODES.w}`);
  await waitFor(() => behind().includes('key w'), { what: 'the native window to take a key' });
});

test('a test reminder walks out along the bottom above the native window', async () => {
  await showTestBubble(wendo);
  await sleep(800);
  seen = await wendo.exec(`
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const c = window.__wendoOverlay.stage.characterRect();
    return { bubble: box(document.querySelector('.bubble')), done: box(document.querySelector('.btn.primary')),
      character: c && { left: c.left, top: c.top, right: c.right, bottom: c.bottom }, width: innerWidth, height: innerHeight };`);
  assert.equal(seen.width, 1280, 'the overlay spans the output');
  assert.equal(seen.height, 460);
  const file = shot('overlay');
  const c = seen.character;
  const top = 800 - seen.height;
  const drawn = pixels(file, Math.round(c.left), Math.round(top + c.top), Math.round(c.right - c.left), Math.round(c.bottom - c.top))
    .flat().filter(([r, , b]) => !(b > 150 && r < 80)).length;
  assert.ok(drawn > 50, `the character shows above the native window (${drawn} pixels other than the native window's blue in ${file})`);
});

test('a click on a transparent part and a key press reach the native window', async () => {
  assert.ok(seen, 'the overlay is up');
  const top = 800 - seen.height;
  const x = seen.bubble.left > seen.width / 2 ? 80 : 1200;
  const before = behind().length;
  await click(x, top + 40);
  await waitFor(() => behind().slice(before).includes('press'), { what: `the native window to get the click at ${x},${top + 40}` });
  await send(`key ${KEY_CODES.k}`);
  await waitFor(() => behind().slice(before).includes('key k'), { what: 'the key to reach the native window' });
});

// KWin 5.27 activates a layer surface that is clicked, whatever its keyboard
// mode. Enough rounds to catch a fault that shows one time in two.
test('with the bubble standing, keys typed after a click on the bubble, the character or a transparent part reach the native window, every time', async () => {
  assert.ok(seen, 'the overlay is up');
  await keysAfterClicks({ wendo, top: 800 - seen.height, click, key: (letter) => send(`key ${KEY_CODES[letter]}`), behind, rounds: 9 });
});

test('a click on the bubble\'s button answers, and keys still go to the native window', async () => {
  assert.ok(seen, 'the overlay is up');
  const top = 800 - seen.height;
  const before = behind().length;
  await spyAnswers(wendo);
  await click((seen.done.left + seen.done.right) / 2, top + (seen.done.top + seen.done.bottom) / 2);
  await waitFor(() => wendo.exec('return !window.__wendoOverlay.busy'), { timeout: 30000, what: 'the reminder to be answered and end' });
  assert.deepEqual(await wendo.exec('return window.__answers'), ['done']);
  assert.ok(!behind().slice(before).includes('press'), 'the click went to the bubble, not through it');
  shot('answered');
  await send(`key ${KEY_CODES.w}`);
  await waitFor(() => behind().slice(before).includes('key w'), { what: `a key after the click to reach the native window: ${behind().slice(before)}` });
});
