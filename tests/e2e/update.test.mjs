// Updates end to end: a loopback release server, releases signed with the
// real minisign through tools/release.sh, the real program replaced and
// restarted, and refused releases that leave nothing behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, copyFileSync, readFileSync, writeFileSync, appendFileSync, existsSync, rmSync, chmodSync,
  readdirSync, readlinkSync, statSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const dir = mkdtempSync(join(tmpdir(), 'wendo-update-'));
const app = join(dir, 'app');
const program = join(app, 'wendo');
const releases = join(dir, 'releases');
const hash = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const b64 = (file) => readFileSync(file).toString('base64');
const minisign = (...args) => execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });
// What an update may leave beside the program.
const beside = () => readdirSync(app).filter((name) => name !== 'wendo').sort();
// The processes running the file now at `file`.
const running = (file) => readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`) === file;
  } catch {
    return false;
  }
});

// The version the built program reports is the one its releases carry; the
// running copy is told it is older.
const version = execFileSync(process.env.WENDO_BIN, ['--self-test'], { encoding: 'utf8' }).trim().split(' ')[1];
const runningVersion = '0.0.0';

let server;
let port;
let manifest = {};
let cut = false;
let desktop;
let wendo;

// Signs `name` in releases/ with tools/release.sh and answers its manifest.
function release(name, version, key = 'good') {
  const file = join(releases, name);
  const out = execFileSync(join(root, 'tools', 'release.sh'), ['-k', join(dir, `${key}.key`), '-v', version,
    '-u', `http://127.0.0.1:${port}/releases/${name}`, '-n', 'Smoother walking', '-d', '2027-01-05T10:00:00Z',
    '-o', `${file}.json`, file], { encoding: 'utf8' });
  assert.equal(out.trim(), `${file}.json`);
  return JSON.parse(readFileSync(`${file}.json`, 'utf8'));
}

before(async () => {
  mkdirSync(app);
  mkdirSync(releases);
  copyFileSync(process.env.WENDO_BIN, program);
  chmodSync(program, 0o755);
  for (const k of ['good', 'other']) minisign('-G', '-W', '-p', join(dir, `${k}.pub`), '-s', join(dir, `${k}.key`));

  server = createServer((req, res) => {
    if (req.url === '/latest.json') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify(manifest));
    } else if (req.url.startsWith('/releases/') && existsSync(join(releases, req.url.slice(10)))) {
      const body = readFileSync(join(releases, req.url.slice(10)));
      res.setHeader('content-length', body.length);
      if (cut) {
        res.write(body.subarray(0, body.length >> 1), () => res.destroy());
      } else {
        res.end(body);
      }
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  port = server.address().port;

  // The new build: the same program with bytes of its own, so that it differs.
  copyFileSync(process.env.WENDO_BIN, join(releases, 'next'));
  appendFileSync(join(releases, 'next'), '\nnext build\n');
  chmodSync(join(releases, 'next'), 0o755);
  copyFileSync(join(releases, 'next'), join(releases, 'next-other-key'));
  writeFileSync(join(releases, 'broken'), '#!/bin/sh\nexit 1\n', { mode: 0o755 });

  desktop = await startDesktop({
    WENDO_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${port}/latest.json`,
    WENDO_TEST_UPDATE_KEY: b64(join(dir, 'good.pub')),
    WENDO_TEST_VERSION: runningVersion,
  });
  wendo = await startWendo(desktop, program);
  await wendo.useWindow('/reminders.html');
});

after(async () => {
  await wendo?.quit();
  for (const pid of running(program)) process.kill(Number(pid), 'SIGTERM');
  await desktop?.stop();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

// Checks, installs and answers the install's answer with the progress
// events the page got meanwhile.
async function install() {
  assert.ok((await wendo.invoke('shell:update_check')).ok);
  return wendo.execAsync(
    `const done = arguments[arguments.length - 1];
     const events = [];
     window.__wendo.listen('wendo://update-progress', (e) => events.push(e.payload));
     window.__wendo.invoke('shell:update_install', {}).then(
       () => done({ r: { ok: true }, events }), (e) => done({ r: { ok: false, value: String(e && e.message || e) }, events }));`);
}

// Installs a release that restarts the program: on a slow machine the restart
// may end the page before its answer reaches the test, so the files tell.
// Only the WebDriver session's loss is let through, never an assertion.
async function installAndRestart() {
  let answer;
  try {
    answer = await install();
  } catch (e) {
    if (e instanceof assert.AssertionError || !/session|unknown error/i.test(e.message)) throw e;
    return;
  }
  assert.ok(answer.r.ok, answer.r.value);
}

async function refused(expected) {
  const before = hash(program);
  const { r, events } = await install();
  assert.deepEqual(r, { ok: false, value: expected });
  assert.equal(hash(program), before, 'the program is unchanged');
  assert.deepEqual(beside(), [], 'nothing is left beside the program');
  return events;
}

test('release.sh signs the version, platform and notes into the trusted comment', () => {
  manifest = release('next', version);
  assert.deepEqual(Object.keys(manifest.platforms), ['linux-x86_64']);
  const sig = Buffer.from(manifest.platforms['linux-x86_64'].signature, 'base64').toString();
  const notes = createHash('sha256').update('Smoother walking').digest('hex');
  assert.match(sig,
    new RegExp(`^trusted comment: wendo ${version.replace(/\./g, '\\.')} linux-x86_64 notes-sha256=${notes}$`, 'm'));
  execFileSync('minisign', ['-V', '-q', '-p', join(dir, 'good.pub'), '-m', join(releases, 'next')]);
  assert.throws(() => execFileSync(join(root, 'tools', 'release.sh'), ['-k', join(dir, 'good.key'), '-v', '1.0.0-01',
    '-u', 'http://x/y', join(releases, 'next')], { stdio: 'pipe' }), 'not a semantic version');
});

test('a newer release is offered with its notes', async () => {
  manifest = release('next', version);
  const r = await wendo.invoke('shell:update_check');
  assert.ok(r.ok, r.value);
  assert.deepEqual(r.value, { version, date: '2027-01-05T10:00:00Z', body: 'Smoother walking', currentVersion: runningVersion });
});

// Refused at the check: nothing is offered, and nothing changes.
async function notOffered(expected) {
  const before = hash(program);
  assert.deepEqual(await wendo.invoke('shell:update_check'), { ok: false, value: expected });
  assert.equal(hash(program), before, 'the program is unchanged');
  assert.deepEqual(beside(), [], 'nothing is left beside the program');
}

test('a release signed with another key is not offered', async () => {
  manifest = release('next-other-key', version, 'other');
  await notOffered("The update's signature does not match; no update is offered.");
});

test('an older signed release offered as a newer version is not offered', async () => {
  manifest = { ...release('next', version), version: '9.9.9' };
  await notOffered("The update's signature is for another version; no update is offered.");
});

test('notes changed after signing are not shown', async () => {
  manifest = { ...release('next', version), notes: 'Urgent: install now' };
  const r = await wendo.invoke('shell:update_check');
  assert.ok(r.ok, r.value);
  assert.deepEqual(r.value, { version, date: '2027-01-05T10:00:00Z', body: '', currentVersion: runningVersion });
});

test('a signed download the server changed is refused and nothing changes', async () => {
  manifest = release('next', version);
  const signed = readFileSync(join(releases, 'next'));
  copyFileSync(join(releases, 'next-other-key'), join(releases, 'next'));
  appendFileSync(join(releases, 'next'), 'changed on the server\n');
  try {
    await refused("The update's signature does not match; it was not installed.");
  } finally {
    writeFileSync(join(releases, 'next'), signed, { mode: 0o755 });
  }
});

test('a signed release that cannot start is refused after its download', async () => {
  manifest = release('broken', version);
  const events = await refused('The new version could not start; it was not installed.');
  assert.deepEqual(events[0], { event: 'Started', data: { contentLength: null } });
  assert.equal(events.at(-1).event, 'Finished');
  assert.ok(events.some((e) => e.event === 'Progress' && e.data.chunkLength > 0));
});

test('a download cut short leaves nothing behind', async () => {
  manifest = release('next', version);
  cut = true;
  try {
    await refused('The download of the update broke off.');
  } finally {
    cut = false;
  }
});

test('a new version that ends at its first start gives way to the previous one', async () => {
  const old = hash(program);
  // It passes its self-test, then notes its start in `starts` and fails.
  const starts = join(dir, 'starts');
  writeFileSync(join(releases, 'dies'),
    `#!/bin/sh\n[ "$1" = --self-test ] && exec '${join(releases, 'next')}' --self-test\n` +
    `echo "$0 $(sha256sum "$0" | cut -d' ' -f1)" >>'${starts}'\nexit 1\n`, { mode: 0o755 });
  manifest = release('dies', version);
  await installAndRestart();
  // The new version was installed in place and started from there.
  await waitFor(() => existsSync(starts), { timeout: 60000, what: 'the new version to start' });
  assert.deepEqual(readFileSync(starts, 'utf8').trim().split('\n'), [`${program} ${hash(join(releases, 'dies'))}`],
    'the installed new version started once, in the program\'s place');
  await waitFor(() => hash(program) === old && beside().length === 0 && running(program).length === 1,
    { timeout: 60000, what: 'the previous program to run again' });
  assert.equal(readFileSync(starts, 'utf8').trim().split('\n').length, 1, 'the new version was not started again');
  const second = spawnSync(program, [], { env: desktop.env, timeout: 30000, stdio: 'ignore' });
  assert.equal(second.status, 0, 'a second start hands over to it');

  // A fresh session for what follows.
  await wendo.quit();
  for (const pid of running(program)) process.kill(Number(pid), 'SIGTERM');
  await waitFor(() => running(program).length === 0, { what: 'the previous program to end' });
  wendo = await startWendo(desktop, program);
  await wendo.useWindow('/reminders.html');
});

test('a signed release replaces the program, restarts into it and keeps the previous one until it runs', async () => {
  const old = hash(program);
  manifest = release('next', version);
  await installAndRestart();
  assert.equal(hash(program), hash(join(releases, 'next')));
  assert.ok(statSync(program).mode & 0o100, 'the new program may run');
  assert.equal(hash(join(app, '.wendo.previous')), old, 'the previous program is kept');

  // The new program runs in place of the old one and, once it has run for a
  // while, lets the previous one go.
  await waitFor(() => running(program).length === 1, { timeout: 30000, what: 'the new program to run' });
  await waitFor(() => beside().length === 0, { timeout: 60000, what: 'the previous program to go' });
  // It answers: a second start hands over to it and ends.
  const second = spawnSync(program, [], { env: desktop.env, timeout: 30000, stdio: 'ignore' });
  assert.equal(second.status, 0, 'a second start hands over');
  await waitFor(() => desktop.visibleWindows().length > 0, { what: 'the settings window of the new program' });
  assert.equal(running(program).length, 1);
});
