// Opens the settings page in Debian's Chromium against the fake shell bridge, with
// a fake clock, a fixed zone and locale (playwright gives every launch a
// fresh profile), and watches for script errors and
// content-policy violations.
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { installFakeBridge } from '../web/fake-bridge.mjs';
import { AGENDA, LOCALE, NOW, TIME_ZONE, fixtureData } from './fixtures/data.mjs';

export const CHROMIUM = process.env.WENDO_CHROMIUM ?? '/usr/bin/chromium';

export async function launch() {
  const server = await startServer();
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

// Opens a fresh page. `config` goes to the fake bridge (data, agenda, update,
// autostart, fail, slow, platform); `tab` is stored under "wendo.tab" before
// the page loads.
export async function openPage(env, { config = {}, tab, colorScheme = 'light', viewport = { width: 460, height: 720 }, waitReady = true } = {}) {
  const context = await env.browser.newContext({ locale: LOCALE, timezoneId: TIME_ZONE, colorScheme, viewport });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) problems.push(`policy: ${m.text()}`);
  });
  // The clock stands still at NOW; tests move it with runFor and fastForward,
  // so timings hold however slow the machine is.
  await page.clock.install({ time: NOW * 1000 - 1000 });
  await page.clock.pauseAt(NOW * 1000);
  const fakeConfig = { data: fixtureData(), agenda: AGENDA, ...config };
  await installFakeBridge(page, fakeConfig);
  await page.addInitScript((storedTab) => {
    if (storedTab !== undefined) localStorage.setItem('wendo.tab', storedTab);
  }, tab);
  await page.goto(`${env.server.origin}/reminders.html`);
  if (waitReady) await page.waitForSelector('#app:not([aria-busy]) .tabs');
  return {
    page,
    problems,
    calls: (command) => page.evaluate((c) => window.__fake.calls.filter((x) => x.command === c).map((x) => x.args), command),
    async close() {
      await context.close();
    },
  };
}
