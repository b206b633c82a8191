// Real desktop components around the harness's private X display and bus:
// Xfce's panel with its window manager, and weston with XWayland. Screen
// helpers read pixels with ImageMagick.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, waitFor } from '../e2e/harness.mjs';

// xfwm4, then the panel with the default layout (without it the panel asks
// how to set itself up). Returns a handle that can restart the panel.
export async function startXfce(desktop) {
  const conf = join(desktop.dirs.config, 'xfce4', 'xfconf', 'xfce-perchannel-xml');
  mkdirSync(conf, { recursive: true });
  copyFileSync('/etc/xdg/xfce4/panel/default.xml', join(conf, 'xfce4-panel.xml'));
  const wm = spawn('xfwm4', ['--compositor=off'], { env: desktop.env, stdio: 'ignore' });
  desktop.children.push(wm);
  await waitFor(() => desktop.run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'), { what: 'xfwm4' });
  const xfce = {
    panel: null,
    start() {
      xfce.panel = spawn('xfce4-panel', [], { env: desktop.env, stdio: 'ignore' });
      desktop.children.push(xfce.panel);
    },
    async stop() {
      const p = xfce.panel;
      if (!p || p.exitCode !== null) return;
      const gone = new Promise((r) => p.on('exit', r));
      desktop.run('xfce4-panel', ['--quit']);
      await Promise.race([gone, sleep(5000)]);
      p.kill('SIGKILL');
    },
  };
  return xfce;
}

// The screen as a PNG file.
export function screenshot(desktop, file) {
  desktop.run('import', ['-window', 'root', file]);
  return file;
}

// Pixels of a region as rows of [r, g, b].
export function pixels(file, x, y, w, h) {
  const raw = execFileSync('convert', [file, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-depth', '8', 'rgb:-']);
  const rows = [];
  for (let j = 0; j < h; j++) {
    const row = [];
    for (let i = 0; i < w; i++) {
      const k = (j * w + i) * 3;
      row.push([raw[k], raw[k + 1], raw[k + 2]]);
    }
    rows.push(row);
  }
  return rows;
}

export const near = (a, b, tolerance = 12) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

// Boxes of the pixels near a colour within a region, one per run of
// columns that have such pixels, left to right.
export function findColour(file, region, colour, tolerance = 10) {
  const rows = pixels(file, region.x, region.y, region.w, region.h);
  const boxes = [];
  for (let i = 0; i < region.w; i++) {
    const ys = rows.map((row, j) => (near(row[i], colour, tolerance) ? j : -1)).filter((j) => j >= 0);
    if (!ys.length) continue;
    const x = region.x + i, y0 = region.y + ys[0], y1 = region.y + ys.at(-1);
    const last = boxes.at(-1);
    if (last && last.x1 === x - 1) Object.assign(last, { x1: x, y0: Math.min(last.y0, y0), y1: Math.max(last.y1, y1) });
    else boxes.push({ x0: x, x1: x, y0, y1 });
  }
  return boxes.map((b) => ({ ...b, w: b.x1 - b.x0 + 1, h: b.y1 - b.y0 + 1 }));
}

// Root mean square difference (0..1) between a region of the screen and a
// picture of the same size.
export function difference(file, region, picture) {
  const out = execFileSync('sh', ['-c',
    `convert "$1" -crop "$2" +repage png:- | compare -metric RMSE png:- "$3" null: 2>&1 || true`, 'sh',
    file, `${region.w}x${region.h}+${region.x}+${region.y}`, picture], { encoding: 'utf8' });
  return Number(out.match(/\(([\d.e-]+)\)/)[1]);
}

// Letters as Linux key codes (linux/input-event-codes.h), for the virtual
// keyboards of the Wayland tests.
export const KEY_CODES = {
  a: 30, b: 48, c: 46, d: 32, e: 18, f: 33, g: 34, h: 35, i: 23, j: 36, k: 37, l: 38, m: 50,
  n: 49, o: 24, p: 25, q: 16, r: 19, s: 31, t: 20, u: 22, v: 47, w: 17, x: 45, y: 21, z: 44,
};

// With a reminder's bubble standing over a native window that logs its
// presses and keys (`behind()`): rounds of a click on the bubble's text, on
// the character (which pets it) and on a transparent part, each followed by
// a key. Every key must reach the native window: the overlay never holds the
// keyboard, whatever was clicked. `top` is the overlay's top edge in the
// layout, whose pixels are page pixels; `click(x, y)` clicks there and
// `key(letter)` types a letter.
export async function keysAfterClicks({ wendo, top, click, key, behind, rounds = 9 }) {
  await wendo.useWindow('/index.html');
  await wendo.exec(`
    window.__clicks = 0;
    window.__hearts = 0;
    document.addEventListener('click', () => { window.__clicks += 1; }, true);
    new MutationObserver((changes) => {
      for (const c of changes) window.__hearts += [...c.addedNodes].filter((n) => n.classList?.contains('heart')).length;
    }).observe(document.getElementById('ui'), { childList: true });`);
  const letters = 'abcdefghijklmnopqrstuvwxyz';
  const kinds = ['bubble', 'character', 'through'];
  for (let round = 0; round < rounds; round++) {
    const kind = kinds[round % kinds.length];
    const letter = letters[round % letters.length];
    const page = await wendo.exec(`
      const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
      return { text: box(document.querySelector('.bubble-text').getBoundingClientRect()),
        bubble: box(document.querySelector('.bubble').getBoundingClientRect()),
        character: box(window.__wendoOverlay.stage.characterRect()), width: innerWidth,
        clicks: window.__clicks, hearts: window.__hearts };`);
    const mid = (r) => ({ x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 });
    const at = kind === 'bubble' ? mid(page.text)
      : kind === 'character' ? { x: mid(page.character).x, y: mid(page.character).y + 20 }
        : { x: page.bubble.left > page.width / 2 ? 80 : page.width - 80, y: 40 };
    const what = `round ${round + 1}, a click on ${kind === 'through' ? 'a transparent part' : `the ${kind}`}`;
    const seen = behind().length;
    await click(at.x, top + at.y);
    if (kind === 'through') {
      await waitFor(() => behind().slice(seen).includes('press'), { what: `${what}: the native window to get it` });
    } else {
      await waitFor(() => wendo.exec(`return window.__clicks > ${page.clicks}`), { what: `${what}: the page to get it` });
      if (kind === 'character') {
        await waitFor(() => wendo.exec(`return window.__hearts > ${page.hearts}`),
          { what: `${what}: hearts` });
      }
      // The page has the click, so the overlay has heard of any keyboard
      // focus the compositor gave it with the press.
      await waitFor(() => wendo.exec('return !document.hasFocus()'), { what: `${what}: the overlay to hold no keyboard` });
    }
    await key(letter);
    await waitFor(() => behind().slice(seen).includes(`key ${letter}`), { timeout: 10000, what: `${what}: the key "${letter}"` })
      .catch((error) => { throw new Error(`${error.message}; the native window got ${JSON.stringify(behind().slice(seen))}`); });
  }
}
