// Runs the overlay page in Debian's Chromium with the fake shell bridge under
// the real shell module, the page tests' server and small generated packs.
import { chromium } from 'playwright-core';
import { startServer } from '../support/static-server.mjs';
import { installFakeBridge } from '../web/fake-bridge.mjs';
import { makeModel } from './model.mjs';

export const CHROMIUM = process.env.WENDO_CHROMIUM ?? '/usr/bin/chromium';
export const VIEW = { width: 1000, height: 460 };

// One monitor 1000 x 600 at scale 1: the window takes its bottom 460 pixels.
export const MONITOR = {
  name: 'A',
  position: { x: 0, y: 0 },
  size: { width: 1000, height: 600 },
  workArea: { position: { x: 0, y: 0 }, size: { width: 1000, height: 600 } },
  scaleFactor: 1,
};

const manifest = (over) => ({
  type: 'gltf', model: 'model.glb', forward: '+z', turnToViewer: 0.35, tiltToViewer: 0.15, ...over,
});

// The demo fox (walk and idle only), "kitten" whose model is missing, and
// "robo" with every role but with short clips.
export function fixturePacks({ fox = true } = {}) {
  const packs = {
    '/characters/index.json': { packs: ['kitten', 'robo', 'fox-demo'] },
    '/characters/fox-demo/character.json': manifest({
      name: 'Demo fox', heightPx: 120, walkSpeed: 2.3, demo: true, animations: { walk: 'Walk', idle: 'Survey' },
    }),
    '/characters/kitten/character.json': manifest({
      name: 'Kitten', model: 'kitten.glb', heightPx: 140, walkSpeed: 1.8,
      animations: { walk: 'Walk', idle: 'Idle', sit: { clip: 'Sit', loop: true } },
    }),
    '/characters/robo/character.json': manifest({
      name: 'Robo', heightPx: 170, walkSpeed: 2.5,
      animations: {
        walk: 'Walking', idle: 'Idle', sit: { clip: 'Sitting', loop: false }, happy: { clip: 'ThumbsUp', loop: false },
        sad: { clip: 'No', loop: false }, pet: { clip: 'Wave', loop: false }, sleep: 'Sleep',
      },
    }),
    '/characters/robo/model.glb': makeModel({
      clips: { Walking: 1, Idle: 2, Sitting: 0.5, ThumbsUp: 0.8, No: 0.8, Wave: 0.6, Sleep: 2 },
      color: [0.3, 0.5, 0.9, 1],
    }),
  };
  if (fox) packs['/characters/fox-demo/model.glb'] = makeModel({ clips: { Walk: 1, Survey: 2, Sniff: 1 } });
  return packs;
}

// Watches for content-policy violations, and counts the page's live resize
// listeners so that a test sees one left behind.
function watchPage() {
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  // listener -> the function the window holds for it
  const live = new Map();
  const add = window.addEventListener.bind(window);
  const remove = window.removeEventListener.bind(window);
  window.addEventListener = (type, fn, options) => {
    if (type !== 'resize' || typeof fn !== 'function') return add(type, fn, options);
    const held = options?.once ? (...a) => { live.delete(fn); return fn(...a); } : fn;
    live.set(fn, held);
    return add(type, held, options);
  };
  window.removeEventListener = (type, fn, options) => {
    if (type !== 'resize' || !live.has(fn)) return remove(type, fn, options);
    const held = live.get(fn);
    live.delete(fn);
    return remove(type, held, options);
  };
  window.__resizeListeners = () => live.size;
}

export async function launch() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    ],
  });
  return browser;
}

// Opens the overlay page; resolves once it listens for "wendo://fire".
// packs: { "/characters/...": Buffer | string | object } stand in for the
// shipped packs; an object is served as JSON.
function packFixtures(packs) {
  return Object.fromEntries(Object.entries(packs).map(([p, body]) => [p, {
    body: Buffer.isBuffer(body) || typeof body === 'string' ? body : JSON.stringify(body),
  }]));
}

const within = (m, { x, y }) => x >= m.position.x && x < m.position.x + m.size.width
  && y >= m.position.y && y < m.position.y + m.size.height;

// What the core and the shell answer the overlay in these tests: the data for
// the preloads, the pointer, and the monitor under it and the primary one.
function overlayReplies({ data, monitors, primary, cursor }) {
  const value = (v) => ({ value: v });
  return {
    get_data: value(data),
    respond: value(null),
    join_meeting: value(null),
    overlay_finished: value(null),
    'shell:cursor_position': value(cursor),
    // The window is where the page put it.
    'shell:inner_position': { argsOf: 'shell:set_position' },
    'shell:monitor_from_point': value(monitors.find((m) => cursor && within(m, cursor)) ?? null),
    'shell:primary_monitor': value(primary === null ? null : monitors[primary] ?? null),
    'shell:set_position': value(null),
    'shell:set_size': value(null),
    'shell:show': value(null),
    'shell:hide': value(null),
    'shell:set_ignore_cursor_events': value(null),
    'shell:input_region': value(null),
  };
}

export async function openOverlay(browser, {
  packs = fixturePacks(), monitors = [MONITOR], primary = 0, cursor = { x: 100, y: 500 },
  data = { settings: { character: '', characters: [] } }, clock = false, reducedMotion = 'no-preference',
  fireOnFirstCall = null, platform = 'windows',
} = {}) {
  const server = await startServer({ fixtures: packFixtures(packs), replace: ['/characters/'] });
  const context = await browser.newContext({ viewport: VIEW, reducedMotion });
  try {
    return await openPage(server, context, { monitors, primary, cursor, data, clock, fireOnFirstCall, platform });
  } catch (error) {
    // A page that never came up must not leave the server holding the process open.
    await context.close().catch(() => {});
    await server.close();
    throw error;
  }
}

async function openPage(server, context, { monitors, primary, cursor, data, clock, fireOnFirstCall, platform }) {
  // Generous waits: the machine may be shared with builds and other browsers.
  context.setDefaultTimeout(120000);
  const page = await context.newPage();
  const console = [];
  page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => console.push(`pageerror: ${e.message}`));
  if (clock) await page.clock.install();
  // Like the desktop shell with a page made for a reminder: the held fire
  // event goes out when the page first calls (get_data), before the answer.
  const replies = overlayReplies({ data, monitors, primary, cursor });
  const queued = fireOnFirstCall
    ? { get_data: [{ ...replies.get_data, events: [{ event: 'wendo://fire', payload: fireOnFirstCall }] }] } : {};
  await installFakeBridge(page, { platform, replies, queued });
  await page.addInitScript(watchPage);
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.__fake.listening('wendo://fire') && window.__wendoOverlay);
  // Follow the character's x on every frame, for the walking checks.
  await page.evaluate(() => {
    const stage = window.__wendoOverlay.stage;
    const placeBubble = stage.onFrame;
    window.__xs = [];
    // When the bubble was last shown, on the page's (maybe fake) clock.
    const bubble = window.__wendoOverlay.bubble;
    const show = bubble.show.bind(bubble);
    bubble.show = (...args) => { window.__shownAt = Date.now(); show(...args); };
    stage.onFrame = () => {
      if (stage.character) window.__xs.push(Math.round(stage.character.root.position.x));
      placeBubble();
    };
  });
  return {
    page, server, console,
    fire: (payload) => page.evaluate((p) => window.__fake.emit('wendo://fire', p), payload),
    calls: (command) => page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.command === c), command),
    commands: () => page.evaluate(() => window.__fake.calls.map((x) => x.command)
      .filter((c) => !['shell:cursor_position', 'shell:inner_position', 'shell:set_ignore_cursor_events',
        'shell:input_region'].includes(c))),
    finished: () => page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'overlay_finished')),
    bubbleShown: () => page.waitForSelector('.bubble.show'),
    violations: () => page.evaluate(() => window.__cspViolations),
    async close() {
      await context.close();
      await server.close();
    },
  };
}

export const payload = (over = {}) => ({
  id: 'r1', title: 'Stretch your legs', kind: 'custom', userName: 'Sam', character: 'robo', test: false,
  eventStart: null, sizePercent: 100, stopAt: 'left', screen: 'mouse', waitSeconds: 60, ...over,
});
