// The overlay on X11 at scale 2: the window is 460 x scale physical pixels
// high, and its input shape covers the bubble and the character at that
// scale and nothing else. (Two monitors cannot be made here: this Xvfb and
// Xephyr accept RandR monitors from xrandr --setmonitor but never list them.)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, test } from 'node:test';
import { bubbleSettled, showTestBubble, startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
const SHAPE = process.env.SHAPE_BIN;
const SHOTS = process.env.WENDO_SHOTS; // keep the screenshots here when set
let desktop;
let wendo;

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

async function start(env) {
  await wendo?.quit();
  await desktop?.stop();
  desktop = await startDesktop(env, { screen: '2560x1080' });
  wendo = await startWendo(desktop, WENDO);
}

// The overlay's X window (mapped, named "Wendo", the one that is not the
// settings window) once its bubble stands still; its place and input shape.
async function overlayShown(screen) {
  await wendo.useWindow('/reminders.html');
  const data = await wendo.invoke('get_data');
  assert.ok((await wendo.invoke('save_settings', { settings: { ...data.value.settings, screen } })).ok);
  await showTestBubble(wendo, { timeout: 150000 });
  await bubbleSettled(wendo);
  const o = await read();
  if (SHOTS) desktop.run('import', ['-window', 'root', `${SHOTS}/monitors-${screen}-${o.page.ratio}.png`]);
  return o;
}

// The page's boxes and the overlay window's place and input shape, read now.
async function read() {
  const page = await wendo.exec(`
    const box = (r) => r && { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    return { bubble: box(document.querySelector('.bubble').getBoundingClientRect()),
      character: box(window.__wendoOverlay.stage.characterRect()), width: innerWidth, height: innerHeight,
      ratio: devicePixelRatio };`);
  const ids = desktop.run('xdotool', ['search', '--onlyvisible', '--name', '^Wendo$']).trim().split('\n');
  const shapes = ids.map((id) => parseShape(execFileSync(SHAPE, [id], { env: desktop.env, encoding: 'utf8' })));
  // The settings window of the first run may be up too; the overlay stands on the bottom edge.
  const shape = shapes.find((s) => s.window.y + s.window.height === 1080);
  assert.ok(shape, `an overlay window among ${JSON.stringify(shapes)}`);
  return { page, ...shape };
}

function parseShape(text) {
  const nums = (line) => line.split(' ').slice(1).map(Number);
  const lines = text.trim().split('\n');
  const [x, y, width, height] = nums(lines[0]);
  return { window: { x, y, width, height }, input: lines.slice(1).map(nums).map(([x, y, width, height]) => ({ x, y, width, height })) };
}

const holds = (outer, r, slack = 0) => outer.x <= r.x + slack && outer.y <= r.y + slack
  && outer.x + outer.width >= r.x + r.width - slack && outer.y + outer.height >= r.y + r.height - slack;
const scaled = (b, s) => ({ x: b.left * s, y: b.top * s, width: (b.right - b.left) * s, height: (b.bottom - b.top) * s });

async function answer() {
  await wendo.exec('document.querySelector(".btn.primary").click()');
  await waitFor(() => wendo.exec('return !window.__wendoOverlay.busy'), { timeout: 150000, what: 'the session to end' });
}

test('at scale 2 the window is 920 physical pixels high and its input shape covers the bubble and the character', async () => {
  await start({ GDK_SCALE: '2' });
  desktop.run('xdotool', ['mousemove', '1500', '300']);
  const o = await overlayShown('mouse');
  assert.equal(o.page.ratio, 2, 'drawn at the device pixel ratio');
  assert.deepEqual(o.window, { x: 0, y: 160, width: 2560, height: 920 });
  assert.deepEqual([o.page.width, o.page.height], [1280, 460]);
  // The character still turns to face the viewer on a slow machine: the page
  // sends its box at most every 100 ms, one drawn frame behind.
  let last = '';
  await waitFor(async () => {
    const now = await read();
    const bubble = scaled(now.page.bubble, 2);
    const character = scaled(now.page.character, 2);
    const area = now.input.reduce((sum, r) => sum + r.width * r.height, 0);
    const margins = (b) => (b.width + 24) * (b.height + 24);
    last = JSON.stringify({ bubble, character, input: now.input, area });
    return now.input.some((r) => holds(r, bubble)) && now.input.some((r) => holds(r, character, 2)) &&
      area <= margins(bubble) + margins(character) + 1000;
  }, { timeout: 60000, interval: 1000, what: 'the input shape to cover the bubble and the character and no more' })
    .catch((error) => assert.fail(`${error.message}: ${last}`));
  await answer();
});
