#!/usr/bin/env node
// Renders every character model in each role its manifest maps to one PNG,
// in headless Chromium with the stage's lighting, tilt and turn.
//   node tools/modelgen/sheet.mjs [--zoom=N] [out.png, default build-dev/characters.png] [pack ids...]
// --zoom draws the characters N times their stage size, to look at details.
import fs from 'node:fs';
import path from 'node:path';
import { startServer, ROOT } from '../../tests/support/static-server.mjs';
import { launchBrowser } from '../../tests/web/browser.mjs';

const args = process.argv.slice(2);
const zoomArg = args.find((a) => a.startsWith('--zoom='));
const zoom = zoomArg ? Number(zoomArg.slice(7)) || 1 : 1;
const rest = args.filter((a) => a !== zoomArg);
const out = path.resolve(rest[0] ?? path.join(ROOT, 'build-dev', 'characters.png'));
let packs = rest.slice(1);
if (!packs.length) {
  const index = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'characters', 'index.json'), 'utf8'));
  packs = index.packs.filter((id) => {
    const m = JSON.parse(fs.readFileSync(path.join(ROOT, 'web', 'characters', id, 'character.json'), 'utf8'));
    return fs.existsSync(path.join(ROOT, 'web', 'characters', id, m.model));
  });
}
const server = await startServer({ mounts: ['node_modules', 'tools'] });
const browser = await launchBrowser({ webgl: true });
try {
  const page = await browser.context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') console.error(m.text()); });
  page.on('pageerror', (e) => console.error(e.message));
  await page.goto(`${server.origin}/tools/modelgen/sheet.html`);
  await page.waitForFunction(() => window.sheetReady === true);
  const url = await page.evaluate(([p, z]) => window.renderSheet({ packs: p, zoom: z }), [packs, zoom]);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, Buffer.from(url.split(',')[1], 'base64'));
  console.log(out);
} finally {
  await browser.close();
  await server.close();
}
