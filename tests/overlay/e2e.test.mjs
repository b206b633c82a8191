// The overlay in the real app: a due reminder walks out over the desktop,
// clicks pass through its transparent part, "Done" answers, the data file
// takes the answer and the overlay hides. Needs a build with test hooks
// (WENDO_BIN) and the X helper (XHELPER_BIN); see tests/e2e/harness.mjs.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { bubbleSettled, pointerPolled, showTestBubble, sleep, startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshots here when set
let desktop;
let wendo;

const ROOT = path.join(import.meta.dirname, '..', '..');

before(async () => {
  desktop = await startDesktop();
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

const pad = (n) => String(n).padStart(2, '0');

// Colour of one screen pixel as [r, g, b].
function pixel(file, x, y) {
  const out = execFileSync('convert', [file, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  const m = out.match(/\((\d+),(\d+),(\d+)/);
  return m.slice(1, 4).map(Number);
}

const near = (a, b, tolerance = 12) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

test('a due reminder walks out over the desktop and takes its answer', async () => {
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window of a first start' });
  await desktop.closeWindows(XHELPER);

  // A blue window beneath the overlay's bottom middle, where the bubble shows.
  const target = spawn(XHELPER, ['target', '500', '560', '600', '340'], { env: desktop.env });
  let clicks = '';
  target.stdout.on('data', (d) => { clicks += d; });
  desktop.children.push(target);
  await waitFor(() => clicks.includes('ready'), { what: 'the click target' });
  desktop.run('xdotool', ['mousemove', '300', '850']);

  await wendo.useWindow('/reminders.html');
  assert.ok((await wendo.invoke('get_data')).ok, 'the app answers page commands');

  // A one-time reminder at the next minute (past times are refused), or the
  // one after when this minute is nearly over.

  const now = new Date(Date.now() + (new Date().getSeconds() > 50 ? 120000 : 60000));
  const reminder = {
    id: '', title: 'Stretch your legs', kind: 'custom', enabled: true, character: '',
    schedule: { type: 'once', date: `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`, time: `${pad(now.getHours())}:${pad(now.getMinutes())}` },
  };
  const added = await wendo.invoke('upsert_reminder', { reminder });
  assert.ok(added.ok, String(added.value));
  const id = added.value.reminders.find((r) => r.title === 'Stretch your legs').id;

  await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 180000, what: 'the scheduler to fire the reminder' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  await bubbleSettled(wendo);
  const seen = await wendo.exec(`
    const ov = window.__wendoOverlay;
    const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const rect = ov.stage.characterRect();
    return { placement: ov.placement, character: rect && { ...rect }, bubble: box(document.querySelector('.bubble')),
      done: box(document.querySelector('.btn.primary')), note: document.querySelector('.bubble-note').hidden ? null : document.querySelector('.bubble-note').textContent,
      text: document.querySelector('.bubble-text').textContent, width: innerWidth, height: innerHeight };`);
  assert.equal(seen.text, 'Stretch your legs');
  assert.deepEqual([seen.width, seen.height], [1600, 460]);
  assert.equal(seen.placement.originY, 900 - 460);
  const packs = fs.existsSync(path.join(ROOT, 'web', 'characters', 'index.json'));
  if (packs) assert.ok(seen.character, 'a character walked in');
  else assert.equal(seen.note, 'No character model found');

  // The screen shows the bubble (and the character) over the blue window.
  const dir = SHOTS ?? fs.mkdtempSync(path.join(os.tmpdir(), 'wendo-shot-'));
  fs.mkdirSync(dir, { recursive: true });
  const shot = path.join(dir, 'overlay-bubble.png');
  desktop.run('import', ['-window', 'root', shot]);
  const oy = seen.placement.originY;
  assert.ok(near(pixel(shot, seen.bubble.left + 20, oy + seen.bubble.top + 6), [0xf4, 0xfa, 0xf9]), 'bubble paper on screen');
  assert.ok(near(pixel(shot, 1050, 600), [0x33, 0x66, 0xcc]), 'the window beneath shows through');
  if (seen.character) {
    const c = seen.character;
    const column = [0.3, 0.5, 0.7].map((f) => pixel(shot, (c.left + c.right) / 2, oy + c.top + f * (c.bottom - c.top)));
    assert.ok(column.some((p) => !near(p, [0, 0, 0], 20)), `character drawn: ${JSON.stringify(column)}`);
  }

  // A click on the transparent part reaches the window beneath.
  desktop.run('xdotool', ['mousemove', '1050', '600']);
  await pointerPolled(wendo, 1050, 600, true);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => clicks.includes('click 1050 600'), { what: 'the click to pass through' });

  // A click on "Done" answers.
  clicks = '';
  const dx = Math.round((seen.done.left + seen.done.right) / 2);
  const dy = Math.round(oy + (seen.done.top + seen.done.bottom) / 2);
  desktop.run('xdotool', ['mousemove', String(dx), String(dy)]);
  await pointerPolled(wendo, dx, dy, false);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 60000, what: 'the overlay to hide' });
  assert.ok(!clicks.includes('click'), 'the click on Done did not pass through');
  const answered = desktop.readData().reminders.find((r) => r.id === id);
  // "Done" switches a one-time reminder off.
  assert.deepEqual([answered.enabled, answered.nextDue], [false, null]);
  assert.equal(await wendo.exec('return window.__wendoOverlay.busy'), false);
  if (!SHOTS) fs.rmSync(dir, { recursive: true, force: true });
});

test('test_reminder walks the asked character in; its answer changes no reminder', async () => {
  await wendo.useWindow('/reminders.html');
  const data = await wendo.invoke('get_data');
  assert.ok(data.ok, String(data.value));
  const water = () => desktop.readData().reminders.find((r) => r.id === 'water');
  const before = water();
  await showTestBubble(wendo, { character: 'robot', shown: () => desktop.visibleWindows().length === 1 });
  const seen = await wendo.exec(`
    const r = document.querySelector('.btn:not(.primary)').getBoundingClientRect();
    return { note: document.querySelector('.bubble-note').textContent, text: document.querySelector('.bubble-text').textContent,
      pack: window.__wendoOverlay.stage.character?.pack.manifest.id, later: { x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 },
      originY: window.__wendoOverlay.placement.originY };`);
  assert.deepEqual([seen.note, seen.text, seen.pack], ['Test reminder', 'did you drink water?', 'robot']);
  const [lx, ly] = [Math.round(seen.later.x), Math.round(seen.originY + seen.later.y)];
  desktop.run('xdotool', ['mousemove', String(lx), String(ly)]);
  await pointerPolled(wendo, lx, ly, false);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 60000, what: 'the overlay to hide' });
  assert.equal(water().nextDue, before.nextDue);
});

// The character takes clicks only while it can be petted (standing with its
// bubble); walking in, a click on it reaches the window beneath.
test('a walking character lets clicks through to the window beneath; standing with its bubble, it takes them', async () => {
  // A window under the overlay's whole band.
  const target = spawn(XHELPER, ['target', '0', '440', '1600', '460'], { env: desktop.env });
  let clicks = '';
  target.stdout.on('data', (d) => { clicks += d; });
  desktop.children.push(target);
  await waitFor(() => clicks.includes('ready'), { what: 'the click target' });
  // With the pointer in the middle, the character walks in from the right
  // edge to the middle: a long walk.
  desktop.run('xdotool', ['mousemove', '800', '200']);
  await wendo.useWindow('/reminders.html');
  const fired = await wendo.invoke('test_reminder', { id: 'water' });
  assert.ok(fired.ok, String(fired.value));
  await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 60000, what: 'the overlay to show' });
  await wendo.useWindow('/index.html');
  // Held where it is once it is wholly on screen: still walking, but it stays
  // under the pointer.
  const walking = await waitFor(() => wendo.exec(`
    const ov = window.__wendoOverlay, s = ov.stage, c = s.character, r = s.characterRect();
    if (!c || !s.walk || !r || r.left < 40 || r.right > s.width - 40) return null;
    window.__walkSpeed = c.baseSpeed;
    c.baseSpeed = 0;
    return { x: ov.placement.originX + (r.left + r.right) / 2, y: ov.placement.originY + (r.top + r.bottom) / 2 };`),
  { timeout: 60000, interval: 50, what: 'the character walking in' });
  const [wx, wy] = [Math.round(walking.x), Math.round(walking.y)];
  // Long enough for the page to report the region of the held character.
  await sleep(600);
  assert.equal(await wendo.exec('return !!window.__wendoOverlay.stage.walk && !window.__wendoOverlay.pettable'), true, 'still walking');
  desktop.run('xdotool', ['mousemove', String(wx), String(wy)]);
  await pointerPolled(wendo, wx, wy, true);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => clicks.includes(`click ${wx} ${wy}`), { what: `the click on the walking character at ${wx},${wy} to pass through` });

  // Let it arrive; standing with the bubble, a click on it pets it.
  await wendo.exec('const c = window.__wendoOverlay.stage.character; c.baseSpeed = window.__walkSpeed;');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  await bubbleSettled(wendo);
  const standing = await wendo.exec(`
    const ov = window.__wendoOverlay, r = ov.stage.characterRect();
    return { x: ov.placement.originX + (r.left + r.right) / 2, y: ov.placement.originY + (r.top + r.bottom) / 2 + 20 };`);
  const [sx, sy] = [Math.round(standing.x), Math.round(standing.y)];
  clicks = '';
  desktop.run('xdotool', ['mousemove', String(sx), String(sy)]);
  await pointerPolled(wendo, sx, sy, false);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => wendo.exec('return document.querySelectorAll("#ui .heart").length === 3'), { what: 'hearts over the petted character' });
  assert.ok(!clicks.includes('click'), `the click on the standing character did not pass through: ${clicks}`);

  await wendo.exec('document.querySelector(".btn.primary").click()');
  await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 60000, what: 'the overlay to hide' });
  target.kill();
});

test('a short wait runs out in the page: "ignored", the overlay hides and the core takes the next showing at once', async () => {
  await wendo.useWindow('/reminders.html');
  const data = await wendo.invoke('get_data');
  assert.ok(data.ok, String(data.value));
  const saved = await wendo.invoke('save_settings', { settings: { ...data.value.settings, waitSeconds: 10 } });
  assert.ok(saved.ok, String(saved.value));
  assert.equal(saved.value.settings.waitSeconds, 10);

  // Run alone, the test fires soon after start-up: the overlay page must be listening first.
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!window.__wendoOverlay'), { timeout: 60000, what: 'the overlay page' });
  // What the page is told to wait, from the fire event itself.
  await wendo.exec(`
    const ov = window.__wendoOverlay;
    window.__waits = [];
    const run = ov.run.bind(ov);
    ov.run = (p) => { window.__waits.push(p.waitSeconds); return run(p); };`);
  await wendo.useWindow('/reminders.html');
  // The settings window may be open when this test runs alone.
  const shown = desktop.visibleWindows().length;
  const fired = await wendo.invoke('test_reminder', { id: 'water', character: null });
  assert.ok(fired.ok, String(fired.value));
  await waitFor(() => desktop.visibleWindows().length === shown + 1, { timeout: 60000, what: 'the overlay to show' });
  await wendo.useWindow('/index.html');
  await wendo.exec(`
    const ov = window.__wendoOverlay;
    window.__answers = [];
    const answer = ov.answer.bind(ov);
    ov.answer = (p, action) => { if (!ov.answered) window.__answers.push(action); answer(p, action); };`);
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  // Nobody answers: the page's own time-out ends the session, long before the core's watchdog.
  await waitFor(() => desktop.visibleWindows().length === shown, { timeout: 90000, what: 'the overlay to hide after the wait' });
  // The page was told to wait 10 s and its own time-out answered; its waiting
  // rules are the rules tests'.
  assert.deepEqual(await wendo.exec('return window.__waits'), [10]);
  assert.deepEqual(await wendo.exec('return window.__answers'), ['ignored']);
  await waitFor(() => wendo.exec('return window.__wendoOverlay.busy === false'), { what: 'the page to finish' });

  // overlay_finished ended the session in the core: the next showing is taken.
  await wendo.useWindow('/reminders.html');
  const again = await wendo.invoke('test_reminder', { id: 'water', character: null });
  assert.ok(again.ok, String(again.value));
  await waitFor(() => desktop.visibleWindows().length === shown + 1, { timeout: 60000, what: 'the overlay to show again' });
});
