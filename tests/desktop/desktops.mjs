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
