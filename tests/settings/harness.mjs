// Opens the settings page in Debian's Chromium against the fake shell bridge, with
// a fake clock, a fixed zone and locale (playwright gives every launch a
// fresh profile), and watches for script errors and
// content-policy violations.
import { chromium } from 'playwright-core';
import { startServer } from '../support/static-server.mjs';
import { installFakeBridge } from '../web/fake-bridge.mjs';
import { AGENDA, LOCALE, NOW, TIME_ZONE, fixtureData } from './fixtures/data.mjs';

export const CHROMIUM = process.env.WENDO_CHROMIUM ?? '/usr/bin/chromium';

const manifest = (id, name, model, credits) => JSON.stringify({
  id, name, type: 'gltf', model, heightPx: 120, animations: { walk: 'Walk', idle: 'Idle' }, credits,
});
const GLB = Buffer.concat([Buffer.from('glTF'), Buffer.alloc(8)]);

// The packs the page lists, in place of the shipped ones: this fixture cat,
// the user's pick, has no model; the others do.
export const PACK_FILES = {
  '/characters/index.json': JSON.stringify({ packs: ['cat', 'robot', 'worker', 'fox-demo'] }),
  '/characters/cat/character.json': manifest('cat', 'Cat', 'cat.glb', ''),
  '/characters/robot/character.json': manifest('robot', 'Robot', 'model.glb', 'Made for Wendo'),
  '/characters/robot/model.glb': GLB,
  '/characters/worker/character.json': manifest('worker', 'Worker', 'model.glb', ''),
  '/characters/worker/model.glb': GLB,
  '/characters/fox-demo/character.json': manifest('fox-demo', 'Demo fox (placeholder)', 'model.glb', 'Original model made for Wendo'),
  '/characters/fox-demo/model.glb': GLB,
};

export const DATA_CHANGED = 'wendo://data-changed';

// The core's answer to a command that changed the data: the new data, sent
// to the page as "wendo://data-changed" too, as every change is.
export const changed = (data) => ({ value: data, events: [{ event: DATA_CHANGED, payload: data }] });

// What the core and the shell answer the page unless a test says otherwise.
// Commands that change the data answer with `data` unchanged: a test that
// looks at a change sets the answer the core would give it.
function replies({
  data, agenda = AGENDA, update = null, waiting = null, autostart = false, version = '0.1.1',
  updateSource = 'manifest', trayHost = { present: true }, saveProblem = null, fail = {},
}) {
  const value = (v) => ({ value: v });
  const base = {
    get_data: value(data),
    agenda: value(agenda),
    get_waiting: value(waiting),
    tray_host: value(trayHost),
    get_save_problem: value(saveProblem),
    test_reminder: value(null),
    prepare_test: value(null),
    play_chime: value(null),
    join_meeting: value(null),
    sync_calendars: value(null),
    list_desktop_calendars: value([]),
    'shell:version': value(version),
    'shell:update_source': value(updateSource),
    'shell:autostart_is_enabled': value(autostart),
    'shell:autostart_enable': value(null),
    'shell:autostart_disable': value(null),
    'shell:update_check': value(update),
    // The installation ends when the test lets it (release()); its progress
    // comes as events the test sends.
    'shell:update_install': { value: null, held: true },
  };
  for (const command of ['save_settings', 'pause', 'set_enabled', 'upsert_reminder', 'delete_reminder',
    'add_calendar', 'update_calendar', 'reconnect_calendar', 'remove_calendar', 'add_desktop_calendar']) base[command] = changed(data);
  for (const [command, sentence] of Object.entries(fail)) base[command] = { error: sentence };
  return base;
}

export async function launch() {
  const server = await startServer({ fixtures: Object.fromEntries(Object.entries(PACK_FILES).map(([p, body]) => [p, { body }])), replace: ['/characters/'] });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', '--lang=en-GB',
    ],
  });
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// Opens a fresh page. `config` sets the answers: data, agenda, update,
// waiting, saveProblem, autostart, version, updateSource, trayHost; fail ({ command: sentence });
// replies and
// queued as the fake bridge takes them, over the ones made from the rest;
// slow and platform go to the fake as they are. `tab` is stored under
// "wendo.tab" before the page loads.
export async function openPage(env, { config = {}, tab, colorScheme = 'light', viewport = { width: 460, height: 720 }, waitReady = true } = {}) {
  const context = await env.browser.newContext({ locale: LOCALE, timezoneId: TIME_ZONE, colorScheme, viewport });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(`policy: ${m.text()}`);
  });
  // The clock stands still at NOW; tests move it with runFor and fastForward,
  // so timings hold however slow the machine is. It runs from a minute before
  // until paused, so that a slow machine never passes NOW in between.
  await page.clock.install({ time: NOW * 1000 - 60000 });
  await page.clock.pauseAt(NOW * 1000);
  const { replies: over = {}, queued = {}, slow, platform, ...world } = config;
  await installFakeBridge(page, {
    replies: { ...replies({ data: fixtureData(), ...world }), ...over }, queued, slow, platform,
  });
  await page.addInitScript((storedTab) => {
    if (storedTab !== undefined) localStorage.setItem('wendo.tab', storedTab);
  }, tab);
  await page.goto(`${env.server.origin}/reminders.html`);
  if (waitReady) await page.waitForSelector('#app:not([aria-busy]) .tabs');
  return {
    page,
    problems,
    calls: (command) => page.evaluate((c) => window.__fake.calls.filter((x) => x.command === c).map((x) => x.args), command),
    // Sets the answer of every later call of `command`.
    reply: (command, reply) => page.evaluate(([c, r]) => window.__fake.reply(c, r), [command, reply]),
    // Answers the next calls of `command`, one each, before the standing answer.
    queue: (command, ...replies) => page.evaluate(([c, r]) => window.__fake.queue(c, ...r), [command, replies]),
    // The data as the core sends it after a change made elsewhere.
    publish: (data) => page.evaluate(([e, d]) => window.__fake.emit(e, d), [DATA_CHANGED, data]),
    emit: (event, payload) => page.evaluate(([e, d]) => window.__fake.emit(e, d), [event, payload]),
    async close() {
      await context.close();
    },
  };
}
