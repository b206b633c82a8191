// Do Not Disturb end to end: a stand-in notification server on the desktop's
// bus says Inhibited; a due reminder is moved on instead of walking out, the
// settings page and the tray's tooltip say why, and once Do Not Disturb is off
// the next due reminder walks out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const SHOTS = process.env.WENDO_E2E_SHOTS; // a folder for the screenshot, when set
const STANDIN = new URL('../delivery/desktop_standin.py', import.meta.url).pathname;
// Ticks come every 15 s; a loaded machine may be slow to start as well.
const TICKS = { timeout: 90000, interval: 250 };
const LINE = 'Waiting: Do Not Disturb is on, Drink water';

let desktop;
let wendo;
let standin;
let standinOut = '';

// Sends a line to the stand-in and waits for its acknowledgement.
async function tell(line) {
  const before = standinOut.split('\n').filter((l) => l === 'ok').length;
  standin.stdin.write(`${line}\n`);
  await waitFor(() => standinOut.split('\n').filter((l) => l === 'ok').length > before, { what: `"${line}" taken` });
}

const trayCall = (...args) => desktop.tray(...args);

const now = () => Math.floor(Date.now() / 1000);

before(async () => {
  desktop = await startDesktop();
  standin = spawn('/usr/bin/python3', [STANDIN, 'notifications'], { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] });
  desktop.children.push(standin);
  standin.stdout.on('data', (d) => (standinOut += d));
  await waitFor(() => standinOut.includes('ready'), { what: 'the stand-in notification server' });
  await tell('inhibited on');

  // Two one-time reminders already due: "Drink water" first, then "Stretch".
  const start = now();
  const once = { type: 'once', date: '2026-01-05', time: '09:00' };
  mkdirSync(join(desktop.dirs.config, 'app.wendo.desktop'), { recursive: true, mode: 0o700 });
  writeFileSync(desktop.dataFile, JSON.stringify({
    settings: { quietWhenBusy: true, quietDuringCalls: false, chime: false },
    reminders: [
      { id: 'water', title: 'Drink water', kind: 'water', schedule: once, enabled: true, nextDue: start - 60 },
      { id: 'stretch', title: 'Stretch', kind: 'custom', schedule: once, enabled: true, nextDue: start - 30 },
    ],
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

const waitingText = () => wendo.exec('return document.getElementById("waiting")?.textContent ?? null;');
const reminder = (id) => desktop.readData().reminders.find((r) => r.id === id);

test('while Do Not Disturb is on a due reminder is moved on and the page and tray say why', async () => {
  const held = await waitFor(() => {
    const r = reminder('water');
    return r.nextDue > now() ? r : null;
  }, { ...TICKS, what: 'a tick to move "Drink water" on' });
  const tickedAt = held.nextDue - 300;
  assert.ok(tickedAt >= now() - 30 && tickedAt <= now(), 'moved 300 s on from the tick');
  // A slow start may let a second tick hold "Stretch" as well, one reminder per tick.
  const stretch = reminder('stretch').nextDue;
  assert.ok(stretch < now() || stretch >= tickedAt + 15 + 300, 'only the chosen reminder moves in a tick');
  assert.equal(desktop.visibleWindows().length, 1, 'no overlay walked out');

  await waitFor(async () => (await waitingText()) === LINE || /Stretch$/.test(await waitingText()),
    { what: 'the waiting line on the page' });
  assert.match(await waitingText(), /^Waiting: Do Not Disturb is on, (Drink water|Stretch)$/);
  assert.match(await wendo.exec('return document.getElementById("status").textContent;'), /^Next: [^\n]+, /,
    'the status line itself is unchanged');
  const line = await waitingText();
  const tooltip = trayCall('/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'ToolTip');
  assert.ok(tooltip.includes(`'Wendo', '${line}'`), `the tooltip says "${line}" under "Wendo": ${tooltip}`);
  assert.equal(JSON.stringify(desktop.readData()).includes('Waiting'), false, 'the data file does not change');

  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    desktop.run('import', ['-window', 'root', join(SHOTS, 'waiting-line.png')]);
  }
});

test('once Do Not Disturb is off the next due reminder walks out and the line goes', async () => {
  await tell('inhibited off');
  // "Stretch" walks out at the next tick unless a tick held it too; then a
  // reminder every minute is the next one due.
  const added = await wendo.invoke('upsert_reminder', { reminder: {
    id: '', title: 'Look away', kind: 'custom', enabled: true, character: '',
    schedule: { type: 'every', minutes: 1, from: null, to: null, days: [] } } });
  assert.ok(added.ok, added.value);
  await waitFor(() => desktop.visibleWindows().length === 2, { ...TICKS, what: 'the overlay to walk out' });
  await wendo.useWindow('/index.html');
  try {
    await waitFor(() => wendo.exec('return document.querySelector(".bubble.show")?.textContent ?? "";')
      .then((t) => t.includes('Stretch') || t.includes('Look away')), { ...TICKS, what: 'the next reminder in the bubble' });
  } finally {
    await wendo.useWindow('/reminders.html');
  }
  await waitFor(async () => (await waitingText()) === '', { what: 'the waiting line to go' });
  const tooltip = trayCall('/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'ToolTip');
  assert.ok(/'Wendo', ''/.test(tooltip), `the tooltip is "Wendo" alone: ${tooltip}`);
});
