// Runs the overlay page in Debian's Chromium with the fake shell, a loopback
// server and small generated packs.
import { chromium } from 'playwright-core';
import { makeModel } from './model.mjs';
import { startServer } from './server.mjs';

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

// The demo fox (walk and idle only), the cat without a model, and "robo"
// with every role but with short clips.
export function fixturePacks({ fox = true } = {}) {
  const packs = {
    '/characters/index.json': { packs: ['cat', 'robo', 'fox-demo'] },
    '/characters/fox-demo/character.json': manifest({
      name: 'Demo fox', heightPx: 120, walkSpeed: 2.3, demo: true, animations: { walk: 'Walk', idle: 'Survey' },
    }),
    '/characters/cat/character.json': manifest({
      name: 'Cat', model: 'cat.glb', heightPx: 140, walkSpeed: 1.8,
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

// Runs in the page before its scripts: the fake shell's state and log.
function installFakeShell(config) {
  const listeners = new Map();
  const inside = (m, x, y) => x >= m.position.x && x < m.position.x + m.size.width &&
    y >= m.position.y && y < m.position.y + m.size.height;
  window.__cspViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.__fakeShell = {
    calls: [],
    cursor: config.cursor,
    monitors: config.monitors,
    primary: config.primary,
    fail: {},
    async invoke(command, args) {
      this.calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})), t: performance.now() });
      // Like the desktop shell with a page made for a reminder: the held fire
      // event goes out when the page first calls, before the answer.
      if (config.fireOnFirstCall && this.calls.length === 1) this.emit('wendo://fire', config.fireOnFirstCall);
      if (this.fail[command]) throw this.fail[command];
      switch (command) {
        case 'get_data':
        case 'respond': return config.data;
        case 'shell:cursor_position': return { ...this.cursor };
        case 'shell:monitor_from_point': return this.monitors.find((m) => inside(m, args.x, args.y)) ?? null;
        case 'shell:primary_monitor': return this.primary === null ? null : this.monitors[this.primary] ?? null;
        default: return null;
      }
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(fn);
      return () => listeners.get(event).delete(fn);
    },
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    emit(event, payload) {
      for (const fn of listeners.get(event) ?? []) fn({ event, payload });
    },
  };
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
export async function openOverlay(browser, {
  packs = fixturePacks(), monitors = [MONITOR], primary = 0, cursor = { x: 100, y: 500 },
  data = { settings: { character: '', characters: [] } }, clock = false, reducedMotion = 'no-preference',
  fireOnFirstCall = null,
} = {}) {
  const server = await startServer({ packs });
  const context = await browser.newContext({ viewport: VIEW, reducedMotion });
  try {
    return await openPage(server, context, { monitors, primary, cursor, data, clock, fireOnFirstCall });
  } catch (error) {
    // A page that never came up must not leave the server holding the process open.
    await context.close().catch(() => {});
    await server.close();
    throw error;
  }
}

async function openPage(server, context, { monitors, primary, cursor, data, clock, fireOnFirstCall }) {
  // Generous waits: the machine may be shared with builds and other browsers.
  context.setDefaultTimeout(120000);
  const page = await context.newPage();
  const console = [];
  page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => console.push(`pageerror: ${e.message}`));
  if (clock) await page.clock.install();
  await page.addInitScript(installFakeShell, { cursor, monitors, primary, data, fireOnFirstCall });
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.__fakeShell.listening('wendo://fire') && window.__wendoOverlay);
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
    fire: (payload) => page.evaluate((p) => window.__fakeShell.emit('wendo://fire', p), payload),
    calls: (command) => page.evaluate((c) => window.__fakeShell.calls.filter((x) => !c || x.command === c), command),
    commands: () => page.evaluate(() => window.__fakeShell.calls.map((x) => x.command)
      .filter((c) => c !== 'shell:cursor_position' && c !== 'shell:set_ignore_cursor_events')),
    finished: () => page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.command === 'overlay_finished')),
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
