// Saves on a full disk, end to end: Wendo's data folder is a 64 KiB tmpfs
// (needs root). Filled to the last block, a change is not saved; the settings
// page's error line and the tray's tooltip say so; once space is freed the
// next tick saves it and the line goes. A change still unsaved at quit is on
// disk once the program has ended.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
// Ticks come every 15 s; a loaded machine may be slow as well.
const TICKS = { timeout: 90000, interval: 250 };
const START = 'Your changes could not be saved: ';
const END = '. Wendo keeps trying.';

let desktop;
let wendo;
let folder;
let mounted = false;
let status;

before(async () => {
  desktop = await startDesktop();
  folder = join(desktop.dirs.config, 'app.wendo.desktop');
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k,mode=0700', 'tmpfs', folder]);
  mounted = true;
  // A wrapper records how the program ended: WebKitWebDriver starts it.
  status = join(desktop.dirs.root, 'status');
  const wrapper = join(desktop.dirs.root, 'wendo.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${WENDO}" "$@"\necho $? >"${status}"\n`);
  chmodSync(wrapper, 0o755);
  wendo = await startWendo(desktop, wrapper);
  await wendo.useWindow('/reminders.html');
  await waitFor(() => wendo.exec('return !!document.getElementById("error");'), { what: 'the page to start' });
});

after(async () => {
  await wendo?.quit();
  if (mounted) execFileSync('umount', ['-l', folder]);
  await desktop?.stop();
});

// Writes until the file system is full.
function fill() {
  const fd = openSync(join(folder, 'filler'), 'w');
  const block = Buffer.alloc(1024, 'x');
  try {
    for (;;) writeSync(fd, block);
  } catch (e) {
    assert.equal(e.code, 'ENOSPC');
  } finally {
    closeSync(fd);
  }
}
const free = () => rmSync(join(folder, 'filler'));

const errorLine = () => wendo.exec('return document.getElementById("error").textContent;');
const tooltip = () => desktop.tray('/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
  'org.kde.StatusNotifierItem', 'ToolTip');

test('on a full disk the page and the tray say the change is not saved, and the next tick after space is freed saves it', async () => {
  assert.equal(desktop.readData().settings.pausedUntil ?? null, null);
  fill();
  const paused = await wendo.invoke('pause', { minutes: 30 });
  assert.ok(paused.ok, paused.value);
  assert.ok(paused.value.settings.pausedUntil > 0, 'the answer is the committed change');
  const line = await waitFor(async () => {
    const text = await errorLine();
    return text.startsWith(START) ? text : null;
  }, { what: 'the save line on the page' });
  assert.ok(line.endsWith(END) && line.includes('No space left on device'), line);
  assert.ok(tooltip().includes(`'Wendo', '${line}'`), `the tooltip says the same: ${tooltip()}`);
  assert.equal(desktop.readData().settings.pausedUntil ?? null, null, 'the file still holds the old data');

  free();
  await waitFor(() => desktop.readData().settings.pausedUntil === paused.value.settings.pausedUntil,
    { ...TICKS, what: 'a tick to save the change' });
  await waitFor(async () => (await errorLine()) === '', { what: 'the line to go' });
  assert.ok(/'Wendo', ''/.test(tooltip()), `the tooltip is "Wendo" alone: ${tooltip()}`);
});

test('a change whose save failed is on disk once Wendo has quit', async () => {
  fill();
  const resumed = await wendo.invoke('pause', { minutes: null });
  assert.ok(resumed.ok, resumed.value);
  await waitFor(async () => (await errorLine()).startsWith(START), { what: 'the save line on the page' });
  free();
  // Item 5 is "Quit Wendo".
  const names = desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
  const name = names.match(/org\.kde\.StatusNotifierItem-\d+-1/)?.[0];
  assert.ok(name, 'the tray item is on the bus');
  desktop.run('gdbus', ['call', '--session', '--dest', name, '--object-path', '/MenuBar', '--method',
    'com.canonical.dbusmenu.Event', '--', '5', 'clicked', '<"">', '0']);
  await waitFor(() => existsSync(status) && readFileSync(status, 'utf8').trim() !== '', { what: 'the program to end' });
  assert.equal(readFileSync(status, 'utf8').trim(), '0');
  assert.equal(desktop.readData().settings.pausedUntil ?? null, null, 'the resume is on disk');
});
