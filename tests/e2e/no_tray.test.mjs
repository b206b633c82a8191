// A first start of a build from source on a desktop with no tray host (GNOME
// without its AppIndicator extension: no StatusNotifierWatcher on the session
// bus). The settings page says how to reach Wendo; a panel that starts later
// gets the item without a restart, and the line goes; a panel that quits
// brings it back. The Updates card says the build doesn't check.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const NO_TRAY = "There's no tray on this desktop: open Wendo from your applications to change reminders.";

let desktop;
let wendo;

// The header's lines as shown, top to bottom, and the footer's pause button.
const header = () => wendo.exec(`
  const shown = (n) => n && getComputedStyle(n).display !== 'none';
  return {
    lines: [...document.querySelectorAll('header .top-text p')].filter(shown).map((n) => n.id),
    noTray: document.getElementById('no-tray').textContent,
    pause: shown(document.querySelector('footer #pause')) ? document.querySelector('footer #pause').textContent : null,
  };`);

before(async () => {
  desktop = await startDesktop();
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

test('no tray host: the settings page says once, under the status line, how to open Wendo', async () => {
  const names = desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
  assert.doesNotMatch(names, /org\.kde\.StatusNotifierWatcher/, 'the bus has no tray host');
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window of a first start' });
  await wendo.useWindow('/reminders.html');
  await waitFor(async () => (await header()).noTray === NO_TRAY, { what: 'the no-tray line' });
  const shown = await header();
  assert.deepEqual(shown.lines, ['status', 'no-tray']);
  assert.equal(shown.pause, 'Pause for 1 hour');
});

test('a build that names no update endpoint says it does not check, and offers no check', async () => {
  await waitFor(async () => (await wendo.exec('return document.getElementById("update-status").textContent;')) !== '',
    { what: 'the Updates card' });
  assert.deepEqual(await wendo.exec(`return [document.getElementById('update-status').textContent,
    document.getElementById('update-button').closest('[hidden]') !== null];`),
  ["This build of Wendo doesn't check for updates.", true]);
});

test('a tray host that appears later gets the item without a restart, and the line goes', async () => {
  const watcher = spawn(new URL('./watcher.py', import.meta.url).pathname, [], { env: desktop.env });
  let out = '';
  watcher.stdout.on('data', (d) => (out += d));
  desktop.children.push(watcher);
  await waitFor(() => /registered org\.kde\.StatusNotifierItem-\d+-1 id=wendo /.test(out),
    { what: `the item to register with the watcher (${out})` });
  await waitFor(async () => (await header()).noTray === '', { what: 'the no-tray line to go' });
  assert.deepEqual((await header()).lines, ['status']);

  // The panel quits: the line is back, once.
  watcher.kill();
  await waitFor(async () => (await header()).noTray === NO_TRAY, { what: 'the no-tray line to come back' });
  assert.deepEqual((await header()).lines, ['status', 'no-tray']);
});
