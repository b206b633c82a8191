// Screenshots of one session for a look by eye (not a test):
//   node tests/overlay/screenshots.mjs OUTDIR [PACKS_DIR] [PACK_ID]
// PACKS_DIR is a web/characters folder; without it the generated test packs
// are used. The page is drawn over a plain desktop colour.
import fs from 'node:fs';
import path from 'node:path';
import { fixturePacks, launch, openOverlay, payload } from './harness.mjs';

const [out = '/tmp/wendo-shots', packsDir, packId = 'robo'] = process.argv.slice(2);
fs.mkdirSync(out, { recursive: true });

function packsFrom(dir) {
  const packs = {};
  for (const entry of fs.readdirSync(dir, { recursive: true })) {
    const file = path.join(dir, entry);
    if (fs.statSync(file).isFile()) packs[`/characters/${entry.split(path.sep).join('/')}`] = fs.readFileSync(file);
  }
  return packs;
}

const browser = await launch();
const o = await openOverlay(browser, { packs: packsDir ? packsFrom(packsDir) : fixturePacks() });
const shot = async (name) => {
  await o.page.evaluate(() => { document.documentElement.style.background = '#4f6d7a'; });
  await o.page.screenshot({ path: path.join(out, `${name}.png`) });
};
try {
  await o.fire(payload({ character: packId, stopAt: 'left', title: 'Stand up and stretch your legs' }));
  await o.page.waitForFunction(() => window.__wendoOverlay.stage.character?.root.position.x > 60, null, { timeout: 60000 });
  await shot('1-walk-in');
  await o.bubbleShown();
  await o.page.waitForTimeout(800);
  await shot('2-bubble');
  await o.page.click('.btn.primary');
  await o.page.waitForTimeout(350);
  await shot('3-reaction');
  await o.page.waitForFunction(() => window.__wendoOverlay.stage.character?.root.position.x > 450, null, { timeout: 60000 });
  await shot('4-walk-off');
  await o.finished();
  console.log(o.console.filter((l) => !l.includes('GL Driver')).join('\n'));
  console.log('policy violations:', await o.violations());
} finally {
  await o.close();
  await browser.close();
}
