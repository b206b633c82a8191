// Wendo on sway (headless, pixman, no XWayland): GDK's Wayland backend and the
// overlay as a layer surface along the bottom of the output, above a normal
// native window that logs the clicks and keys it gets. A virtual pointer and
// a virtual keyboard stay in sway's seat for the whole run, as real ones
// would; screens come from grim. Once at output scale 1, once at scale 2.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chownSync, chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor, sleep } from '../e2e/harness.mjs';
import { KEY_CODES, keysAfterClicks, pixels } from './desktops.mjs';

const WENDO = process.env.WENDO_BIN;
const VPOINTER = process.env.VPOINTER_BIN;
const VKEYBOARD = process.env.VKEYBOARD_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshots here when set
const BEHIND = new URL('./behind_window.py', import.meta.url).pathname;

// sway as "nobody" (it refuses root) with its own runtime folder; resolves
// with the environment its clients need.
async function startSway(desktop, scale) {
  const d = join(desktop.dirs.root, 'sway');
  const run = join(d, 'run');
  mkdirSync(run, { recursive: true });
  const config = join(d, 'sway.config');
  // Logical size 1280x800 at either scale.
  writeFileSync(config, `xwayland disable\ndefault_border none\n` +
    `output HEADLESS-1 resolution ${1280 * scale}x${800 * scale} scale ${scale}\n`);
  chmodSync(desktop.dirs.root, 0o755);
  for (const p of [d, run]) chownSync(p, 65534, 65534);
  chmodSync(run, 0o700);
  chmodSync(config, 0o644);
  const sway = spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', 'env', '-i', 'PATH=/usr/bin:/bin',
    `HOME=${d}`, `XDG_RUNTIME_DIR=${run}`, 'WLR_BACKENDS=headless', 'WLR_RENDERER=pixman', 'WLR_LIBINPUT_NO_DEVICES=1',
    'sway', '-c', config], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  sway.stderr.on('data', (t) => (log += t));
  desktop.children.push(sway);
  const names = await waitFor(() => {
    const all = readdirSync(run);
    const socket = all.find((n) => /^wayland-\d+$/.test(n));
    const ipc = all.find((n) => n.startsWith('sway-ipc.'));
    return socket && ipc && { socket, ipc };
  }, { timeout: 30000, what: `sway to start: ${log.slice(-2000)}` });
  const env = { ...desktop.env, XDG_RUNTIME_DIR: run, WAYLAND_DISPLAY: names.socket, SWAYSOCK: join(run, names.ipc) };
  delete env.DISPLAY; // no X server to fall back on
  return env;
}

function swayDesktop(scale) {
  const s = {
    scale, desktop: null, env: null, wendo: null, pointer: null, dir: null, shots: 0,
    swaymsg: (...args) => execFileSync('swaymsg', args, { env: s.env, encoding: 'utf8' }),
    tree: () => JSON.parse(s.swaymsg('-t', 'get_tree')),
    // The first window that passes `test`, or null.
    node(test) {
      const walk = (n) => (test(n) ? n : [...(n.nodes ?? []), ...(n.floating_nodes ?? [])].map(walk).find(Boolean));
      return walk(s.tree()) ?? null;
    },
    focusedNode: () => s.node((n) => n.focused),
    focused: () => s.focusedNode()?.name ?? null,
    behind: () => readFileSync(join(s.dir, `behind-scale${scale}.log`), 'utf8'),
    // Moves the virtual pointer to a point of the layout (logical pixels).
    async point(cmd) {
      const seen = s.pointerOut.length;
      s.pointer.stdin.write(`${cmd}\n`);
      await waitFor(() => s.pointerOut.length > seen && s.pointerOut.slice(seen).includes('ok'), { what: `the pointer: ${cmd}` });
    },
    async click(x, y) {
      await s.point(`move ${Math.round(x)} ${Math.round(y)}`);
      await sleep(300);
      await s.point('click');
    },
    // A letter typed on the virtual keyboard; done once sway has taken it.
    async key(letter) {
      const seen = s.keyboardOut.length;
      s.keyboard.stdin.write(`key ${KEY_CODES[letter]}\n`);
      await waitFor(() => s.keyboardOut.slice(seen).includes('ok'), { what: `the keyboard: ${letter}` });
    },
    shot(name) {
      const file = join(s.dir, `${String(++s.shots).padStart(2, '0')}-scale${scale}-${name}.png`);
      execFileSync('grim', [file], { env: s.env });
      return file;
    },
    pointerOut: '',
    keyboardOut: '',
  };
  return s;
}

// Records the page's answers.
const spyAnswers = (w) => w.exec(`const ov = window.__wendoOverlay;
  window.__answers = [];
  const answer = ov.answer.bind(ov);
  ov.answer = (p, action) => { if (!ov.answered) window.__answers.push(action); answer(p, action); };`);

// The overlay once its bubble shows: boxes in page pixels, the page's size.
async function overlayBoxes(wendo) {
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  await sleep(800);
  return wendo.exec(`
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const c = window.__wendoOverlay.stage.characterRect();
    return { bubble: box(document.querySelector('.bubble')), done: box(document.querySelector('.btn.primary')),
      character: c && { left: c.left, top: c.top, right: c.right, bottom: c.bottom }, width: innerWidth, height: innerHeight,
      ratio: devicePixelRatio };`);
}

for (const scale of [1, 2]) {
  describe(`sway at output scale ${scale}`, () => {
    const s = swayDesktop(scale);
    let seen = null;

    before(async () => {
      s.desktop = await startDesktop();
      s.dir = SHOTS ?? mkdtempSync(join(tmpdir(), 'wendo-sway-'));
      mkdirSync(s.dir, { recursive: true });
      s.env = await startSway(s.desktop, scale);
      s.desktop.env = s.env; // the tray's calls and Wendo use the same session
      s.pointer = spawn(VPOINTER, ['1280', '800'], { env: s.env, stdio: ['pipe', 'pipe', 'inherit'] });
      s.pointer.stdout.on('data', (t) => (s.pointerOut += t));
      s.desktop.children.push(s.pointer);
      await waitFor(() => s.pointerOut.includes('ready'), { what: 'the virtual pointer' });
      s.keyboard = spawn(VKEYBOARD, [], { env: s.env, stdio: ['pipe', 'pipe', 'inherit'] });
      s.keyboard.stdout.on('data', (t) => (s.keyboardOut += t));
      s.desktop.children.push(s.keyboard);
      await waitFor(() => s.keyboardOut.includes('ready'), { what: 'the virtual keyboard' });
      writeFileSync(join(s.dir, `behind-scale${scale}.log`), '');
      const behind = spawn(BEHIND, [join(s.dir, `behind-scale${scale}.log`)], { env: { ...s.env, GDK_BACKEND: 'wayland' }, stdio: 'ignore' });
      s.desktop.children.push(behind);
      await waitFor(() => s.focused() === 'behind', { what: 'the native window to take the focus' });
      s.wendo = await startWendo(s.desktop, WENDO);
    });

    after(async () => {
      await s.wendo?.quit();
      await s.desktop?.stop();
      if (!SHOTS && s.dir) rmSync(s.dir, { recursive: true, force: true });
    });

    test('Wendo runs on Wayland: its first-run settings window is a sway window with the focus', async () => {
      await waitFor(() => s.focused() === 'Wendo', { timeout: 60000, what: 'the settings window to take the focus' });
      assert.equal(s.focusedNode().shell, 'xdg_shell', 'a native Wayland window');
      s.shot('settings');
      // Closed, it hides; the native window has the focus again.
      s.swaymsg('[title="^Wendo$"]', 'kill');
      await waitFor(() => s.focused() === 'behind', { what: 'the native window to have the focus back' });
    });

    // An open window asks for the focus through xdg-activation; sway 1.7 by
    // default ("focus_on_window_activation urgent") marks it urgent instead.
    test('the tray\'s left click opens the settings window with the focus; open, it asks for the focus', async () => {
      try {
        s.desktop.tray('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
        await waitFor(() => s.focused() === 'Wendo', { timeout: 30000, what: 'the settings window to open with the focus' });
        s.swaymsg('[title="^behind$"]', 'focus');
        await waitFor(() => s.focused() === 'behind', { what: 'the native window to take the focus' });
        s.desktop.tray('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
        await waitFor(() => s.focused() === 'Wendo' || s.node((n) => n.name === 'Wendo')?.urgent,
          { timeout: 30000, what: 'the open settings window to ask for the focus' });
      } finally {
        s.swaymsg('[title="^Wendo$"]', 'kill');
        await waitFor(() => s.focused() === 'behind', { what: 'the native window to have the focus back' });
      }
    });

    test('a test reminder walks out along the bottom above the native window, without the focus; walking, it lets clicks through', async () => {
      await s.wendo.useWindow('/reminders.html');
      assert.ok((await s.wendo.invoke('test_reminder', { id: 'water' })).ok);
      // The character takes clicks only once it can be petted: held where it
      // is while it walks in, a click on it reaches the native window.
      await waitFor(() => s.wendo.useWindow('/index.html'), { timeout: 60000, what: 'the overlay page' });
      const walking = await waitFor(() => s.wendo.exec(`
        const s = window.__wendoOverlay.stage, c = s.character, r = s.characterRect();
        if (!c || !s.walk || !r || r.left < 40 || r.right > s.width - 40) return null;
        window.__walkSpeed = c.baseSpeed;
        c.baseSpeed = 0;
        return { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2, height: innerHeight };`),
      { timeout: 60000, interval: 50, what: 'the character walking in' });
      await sleep(600); // the page reports the region of the held character
      const before = s.behind();
      await s.click(walking.x, 800 - walking.height + walking.y);
      await waitFor(() => s.behind().slice(before.length).includes('press'),
        { what: `the click on the walking character at ${walking.x},${800 - walking.height + walking.y} to reach the native window` });
      assert.equal(await s.wendo.exec('return !!window.__wendoOverlay.stage.walk && !window.__wendoOverlay.pettable'), true, 'still walking');
      await s.wendo.exec('window.__wendoOverlay.stage.character.baseSpeed = window.__walkSpeed;');
      seen = await overlayBoxes(s.wendo);
      assert.equal(seen.ratio, scale, 'the page draws at the output scale');
      assert.equal(seen.width, 1280, 'the overlay spans the output');
      assert.equal(seen.height, 460, 'the overlay is 460 page pixels high');
      assert.equal(s.focused(), 'behind', 'the native window keeps the focus');
      // Screens until the bubble (light; the native window is blue) is drawn:
      // the compositor may show a frame or two behind the page.
      const top = 800 - seen.height;
      const inPixels = (r) => [r.left, top + r.top, r.right - r.left, r.bottom - r.top].map((v) => Math.round(v * scale));
      const bubbleBox = inPixels(seen.bubble);
      let shot;
      await waitFor(() => {
        shot = s.shot('overlay');
        const light = pixels(shot, ...bubbleBox).flat().filter(([r, g, b]) => r > 200 && g > 200 && b > 200).length;
        return light > bubbleBox[2] * bubbleBox[3] * 0.5;
      }, { timeout: 30000, interval: 1000, what: 'the bubble on screen' });
      // The character (any pixel but the native window's blue) in the bottom band.
      const drawn = pixels(shot, ...inPixels(seen.character)).flat().filter(([r, , b]) => !(b > 150 && r < 80)).length;
      assert.ok(drawn > 50 * scale * scale, `the character shows above the native window (${drawn} pixels other than the native window's blue in ${shot})`);
      // Nothing of Wendo above the band: all blue there.
      const above = pixels(shot, 0, 0, 1280 * scale, 10).flat().filter(([r, , b]) => !(b > 150 && r < 80)).length;
      assert.equal(above, 0, 'the native window shows above the overlay\'s band');
    });

    test('a click on a transparent part and a key press reach the native window', async () => {
      assert.ok(seen, 'the overlay is up');
      const top = 800 - seen.height;
      const x = seen.bubble.left > seen.width / 2 ? 80 : 1200;
      const before = s.behind();
      await s.click(x, top + 40);
      await waitFor(() => s.behind().slice(before.length).includes('press'), { what: `the native window to get the click at ${x},${top + 40}` });
      assert.equal(s.focused(), 'behind');
      await s.key('w');
      await waitFor(() => s.behind().includes('key w'), { what: `the key to reach the native window: ${s.behind()}` });
    });

    // Enough rounds to catch a fault that shows one time in two.
    test('with the bubble standing, keys typed after a click on the bubble, the character or a transparent part reach the native window, every time', async () => {
      assert.ok(seen, 'the overlay is up');
      await keysAfterClicks({ wendo: s.wendo, top: 800 - seen.height, click: s.click, key: s.key, behind: s.behind, rounds: 9 });
      assert.equal(s.focused(), 'behind');
    });

    test('a click on the bubble\'s button answers, and the keyboard stays with the native window', async () => {
      assert.ok(seen, 'the overlay is up');
      const top = 800 - seen.height;
      const done = { x: (seen.done.left + seen.done.right) / 2, y: top + (seen.done.top + seen.done.bottom) / 2 };
      const before = s.behind();
      await spyAnswers(s.wendo);
      await s.click(done.x, done.y);
      await waitFor(() => s.wendo.exec('return !window.__wendoOverlay.busy'), { timeout: 30000, what: 'the reminder to be answered and end' });
      assert.deepEqual(await s.wendo.exec('return window.__answers'), ['done']);
      assert.ok(!s.behind().slice(before.length).includes('press'), 'the click went to the bubble, not through it');
      s.shot('answered');
      await s.key('k');
      await waitFor(() => s.behind().includes('key k'), { what: 'a key after the click to reach the native window' });
    });
  });
}
