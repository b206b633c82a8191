// The desktop shell end to end: windows, tray, single instance, click-through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startDesktop, startWendo, waitFor, sleep } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
let desktop;
let wendo;

function trayCall(desktop, path, method, ...args) {
  const names = desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
  const name = names.match(/org\.kde\.StatusNotifierItem-\d+-1/)?.[0];
  assert.ok(name, 'the tray item is on the bus');
  return desktop.run('gdbus', ['call', '--session', '--dest', name, '--object-path', path, '--method', method, '--', ...args]);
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
  const [id] = desktop.visibleWindows();
  desktop.run(XHELPER, ['close', id]);
  await waitFor(() => desktop.visibleWindows().length === 0, { what: 'the window to hide' });
  trayCall(desktop, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the tray to show the window' });
  assert.equal(await wendo.exec('return window.__kept;'), 'still here');
});

test('the tray menu lists its items in order', () => {
  const layout = trayCall(desktop, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '@as []');
  const labels = [...layout.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
  assert.deepEqual(labels, ['Test a reminder now', 'Reminders and settings…', 'Pause for 1 hour', 'Quit Wendo']);
  assert.match(layout, /'type': <'separator'>/);
});

test('a second start hands over to the running one and shows its settings window', async () => {
  const [id] = desktop.visibleWindows();
  desktop.run(XHELPER, ['close', id]);
  await waitFor(() => desktop.visibleWindows().length === 0, { what: 'the window to hide' });
  const before = desktop.readData();
  const second = spawn(WENDO, ['--some', 'argument'], { env: desktop.env, stdio: 'ignore' });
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

  await wendo.useWindow('/index.html');
  for (const [op, args] of [['set_position', { x: 100, y: 300 }], ['set_size', { width: 400, height: 300 }],
    ['set_ignore_cursor_events', { ignore: true }], ['show', {}]]) {
    const r = await wendo.invoke(`shell:${op}`, args);
    assert.ok(r.ok, `${op}: ${r.value}`);
  }
  await waitFor(() => desktop.visibleWindows().length === 2, { what: 'the overlay to show' });
  await sleep(300);
  desktop.run('xdotool', ['mousemove', '250', '450', 'click', '1']);
  await waitFor(() => out.includes('click 250 450'), { what: 'the click to reach the window beneath' });

  assert.ok((await wendo.invoke('shell:set_ignore_cursor_events', { ignore: false })).ok);
  await sleep(300);
  out = '';
  desktop.run('xdotool', ['mousemove', '260', '460', 'click', '1']);
  await sleep(700);
  assert.ok(!out.includes('click'), 'with click-through off the overlay takes the click');
  assert.ok((await wendo.invoke('shell:hide')).ok);
});

test('pages from other origins are refused and unknown shell calls answer an error', async () => {
  await wendo.useWindow('/reminders.html');
  const r = await wendo.invoke('shell:no_such_thing');
  assert.deepEqual(r, { ok: false, value: 'command shell:no_such_thing not found' });
  await wendo.exec('location.href = "https://example.invalid/";');
  await sleep(500);
  assert.equal(await wendo.url(), 'wendo://app/reminders.html', 'navigation away is refused');
});
