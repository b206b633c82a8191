// How often the overlay page reports its input region on Linux (each report
// is a call to the shell and a new input region for the compositor), in
// Debian's Chromium on SwiftShader with the fake shell: one session of the
// pack walking in, standing with its bubble for STAND seconds, answered and
// walking off. Prints, per phase, the reports, their rate, the shortest and
// the median gap between them on the page's clock, and the frames drawn.
//
//   node bench/overlay/region_pace.mjs [PACK_ID]
//
// Environment: STAND (seconds the bubble stands, 5). The page sends a report
// at once when the bubble comes or goes or the character becomes pettable or
// not, and otherwise no more often than every REGION_MS (web/overlay/rules.js).
import { launch, fixturePacks, openOverlay, payload } from '../../tests/overlay/harness.mjs';
import { REGION_MS } from '../../web/overlay/rules.js';

const [packId = 'robo'] = process.argv.slice(2);
const STAND = Number(process.env.STAND ?? 5);

const browser = await launch();
const o = await openOverlay(browser, { platform: 'linux', packs: fixturePacks() });
try {
  await o.page.evaluate(() => {
    const ov = window.__wendoOverlay;
    const w = ov.shell.currentWindow;
    const send = w.setInputRegion;
    window.__reports = [];
    window.__frames = [];
    const onFrame = ov.stage.onFrame;
    const phase = () => (ov.answered ? 'walking off' : ov.bubble.visible ? 'standing' : 'walking in');
    ov.stage.onFrame = () => {
      window.__frames.push({ at: performance.now(), phase: phase() });
      onFrame();
    };
    w.setInputRegion = (rects, shown) => {
      window.__reports.push({ at: performance.now(), phase: phase() });
      return send(rects, shown);
    };
  });
  await o.fire(payload({ character: packId, stopAt: 'left' }));
  await o.bubbleShown();
  await o.page.waitForTimeout(STAND * 1000);
  await o.page.click('.btn.primary');
  await o.finished();
  const { reports, frames } = await o.page.evaluate(() => ({ reports: window.__reports, frames: window.__frames }));

  console.log(`input region reports of one session, pack "${packId}", REGION_MS ${REGION_MS}:`);
  for (const name of ['walking in', 'standing', 'walking off']) {
    const drawn = frames.filter((f) => f.phase === name);
    const sent = reports.filter((r) => r.phase === name);
    const span = drawn.length > 1 ? (drawn.at(-1).at - drawn[0].at) / 1000 : 0;
    const gaps = sent.slice(1).map((r, i) => r.at - sent[i].at).sort((a, b) => a - b);
    const median = gaps.length ? gaps[gaps.length >> 1].toFixed(0) : '-';
    const shortest = gaps.length ? gaps[0].toFixed(0) : '-';
    const rate = span > 0 ? (sent.length / span).toFixed(2) : '-';
    console.log(`${name.padEnd(11)}: ${String(sent.length).padStart(3)} reports in ${span.toFixed(1)} s (${rate}/s), ` +
      `gap shortest ${shortest} ms, median ${median} ms; ${drawn.length} frames`);
  }
} finally {
  await o.close();
  await browser.close();
}
