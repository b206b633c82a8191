// Quitting while a calendar sync, an update check and a chime are under way,
// many times, in the app built with AddressSanitizer: the answers land while
// the program ends, and it must always end with 0 and no sanitizer report.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync, readFileSync, existsSync, rmSync, chmodSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor, sleep } from '../e2e/harness.mjs';

const ROUNDS = 5;
const dir = mkdtempSync(join(tmpdir(), 'wendo-quit-'));
let server;
let held = [];  // responses held back until the quit
let desktop;
let pulse;

const ics = 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTAMP:20260101T000000Z\r\n' +
  'DTSTART:20300101T100000Z\r\nDTEND:20300101T110000Z\r\nSUMMARY:Later\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';

before(async () => {
  server = createServer((req, res) => {
    const answer = req.url === '/latest.json'
      ? () => { res.setHeader('content-type', 'application/json'); res.end('{"version":"0.0.1","platforms":{}}'); }
      : () => { res.setHeader('content-type', 'text/calendar'); res.end(ics); };
    held.push({ url: req.url, answer });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  // A private sound server, so that the chime's thread is playing at the quit.
  mkdirSync(join(dir, 'pulse-run'), { recursive: true });
  pulse = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--system=no',
    '--disable-shm=yes', `--load=module-native-protocol-unix auth-anonymous=1 socket=${join(dir, 'pulse')}`,
    '--load=module-null-sink sink_name=wendo_sink'], {
    env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: join(dir, 'pulse-run'), PULSE_RUNTIME_PATH: join(dir, 'pulse-run') },
    stdio: 'ignore',
  });
  await waitFor(() => existsSync(join(dir, 'pulse')), { what: 'the sound server' });
  desktop = await startDesktop({
    WENDO_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
    WENDO_TEST_UPDATE_KEY: 'x',
    PULSE_SERVER: `unix:${join(dir, 'pulse')}`,
    ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=0:exitcode=86',
  });
});

after(async () => {
  await desktop?.stop();
  pulse?.kill('SIGTERM');
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

function quitFromTray() {
  const names = desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
  const name = names.match(/org\.kde\.StatusNotifierItem-\d+-1/)?.[0];
  assert.ok(name, 'the tray item is on the bus');
  // Item 5 is "Quit Wendo".
  desktop.run('gdbus', ['call', '--session', '--dest', name, '--object-path', '/MenuBar', '--method',
    'com.canonical.dbusmenu.Event', '--', '5', 'clicked', '<"">', '0']);
}

test('quitting during a sync, an update check and a chime always ends cleanly', async () => {
  for (let round = 0; round < ROUNDS; round++) {
    // A wrapper records how the program ended: WebKitWebDriver starts it.
    const status = join(dir, `status-${round}`);
    const stderr = join(dir, `stderr-${round}`);
    const wrapper = join(dir, `wendo-${round}.sh`);
    writeFileSync(wrapper, `#!/bin/sh\n"${process.env.WENDO_BIN}" "$@" 2>"${stderr}"\necho $? >"${status}"\n`);
    chmodSync(wrapper, 0o755);
    rmSync(join(desktop.dirs.config, 'app.wendo.desktop'), { recursive: true, force: true });
    held = [];
    const wendo = await startWendo(desktop, wrapper);
    try {
      await wendo.useWindow('/reminders.html');
      const url = `http://127.0.0.1:${server.address().port}/cal-${round}.ics`;
      const added = await wendo.invoke('add_calendar', { url, name: 'Slow', leadMinutes: 10 });
      assert.ok(added.ok, added.value);
      await wendo.exec(`window.__wendo.invoke('shell:update_check').catch(() => {}); return true;`);
      await waitFor(() => held.length >= 2, { what: 'the sync and the update check to reach the server' });
      assert.ok((await wendo.invoke('play_chime')).ok);
      // The answers land while the program ends, a little later each round.
      quitFromTray();
      await sleep(round * 7);
      for (const h of held) h.answer();
      await waitFor(() => existsSync(status) && readFileSync(status, 'utf8').trim() !== '', {
        timeout: 60000, what: 'the program to end',
      });
      const errors = readFileSync(stderr, 'utf8');
      assert.doesNotMatch(errors, /AddressSanitizer|runtime error|LeakSanitizer/, `round ${round}:\n${errors}`);
      assert.equal(readFileSync(status, 'utf8').trim(), '0', `round ${round}:\n${errors}`);
    } finally {
      await wendo.quit();
    }
  }
});
