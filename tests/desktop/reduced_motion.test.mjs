// A desktop that asked for less animation (GTK's gtk-enable-animations off in
// settings.ini, as GNOME's and Xfce's settings set it): in the real app the
// character shows at its stop from the first frame drawn and fades in, and
// after the answer fades out where it stood. Needs a build with test hooks
// (WENDO_BIN) and the X helper (XHELPER_BIN).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { bubbleSettled, showTestBubble, startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshot here when set
let desktop;
let wendo;

before(async () => {
  desktop = await startDesktop();
  const gtk = path.join(desktop.dirs.config, 'gtk-3.0');
  fs.mkdirSync(gtk, { recursive: true });
  fs.writeFileSync(path.join(gtk, 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n');
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

// Colour of one screen pixel as [r, g, b].
function pixel(file, x, y) {
  const out = execFileSync('convert', [file, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  return out.match(/\((\d+),(\d+),(\d+)/).slice(1, 4).map(Number);
}

// Every drawn frame of the overlay: the character's x and the stage's opacity
// on screen; for the first frame also where its pixels are (page pixels, from
// the drawing buffer just rendered, whatever the opacity).
const RECORD = `
  const stage = window.__wendoOverlay.stage;
  const render = stage.renderer.render.bind(stage.renderer);
  window.__frames = [];
  stage.renderer.render = (scene, camera) => {
    render(scene, camera);
    const c = stage.character;
    if (!c) return;
    const frame = { x: c.root.position.x, opacity: Number(getComputedStyle(stage.renderer.domElement).opacity) };
    if (!window.__frames.length) {
      const gl = stage.renderer.getContext();
      const [w, h] = [gl.drawingBufferWidth, gl.drawingBufferHeight];
      const px = new Uint8Array(w * h * 4);
      gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
      let [minX, maxX] = [w, -1];
      for (let i = 3; i < px.length; i += 4) {
        if (px[i] < 128) continue;
        const x = (i >> 2) % w;
        minX = Math.min(minX, x);
        maxX = Math.max(maxX, x);
      }
      const sx = stage.width / w;
      frame.drawn = maxX < 0 ? null : { left: minX * sx, right: (maxX + 1) * sx };
      const r = stage.characterRect();
      frame.rect = r && { left: r.left, right: r.right };
    }
    window.__frames.push(frame);
  };
  const answer = window.__wendoOverlay.answer.bind(window.__wendoOverlay);
  window.__answers = [];
  window.__wendoOverlay.answer = (p, action) => {
    if (!window.__wendoOverlay.answered) window.__answers.push(action);
    answer(p, action);
  };`;

test('with animations off, the character fades in at its stop and fades out where it stood', async () => {
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window of a first start' });
  await desktop.closeWindows(XHELPER);
  await wendo.useWindow('/reminders.html');
  assert.ok((await wendo.invoke('prepare_test')).ok, 'the overlay page is made ahead');
  await waitFor(async () => {
    await wendo.useWindow('/index.html');
    return wendo.exec('return !!window.__wendoOverlay && window.__wendoOverlay.motion.desktop');
  }, { timeout: 60000, what: 'the overlay page to hear the desktop asks for less motion' });
  const media = await wendo.exec('return matchMedia("(prefers-reduced-motion: reduce)").matches');
  console.log(`# WebKit's own prefers-reduced-motion under this setting: ${media}`);
  await wendo.exec(RECORD);

  await wendo.useWindow('/reminders.html');
  await showTestBubble(wendo, { character: null, shown: () => desktop.visibleWindows().length === 1 });
  await bubbleSettled(wendo);
  const seen = await wendo.exec(`
    const ov = window.__wendoOverlay;
    const c = ov.stage.character;
    return { x: c && c.root.position.x, rect: c && { ...ov.stage.characterRect() }, frames: window.__frames.splice(0),
      placement: ov.placement, transform: getComputedStyle(document.querySelector('.bubble')).transform };`);
  assert.ok(seen.rect, 'a character came');
  const [first] = seen.frames;
  assert.equal(first.x, seen.x, 'the first frame drawn has it at its stop');
  assert.ok(first.drawn, 'the first frame draws it');
  const mid = (r) => (r.left + r.right) / 2;
  // Where the frame's own pixels are against where the stage places the
  // character in that frame: the tail's sway and the turn to the viewer move
  // the drawn box a little; a walk-in would start a screen away.
  assert.ok(first.rect, 'the first frame has the character placed');
  assert.ok(Math.abs(mid(first.drawn) - mid(first.rect)) <= (first.rect.right - first.rect.left) / 2,
    `drawn around x ${mid(first.drawn)} in the first frame, placed at ${mid(first.rect)}`);
  assert.ok(seen.frames.every((f) => f.x === seen.x), 'it never walked');
  assert.ok(first.opacity < 0.2, `it fades in: ${first.opacity}`);
  assert.equal(seen.frames.at(-1).opacity, 1);
  assert.equal(seen.transform, 'none');

  // The screen at its stop, with the bubble over it.
  const dir = SHOTS ?? fs.mkdtempSync(path.join(os.tmpdir(), 'wendo-motion-'));
  fs.mkdirSync(dir, { recursive: true });
  const shot = path.join(dir, 'reduced-motion-stop.png');
  desktop.run('import', ['-window', 'root', shot]);
  const oy = seen.placement.originY;
  const column = [0.3, 0.5, 0.7].map((f) => pixel(shot, mid(seen.rect), oy + seen.rect.top + f * (seen.rect.bottom - seen.rect.top)));
  assert.ok(column.some((p) => p.some((v) => v > 20)), `the character is on screen: ${JSON.stringify(column)}`);

  await wendo.exec('document.querySelector(".btn.primary").click()');
  await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 60000, what: 'the overlay to hide' });
  const off = await wendo.exec('return { frames: window.__frames.splice(0), answers: window.__answers }');
  assert.deepEqual(off.answers, ['done']);
  assert.ok(off.frames.length > 0);
  assert.ok(off.frames.every((f) => f.x === seen.x), 'it never walked off');
  assert.equal(off.frames.at(-1).opacity, 0, 'it faded out');
  if (!SHOTS) fs.rmSync(dir, { recursive: true, force: true });
});
