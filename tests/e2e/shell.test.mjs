// The desktop shell end to end: windows, tray, single instance, click-through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
let desktop;
let wendo;

const trayCall = (desktop, ...args) => desktop.tray(...args);

// Closes the settings window as a window manager would. Right after a
// WebDriver session starts, WebKit's automation swallows the first close, so
// the request is repeated until the window is gone.
async function closeSettingsWindow() {
  await waitFor(() => {
    const [id] = desktop.visibleWindows();
    if (!id) return true;
    desktop.run(XHELPER, ['close', id]);
    return false;
  }, { interval: 1500, what: 'the settings window to hide' });
}

// Shows a test reminder from the settings page and answers it in the bubble;
// the overlay's page is then kept a while after its window hid.
async function answerATestReminder() {
  const shown = desktop.visibleWindows().length;
  assert.ok((await wendo.invoke('test_reminder', { id: null, character: null })).ok);
  await waitFor(() => desktop.visibleWindows().length === shown + 1, { timeout: 180000, what: 'the overlay to show' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 180000, what: 'the bubble' });
  await wendo.exec('document.querySelector(".bubble .btn.primary").click();');
  await waitFor(() => desktop.visibleWindows().length === shown, { timeout: 180000, what: 'the overlay to hide' });
}

before(async () => {
  desktop = await startDesktop();
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

test('a first start shows the settings window and writes the data file', async () => {
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window' });
  assert.equal(await wendo.url(), 'wendo://app/reminders.html');
  await waitFor(() => desktop.hasData(), { what: 'the data file' });
  assert.equal(desktop.readData().reminders[0].id, 'water');
});

test('closing hides the settings window and the tray brings it back as it was', async () => {
  await wendo.useWindow('/reminders.html');
  await wendo.exec('window.__kept = "still here";');
  await closeSettingsWindow();
  trayCall(desktop, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the tray to show the window' });
  assert.equal(await wendo.exec('return window.__kept;'), 'still here');
});

test('a panel that starts later finds the tray item', async () => {
  const watcher = spawn(new URL('./watcher.py', import.meta.url).pathname, [], { env: desktop.env });
  let out = '';
  watcher.stdout.on('data', (d) => (out += d));
  desktop.children.push(watcher);
  await waitFor(() => /registered org\.kde\.StatusNotifierItem-\d+-1 id=wendo menu=\/MenuBar pixmaps=6 icon=/.test(out),
    { what: `the item to register with the watcher (${out})` });
  watcher.kill();
});

test('the tray menu lists its items in order', () => {
  const layout = trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '@as []');
  const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
  assert.deepEqual(labels, ['Test a reminder now', 'Reminders and settings…', 'Pause for 1 hour', 'Quit Wendo']);
  assert.match(layout, /'type': <'separator'>/);
});

test('the pause entry pauses for an hour, saves it and relabels itself', async () => {
  const before = Math.floor(Date.now() / 1000);
  trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.Event', '3', 'clicked', '<"">', '0');
  await waitFor(() => desktop.readData().settings.pausedUntil !== null, { what: 'pausedUntil in the data file' });
  const until = desktop.readData().settings.pausedUntil;
  assert.ok(until >= before + 3600 && until <= before + 3700, `pausedUntil ${until}`);
  await waitFor(() => trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.GetProperty', '3', 'label').includes('Resume reminders'),
    { what: 'the label "Resume reminders"' });
  trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.Event', '3', 'clicked', '<"">', '0');
  await waitFor(() => desktop.readData().settings.pausedUntil === null, { what: 'the pause to end' });
  await waitFor(() => trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.GetProperty', '3', 'label').includes('Pause for 1 hour'),
    { what: 'the label "Pause for 1 hour"' });
});

test('a page command round-trips through the bridge and its change event reaches the page', async () => {
  await wendo.useWindow('/reminders.html');
  await wendo.exec(`window.__changes = []; window.__wendo.listen('wendo://data-changed', (e) => window.__changes.push(e.payload));`);
  const r = await wendo.invoke('set_enabled', { id: 'stretch', enabled: true });
  assert.ok(r.ok, r.value);
  const stretch = r.value.reminders.find((x) => x.id === 'stretch');
  assert.equal(stretch.enabled, true);
  assert.equal(typeof stretch.nextDue, 'number');
  const changes = await waitFor(() => wendo.exec('return window.__changes.length ? window.__changes : null;'),
    { what: 'the data-changed event' });
  assert.deepEqual(changes.at(-1), r.value, 'the event carries the same data as the answer');
  // Saves run off the main thread: the file follows the answer.
  await waitFor(() => desktop.readData().reminders.find((x) => x.id === 'stretch').enabled === true,
    { what: 'the change in the data file' });

  const bad = await wendo.invoke('upsert_reminder', { reminder: { id: 'x', schedule: { type: 'daily', time: '09:00' } } });
  assert.equal(bad.ok, false);
  assert.match(bad.value, /title/);
  assert.match(bad.value, /upsert_reminder/);
  const sentence = await wendo.invoke('upsert_reminder', { reminder: { id: 'x', title: ' ', schedule: { type: 'daily', time: '09:00' } } });
  assert.deepEqual(sentence, { ok: false, value: 'Give the reminder a name.' });
  const unknown = await wendo.invoke('no_such_command');
  assert.equal(unknown.ok, false);
});

test('a second start hands over to the running one and shows its settings window', async () => {
  await closeSettingsWindow();
  const before = desktop.readData();
  const second = spawn(WENDO, [], { env: desktop.env, stdio: 'ignore' });
  const code = await new Promise((resolve) => second.on('exit', resolve));
  assert.equal(code, 0);
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the hand-over to show the window' });
  assert.deepEqual(desktop.readData(), before, 'the second start left the data file alone');
  assert.equal(await wendo.url(), 'wendo://app/reminders.html', 'the first instance still answers');
});

test('clicks pass through the overlay while click-through is on', async () => {
  const target = spawn(XHELPER, ['target', '100', '300', '400', '300'], { env: desktop.env });
  let out = '';
  target.stdout.on('data', (d) => (out += d));
  desktop.children.push(target);
  await waitFor(() => out.includes('ready'), { what: 'the click target' });

  // The overlay's page exists only around a reminder: show one, answer it, and
  // use the page while it is kept after the window hid.
  await wendo.useWindow('/reminders.html');
  await answerATestReminder();
  for (const [op, args] of [['set_position', { x: 100, y: 300 }], ['set_size', { width: 400, height: 300 }],
    ['set_ignore_cursor_events', { ignore: true }], ['show', {}]]) {
    const r = await wendo.invoke(`shell:${op}`, args);
    assert.ok(r.ok, `${op}: ${r.value}`);
  }
  // Shown means mapped, with the input shape set before.
  await waitFor(() => desktop.visibleWindows().length === 2, { what: 'the overlay to show' });
  await wendo.exec('window.__presses = []; addEventListener("mousedown", (e) => window.__presses.push([e.screenX, e.screenY]), true);');
  desktop.run('xdotool', ['mousemove', '250', '450', 'click', '1']);
  await waitFor(() => out.includes('click 250 450'), { what: 'the click to reach the window beneath' });
  assert.deepEqual(await wendo.exec('return window.__presses'), [], 'the page saw the click that passed through');

  // The window's input shape is set by the time the call answers.
  assert.ok((await wendo.invoke('shell:set_ignore_cursor_events', { ignore: false })).ok);
  out = '';
  desktop.run('xdotool', ['mousemove', '260', '460', 'click', '1']);
  await waitFor(() => wendo.exec('return window.__presses.length > 0'), { what: 'the overlay\'s page to take the click' });
  assert.ok(!out.includes('click'), 'with click-through off the overlay takes the click');
  assert.ok((await wendo.invoke('shell:hide')).ok);
});

test('the overlay\'s page is released a while after its window hid, and made again for the next reminder', async () => {
  await wendo.useWindow('/reminders.html');
  await waitFor(async () => (await wendo.handles()).length === 1, { timeout: 90000, interval: 1000, what: 'the overlay page to go' });
  await answerATestReminder();
  await wendo.useWindow('/reminders.html');
});

test('opening the tray menu makes the overlay\'s page ahead of "Test a reminder now", without showing it', async () => {
  await wendo.useWindow('/reminders.html');
  await waitFor(async () => (await wendo.handles()).length === 1, { timeout: 90000, interval: 1000, what: 'the overlay page to go' });
  const shown = desktop.visibleWindows().length;
  trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.AboutToShow', '0');
  await waitFor(async () => (await wendo.handles()).length === 2, { timeout: 60000, what: 'the overlay page to be made' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!window.__wendoOverlay'), { timeout: 60000, what: 'the overlay page to load' });
  assert.equal(desktop.visibleWindows().length, shown, 'the overlay stays hidden');
  await wendo.useWindow('/reminders.html');
});

test('start at login is off until asked, then names this program, then is gone', async () => {
  await wendo.useWindow('/reminders.html');
  const entry = `${desktop.dirs.config}/autostart/app.wendo.desktop.desktop`;
  assert.deepEqual(await wendo.invoke('shell:autostart_is_enabled'), { ok: true, value: false });
  assert.ok(!existsSync(entry), 'Wendo never switches it on by itself');
  assert.ok((await wendo.invoke('shell:autostart_enable')).ok);
  assert.deepEqual(await wendo.invoke('shell:autostart_is_enabled'), { ok: true, value: true });
  assert.match(readFileSync(entry, 'utf8'), new RegExp(`^Exec="${WENDO.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}"$`, 'm'));
  assert.ok((await wendo.invoke('shell:autostart_disable')).ok);
  assert.deepEqual(await wendo.invoke('shell:autostart_is_enabled'), { ok: true, value: false });
  assert.ok(!existsSync(entry));
});

test('window operations with numbers beyond any screen answer an error and move nothing', async () => {
  await wendo.useWindow('/reminders.html');
  const rows = [
    ['shell:set_size', { width: 1e10, height: 400 }, 'width'],
    ['shell:set_size', { width: 400, height: -1e10 }, 'height'],
    ['shell:set_position', { x: 3e9, y: 0 }, 'x'],
    ['shell:set_position', { x: 0, y: -3e9 }, 'y'],
  ];
  for (const [command, args, key] of rows) {
    assert.deepEqual(await wendo.invoke(command, args),
      { ok: false, value: `command "${command}": invalid argument "${key}": expected a finite number of pixels` },
      `${command} ${JSON.stringify(args)}`);
  }
});

test('pages from other origins are refused and unknown shell calls answer an error', async () => {
  await wendo.useWindow('/reminders.html');
  const r = await wendo.invoke('shell:no_such_thing');
  assert.deepEqual(r, { ok: false, value: 'command shell:no_such_thing not found' });
  await wendo.exec('location.href = "https://example.invalid/";');
  await waitFor(() => wendo.stderr().includes('wendo: a page was kept from opening https://example.invalid'),
    { what: "the shell's refusal" });
  assert.equal(await wendo.url(), 'wendo://app/reminders.html', 'navigation away is refused');
});
