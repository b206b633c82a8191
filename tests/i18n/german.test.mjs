// Wendo started in German: the locale made with localedef in a private
// LOCPATH, as a German desktop sets it. The tray menu (read over D-Bus from
// the StatusNotifierItem's dbusmenu), `--help`, the core's sentences and the
// settings window speak German and write the time as de_DE does; a
// screenshot of the settings window goes to WENDO_E2E_SHOTS when set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
const SHOTS = process.env.WENDO_E2E_SHOTS;
const locales = mkdtempSync(join(tmpdir(), 'wendo-de-'));
mkdirSync(locales, { recursive: true });
const GERMAN = { LOCPATH: locales, LANG: 'de_DE.UTF-8', LANGUAGE: 'de', LC_ALL: '' };
let desktop;
let wendo;

before(async () => {
  execFileSync('localedef', ['-i', 'de_DE', '-f', 'UTF-8', join(locales, 'de_DE.UTF-8')], { stdio: 'pipe' });
  desktop = await startDesktop(GERMAN);
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
  rmSync(locales, { recursive: true, force: true });
});

test('--help is German', () => {
  const out = execFileSync(WENDO, ['--help'], { env: { ...process.env, ...GERMAN }, encoding: 'utf8' });
  assert.match(out, /^Aufruf: wendo \[--help \| --version\]\nWendo bringt dir deine Erinnerungen: /);
  assert.match(out, /\n {2}--self-test {3}prüfen, ob dieses Programm laufen kann, „wendo <version> ok“ ausgeben und beenden\n$/);
});

test('the tray menu is German', async () => {
  const layout = await waitFor(() => desktop.tray('/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '@as []'),
    { timeout: 60000, what: 'the tray menu' });
  const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
  assert.deepEqual(labels, ['Jetzt eine Erinnerung testen', 'Erinnerungen und Einstellungen …', '1 Stunde pausieren', 'Wendo beenden']);
});

test('the settings window is German, with the 24-hour clock and the week from Monday', async () => {
  await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 60000, what: 'the settings window' });
  await wendo.useWindow('/reminders.html');
  await waitFor(() => wendo.exec('return document.getElementById("app").getAttribute("aria-busy") === null'),
    { timeout: 60000, what: 'the page to start' });
  const page = await wendo.exec(`return {
    lang: document.documentElement.lang,
    tabs: [...document.querySelectorAll('[role=tab]')].map((b) => b.textContent),
    test: document.getElementById('test-now').textContent,
    pause: document.getElementById('pause').textContent,
    chips: [...document.querySelectorAll('#row-days .chip')].map((b) => b.textContent),
    list: document.querySelector('#reminder-list li[data-id=water] .item-title').textContent,
    detail: document.querySelector('#reminder-list li[data-id=water] .detail').textContent,
  };`);
  assert.equal(page.lang, 'de');
  assert.deepEqual(page.tabs, ['Demnächst', 'Erinnerungen', 'Figuren', 'Einstellungen']);
  assert.equal(page.test, 'Jetzt eine Erinnerung testen');
  assert.equal(page.pause, '1 Stunde pausieren');
  assert.deepEqual(page.chips, ['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So']);
  // The default reminders are made in the user's language.
  assert.equal(page.list, 'Wasser trinken');
  assert.equal(desktop.readData().reminders[0].title, 'Wasser trinken');
  assert.match(page.detail, /^Alle 45 Min\., 09:00–18:00/);
  const status = await wendo.exec('return document.getElementById("status").textContent;');
  // This desktop has no tray: the page says how to reach Wendo instead.
  await waitFor(() => wendo.exec('return document.getElementById("no-tray").textContent;').then((text) =>
    text === 'Auf diesem Desktop gibt es keinen Infobereich: Öffne Wendo über deine Anwendungen, um Erinnerungen zu ändern.'),
  { timeout: 60000, what: 'the no-tray line in German' });
  assert.match(status, /^Als Nächstes: Wasser trinken, (morgen )?\d{2}:\d{2}$/);

  // A sentence of the core comes back German through the bridge.
  const r = await wendo.invoke('upsert_reminder', { reminder: { id: '', title: ' ', schedule: { type: 'daily', time: '09:00', days: [] } } });
  assert.deepEqual(r, { ok: false, value: 'Gib der Erinnerung einen Namen.' });

  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    const [win] = desktop.visibleWindows();
    desktop.run('import', ['-window', win, join(SHOTS, 'settings-de.png')]);
  }
});
