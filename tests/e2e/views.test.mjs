// Wendo as users run it, with no WebDriver session: an idle Wendo keeps no web
// or network process, a reminder brings them up, they end a while after it,
// and the next reminder brings them up again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { startDesktop, waitFor, sleep } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
let desktop;
let wendo;

// Wendo's child processes; Wendo itself must still run.
const children = () => {
  assert.ok(wendo.exitCode === null && wendo.signalCode === null, `Wendo ended (${wendo.exitCode ?? wendo.signalCode})`);
  try {
    return execFileSync('pgrep', ['-P', String(wendo.pid), '-l'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch (e) {
    if (e.status === 1) return []; // none matched
    throw e;
  }
};

const tray = (...args) => desktop.tray(...args);

function start() {
  wendo = spawn(WENDO, [], { env: desktop.env, stdio: 'ignore' });
  desktop.children.push(wendo);
}

before(async () => {
  desktop = await startDesktop();
  // A first start writes the data file; the runs below are later starts.
  start();
  await waitFor(() => desktop.hasData() && desktop.visibleWindows().length === 1, { timeout: 60000, what: 'the first start' });
  wendo.kill('SIGKILL');
  await waitFor(() => wendo.exitCode !== null || wendo.signalCode !== null, { what: 'the first run to end' });
  const data = desktop.readData();
  data.settings.waitSeconds = 10; // an unanswered reminder walks off soon
  writeFileSync(desktop.dataFile, JSON.stringify(data, null, 2));
  start();
  await waitFor(() => { try { return tray('/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '@as []'); } catch { return false; } },
    { timeout: 60000, what: 'the tray item' });
});

after(async () => {
  await desktop?.stop();
});

test('an idle Wendo keeps no web or network process', async () => {
  await sleep(3000);
  assert.deepEqual(children(), []);
  assert.equal(desktop.visibleWindows().length, 0);
});

for (const round of ['first', 'second']) {
  test(`a reminder, the ${round} time, walks out and its processes end a while after`, async () => {
    tray('/MenuBar', 'com.canonical.dbusmenu.Event', '1', 'clicked', '<"">', '0'); // "Test a reminder now"
    // The overlay maps only once its page runs.
    await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 90000, what: 'the overlay to show' });
    assert.ok(children().some((c) => c.includes('WebKitWebProces')), 'a web process draws it');
    await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 120000, interval: 500, what: 'the character to walk off' });
    await waitFor(() => children().length === 0, { timeout: 120000, interval: 1000, what: `no web or network process (left: ${children()})` });
  });
}

// A compositor runs, so a settings window asked for before its page exists
// maps at once, see-through and letting clicks pass, and turns opaque only once
// its page has drawn: it never shows blank.
test('the settings window opens after the processes ended, see-through until its page drew', async () => {
  const opacity = (id) => desktop.run('xprop', ['-id', id, '_NET_WM_WINDOW_OPACITY']);
  tray('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  const [id] = await waitFor(() => { const v = desktop.visibleWindows(); return v.length === 1 && v; },
    { timeout: 60000, interval: 30, what: 'the settings window' });
  assert.match(opacity(id), /= 0$/m, 'mapped before its page was built, the window is see-through');
  await waitFor(() => opacity(id).includes('not found'), { timeout: 60000, what: 'the window to turn opaque' });
  const g = Object.fromEntries(desktop.run('xdotool', ['getwindowgeometry', '--shell', id]).trim().split('\n').map((l) => l.split('=')));
  // What the screen shows where the window is: the page, not one flat colour.
  const colours = Number(desktop.run('import', ['-window', 'root', '-crop', `${g.WIDTH}x${g.HEIGHT}+${g.X}+${g.Y}`, '-format', '%k', 'info:']));
  assert.ok(colours > 20, `the window turned opaque showing ${colours} colour(s)`);
  await desktop.closeWindows(XHELPER);
});

// Closed while still see-through (the keyboard reaches it), it stays closed:
// neither its page being built nor the wait for a slow page brings it back.
test('a settings window closed while see-through stays closed', async (t) => {
  wendo.kill('SIGTERM');
  await waitFor(() => wendo.exitCode !== null || wendo.signalCode !== null, { what: 'the run to end' });
  start();
  await waitFor(() => { try { return tray('/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '@as []'); } catch { return false; } },
    { timeout: 60000, what: 'the tray item' });
  tray('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  const [id] = await waitFor(() => { const v = desktop.visibleWindows(); return v.length === 1 && v; },
    { timeout: 60000, interval: 30, what: 'the settings window' });
  // A close right after the window maps can go unanswered (as in the
  // harness's closeWindows), so it is asked again until the window is gone.
  await waitFor(() => {
    if (desktop.visibleWindows().length === 0) return true;
    desktop.run(XHELPER, ['close', id]);
    return false;
  }, { interval: 100, what: 'the window to close' });
  const opacity = desktop.run('xprop', ['-id', id, '_NET_WM_WINDOW_OPACITY']);
  if (!/= 0$/m.test(opacity)) {
    t.skip('the page drew before the close was taken');
    return;
  }
  await sleep(10000); // past the page's build and the longest wait for it
  assert.equal(desktop.visibleWindows().length, 0, 'the closed window came back');
  tray('/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', '0', '0');
  await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 60000, what: 'the settings window, asked again' });
  await desktop.closeWindows(XHELPER);
});
