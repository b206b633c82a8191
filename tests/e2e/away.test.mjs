// Away end to end: with no input on the X server for over the away minutes a
// due reminder waits instead of walking out to an empty desk, the settings
// page and the tray's tooltip say why, and real input (XTest, through
// xdotool) brings it out; then the same with a stand-in screen saver on the
// desktop's bus saying active, then inactive.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const STANDIN = new URL('../delivery/away_standin.py', import.meta.url).pathname;
// A minute of no input, then ticks every 15 s, on a machine that may be loaded.
const AWAY = { timeout: 240000, interval: 500 };
const TICKS = { timeout: 90000, interval: 250 };

let desktop;
let wendo;
let standin;
let standinOut = '';
let due;

async function tell(line) {
  const before = standinOut.split('\n').filter((l) => l === 'ok').length;
  standin.stdin.write(`${line}\n`);
  await waitFor(() => standinOut.split('\n').filter((l) => l === 'ok').length > before, { what: `"${line}" taken` });
}

const trayCall = (...args) => desktop.tray(...args);
const tooltip = () => trayCall('/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'ToolTip');
const now = () => Math.floor(Date.now() / 1000);
const waitingText = () => wendo.exec('return document.getElementById("waiting")?.textContent ?? null;');
const reminder = (id) => desktop.readData().reminders.find((r) => r.id === id);

before(async () => {
  desktop = await startDesktop();
  standin = spawn('/usr/bin/python3', [STANDIN, 'screensaver'], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
  desktop.children.push(standin);
  standin.stdout.on('data', (d) => (standinOut += d));
  await waitFor(() => standinOut.includes('ready'), { what: 'the stand-in screen saver' });

  // "Stretch" comes due after the away minute has had time to pass.
  due = now() + 100;
  const once = { type: 'once', date: '2026-01-05', time: '09:00' };
  mkdirSync(join(desktop.dirs.config, 'app.wendo.desktop'), { recursive: true, mode: 0o700 });
  writeFileSync(desktop.dataFile, JSON.stringify({
    settings: { quietWhenBusy: false, quietDuringCalls: false, quietWhenAway: true, awayMinutes: 1, chime: false },
    reminders: [{ id: 'stretch', title: 'Stretch', kind: 'custom', schedule: once, enabled: true, nextDue: due }],
    calendars: [],
  }, null, 2), { mode: 0o600 });

  wendo = await startWendo(desktop, WENDO);
  await wendo.useWindow('/reminders.html');
  await waitFor(() => wendo.exec('return !!document.getElementById("waiting");'), { ...TICKS, what: 'the page to start' });
  // A second start: the settings window stays hidden until the tray opens it.
  trayCall('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window' });
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

async function answerTheOverlay(id) {
  const done = await wendo.invoke('respond', { id, action: 'done', test: false });
  assert.ok(done.ok, done.value);
  const finished = await wendo.invoke('overlay_finished', {});
  assert.ok(finished.ok, finished.value);
}

test('with no input for over the away minutes a due reminder waits, and a pointer move brings it out', async () => {
  await waitFor(async () => (await waitingText()) === "Waiting: you're away, Stretch", { ...AWAY, what: 'the away line' });
  assert.ok(now() >= due, 'held once due');
  assert.equal(reminder('stretch').nextDue, due, 'it stays due');
  assert.ok(tooltip().includes("Waiting: you're away, Stretch"), `the tooltip says why: ${tooltip()}`);

  desktop.run('xdotool', ['mousemove', '300', '200']);
  await waitFor(() => desktop.visibleWindows().length === 2, { ...TICKS, what: 'the overlay to walk out' });
  await waitFor(async () => (await waitingText()) === '', { what: 'the waiting line to go' });
  await answerTheOverlay('stretch');
  await waitFor(() => desktop.visibleWindows().length === 1, { ...TICKS, what: 'the overlay to go' });
});

test('while the screen saver is active a due reminder waits, and walks out once it is not', async () => {
  await tell('saver on');
  const added = await wendo.invoke('upsert_reminder', { reminder: {
    id: '', title: 'Look away', kind: 'custom', enabled: true, character: '',
    schedule: { type: 'every', minutes: 1, from: null, to: null, days: [] } } });
  assert.ok(added.ok, added.value);
  await waitFor(async () => (await waitingText()) === 'Waiting: the screen is locked, Look away',
    { ...TICKS, what: 'the locked line' });
  assert.ok(tooltip().includes('Waiting: the screen is locked, Look away'), `the tooltip says why: ${tooltip()}`);

  // The user is back at the keyboard and unlocks.
  desktop.run('xdotool', ['mousemove', '320', '240']);
  await tell('saver off');
  await waitFor(() => desktop.visibleWindows().length === 2, { ...TICKS, what: 'the overlay to walk out' });
  await waitFor(async () => (await waitingText()) === '', { what: 'the waiting line to go' });
});
