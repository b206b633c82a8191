// Updates end to end: a loopback release server, keys and signatures made by
// minisign, the real program replaced and restarted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, copyFileSync, readFileSync, writeFileSync, existsSync, rmSync, chmodSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const dir = mkdtempSync(join(tmpdir(), 'wendo-update-'));
const program = join(dir, 'wendo');
const hash = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const b64 = (file) => readFileSync(file).toString('base64');
const minisign = (...args) => execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });

let server;
let release = {};
let desktop;
let wendo;

before(async () => {
  copyFileSync(process.env.WENDO_BIN, program);
  chmodSync(program, 0o755);
  for (const k of ['good', 'other']) minisign('-G', '-W', '-p', join(dir, `${k}.pub`), '-s', join(dir, `${k}.key`));
  // The "new version" marks that it ran, so the restart is visible.
  const marker = join(dir, 'restarted');
  writeFileSync(join(dir, 'new'), `#!/bin/sh\necho "$0" > '${marker}'\n`);
  for (const k of ['good', 'other']) minisign('-S', '-s', join(dir, `${k}.key`), '-m', join(dir, 'new'), '-x', join(dir, `${k}.sig`));

  server = createServer((req, res) => {
    if (req.url === '/latest.json') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({ version: '0.2.0', notes: 'Smoother walking', pub_date: '2027-01-05T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `http://127.0.0.1:${server.address().port}/new`, signature: release.signature } } }));
    } else if (req.url === '/new') {
      res.end(readFileSync(join(dir, 'new')));
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  desktop = await startDesktop({
    WENDO_TEST_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/latest.json`,
    WENDO_TEST_UPDATE_KEY: b64(join(dir, 'good.pub')),
  });
  wendo = await startWendo(desktop, program);
  await wendo.useWindow('/reminders.html');
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

test('a newer release is offered with its notes', async () => {
  release.signature = b64(join(dir, 'good.sig'));
  const r = await wendo.invoke('shell:update_check');
  assert.ok(r.ok, r.value);
  assert.deepEqual(r.value, { version: '0.2.0', date: '2027-01-05T10:00:00Z', body: 'Smoother walking', currentVersion: '0.1.1' });
});

test('a release signed with another key is refused and nothing changes', async () => {
  release.signature = b64(join(dir, 'other.sig'));
  const before = hash(program);
  assert.ok((await wendo.invoke('shell:update_check')).ok);
  const r = await wendo.invoke('shell:update_install');
  assert.deepEqual(r, { ok: false, value: "The update's signature does not match; it was not installed." });
  assert.equal(hash(program), before);
});

test('a signed release replaces the program and restarts into it', async () => {
  release.signature = b64(join(dir, 'good.sig'));
  assert.ok((await wendo.invoke('shell:update_check')).ok);
  await wendo.exec(`window.__events = []; window.__wendo.listen('wendo://update-progress', (e) => window.__events.push(e.payload));`);
  const r = await wendo.invoke('shell:update_install');
  assert.ok(r.ok, r.value);
  const events = await wendo.exec('return window.__events;');
  assert.deepEqual(events[0], { event: 'Started', data: { contentLength: null } });
  assert.equal(events.at(-1).event, 'Finished');
  assert.ok(events.some((e) => e.event === 'Progress' && e.data.chunkLength > 0));
  assert.equal(hash(program), hash(join(dir, 'new')));
  await waitFor(() => existsSync(join(dir, 'restarted')), { what: 'the restart into the new program' });
});
