// Speed of the overlay page in Debian's Chromium on SwiftShader (software
// WebGL), with the fake shell: frames per second while the character walks
// off, and CPU time of the whole browser (page, GPU and network processes)
// during a session and while idle between sessions. Prints figures only.
//
//   node bench/overlay/speed.mjs [PACKS_DIR] [PACK_ID]
//
// PACKS_DIR is a web/characters folder (default: web/characters when it holds
// models, else the generated test packs). The session runs at device pixel
// ratio 1 and 2, so the cost of the pixel ratio shows side by side.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, fixturePacks, openOverlay, payload } from '../../tests/overlay/harness.mjs';
import { ROOT } from '../../tests/support/static-server.mjs';

const TICKS = 100; // clock ticks per second of /proc/<pid>/stat
const defaultDir = path.join(ROOT, 'web', 'characters');
const [packsDir = fs.existsSync(path.join(defaultDir, 'robot', 'model.glb')) ? defaultDir : '', packId = packsDir ? 'robot' : 'robo'] = process.argv.slice(2);

function packsFrom(dir) {
  const packs = {};
  for (const entry of fs.readdirSync(dir, { recursive: true })) {
    const file = path.join(dir, entry);
    if (fs.statSync(file).isFile()) packs[`/characters/${entry.split(path.sep).join('/')}`] = fs.readFileSync(file);
  }
  return packs;
}

// CPU seconds of all descendants of a process (the browser is launched as a
// child of this node process).
function treeCpu(rootPid) {
  const procs = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      procs.set(Number(name), { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / TICKS });
    } catch { /* gone */ }
  }
  let total = -(procs.get(rootPid)?.cpu ?? 0);
  const todo = [rootPid];
  while (todo.length) {
    const pid = todo.pop();
    total += procs.get(pid)?.cpu ?? 0;
    for (const [child, p] of procs) if (p.ppid === pid) todo.push(child);
  }
  return total;
}

async function measure(scale) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-angle=swiftshader', '--enable-unsafe-swiftshader', `--force-device-scale-factor=${scale}`],
  });
  const pid = process.pid;
  const packs = packsDir ? packsFrom(packsDir) : fixturePacks();
  const o = await openOverlay(browser, { packs, data: { settings: { character: packId, characters: [] } } });
  const frames = () => o.page.evaluate(() => window.__wendoOverlay.stage.frames);
  try {
    await o.page.waitForTimeout(3000); // preloading settles
    const idleStart = { cpu: treeCpu(pid), t: Date.now(), frames: await frames() };
    await o.page.waitForTimeout(10000);
    const idle = { cpu: treeCpu(pid) - idleStart.cpu, s: (Date.now() - idleStart.t) / 1000, frames: (await frames()) - idleStart.frames };

    const sessionStart = { cpu: treeCpu(pid), t: Date.now() };
    await o.fire(payload({ character: packId, stopAt: 'left' }));
    await o.bubbleShown();
    await o.page.click('.btn.primary');
    // The walk off starts once the character has left its stop.
    await o.page.waitForFunction(() => window.__wendoOverlay.stage.character?.root.position.x > 205, null, { timeout: 60000 });
    const walkStart = { f: await frames(), t: await o.page.evaluate(() => performance.now()) };
    await o.page.waitForFunction(() => !window.__wendoOverlay.stage.running, null, { timeout: 60000 });
    const walkEnd = { f: await frames(), t: await o.page.evaluate(() => performance.now()) };
    await o.finished();
    const session = { cpu: treeCpu(pid) - sessionStart.cpu, s: (Date.now() - sessionStart.t) / 1000 };
    const fps = (walkEnd.f - walkStart.f) / ((walkEnd.t - walkStart.t) / 1000);
    return { scale, fps, idle, session };
  } finally {
    await o.close();
    await browser.close();
  }
}

const pct = (cpu, s) => `${((100 * cpu) / s).toFixed(1)} % of a core`;
console.log(`overlay speed, pack "${packId}" from ${packsDir || 'generated test packs'}, window 1000 x 460 page pixels`);
const rows = [];
for (const scale of [1, 2]) rows.push(await measure(scale));
for (const r of rows) {
  console.log(`pixel ratio ${r.scale}: walk-off ${r.fps.toFixed(1)} frames/s; ` +
    `session ${r.session.cpu.toFixed(2)} s CPU in ${r.session.s.toFixed(1)} s (${pct(r.session.cpu, r.session.s)}); ` +
    `idle ${r.idle.cpu.toFixed(2)} s CPU in ${r.idle.s.toFixed(1)} s (${pct(r.idle.cpu, r.idle.s)}), ${r.idle.frames} frames drawn`);
}
if (rows.length === 2) console.log(`frame rate ratio, pixel ratio 2 to 1: ${(rows[1].fps / rows[0].fps).toFixed(2)}`);
