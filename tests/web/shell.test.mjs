// The shell module (web/shared/shell.js) in a real browser over the fake
// bridge: what a page gets back from a command, and the first call's retries.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, startServer } from '../support/static-server.mjs';
import { launchBrowser } from './browser.mjs';
import { installFakeBridge } from './fake-bridge.mjs';

let server, browser;

before(async () => {
  server = await startServer({ fixtures: { '/blank.html': { body: '<!doctype html><title>shell</title>' } } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs fn(module, arg) in a fresh page whose bridge answers as `config` says.
async function inPage(config, fn, arg) {
  const page = await browser.context.newPage();
  try {
    await installFakeBridge(page, config);
    await page.goto(`${server.origin}/blank.html`);
    return await page.evaluate(async ([src, a]) => {
      const m = await import('/shared/shell.js');
      return (0, eval)(`(${src})`)(m, a);
    }, [fn.toString(), arg]);
  } finally {
    await page.close();
  }
}

test('a command resolves with its value and rejects with the sentence alone', async () => {
  const rows = [
    { name: 'a value', reply: { value: { ok: 1 } }, expected: { value: { ok: 1 } } },
    { name: 'no value', reply: { value: null }, expected: { value: null } },
    { name: 'a sentence', reply: { error: 'That calendar isn\'t connected any more.' }, expected: { error: 'That calendar isn\'t connected any more.' } },
    { name: 'an error object', reply: { error: { message: 'not allowed' } }, expected: { error: 'not allowed' } },
  ];
  for (const row of rows) {
    const got = await inPage({ replies: { agenda: row.reply } }, (m) => m.invoke('agenda', { days: 14 })
      .then((value) => ({ value }), (error) => ({ error })));
    assert.deepEqual(got, row.expected, row.name);
  }
  const unknown = await inPage({}, (m) => m.invoke('no_such_command').catch((e) => e));
  assert.equal(unknown, 'command no_such_command not found');
});

test('invokeWithRetry: 30 tries 150 ms apart, the last error when all fail', async () => {
  // `failures` refusals before the answer { ok }. The page's timers are
  // recorded rather than measured: each wait is asked for with its delay and
  // the number of calls made before it, then runs at once.
  const run = (failures, attempts) => {
    const refusals = Array.from({ length: failures }, (_, i) => ({ error: `failure ${i + 1}` }));
    return inPage({ queued: { get_data: [...refusals, { value: { ok: failures + 1 } }] } }, async (m, tries) => {
      const calls = () => window.__fake.calls;
      const waits = [];
      const realTimeout = window.setTimeout;
      window.setTimeout = (fn, ms, ...rest) => {
        waits.push({ ms, after: calls().length });
        return realTimeout(fn, 0, ...rest);
      };
      const same = () => calls().every((c) => c.command === 'get_data' && c.args.a === 1);
      try {
        const value = await (tries === null ? m.invokeWithRetry('get_data', { a: 1 }) : m.invokeWithRetry('get_data', { a: 1 }, tries));
        return { value, calls: calls().length, waits, same: same() };
      } catch (error) {
        return { error, calls: calls().length, waits, same: same() };
      } finally {
        window.setTimeout = realTimeout;
      }
    }, attempts ?? null);
  };
  // A wait of 150 ms after each of the first n calls.
  const apart = (n) => Array.from({ length: n }, (_, i) => ({ ms: 150, after: i + 1 }));
  const [first, late, never, three] = [await run(0), await run(29), await run(1000), await run(1000, 3)];
  assert.deepEqual(first.value, { ok: 1 });
  assert.equal(first.calls, 1);
  assert.deepEqual(first.waits, []);
  assert.deepEqual(late.value, { ok: 30 });
  assert.equal(late.calls, 30);
  assert.equal(late.same, true);
  assert.deepEqual(late.waits, apart(29));
  assert.equal(never.error, 'failure 30');
  assert.equal(never.calls, 30);
  assert.deepEqual(never.waits, apart(30), 'waits after the last try too');
  assert.equal(three.error, 'failure 3');
  assert.equal(three.calls, 3);
  assert.deepEqual(three.waits, apart(3));
});

test('only the shell module touches the bridge; every page file that reaches the core imports it by one path', () => {
  const web = path.join(ROOT, 'web');
  const files = fs.readdirSync(web, { recursive: true }).filter((f) => f.endsWith('.js')).map((f) => f.split(path.sep).join('/'));
  const touching = [];
  const otherPaths = [];
  for (const file of files) {
    const text = fs.readFileSync(path.join(web, file), 'utf8');
    // bridge.js is the bridge's own page half, which the shell injects: it defines what shell.js uses.
    if (/__wendo\b/.test(text) && file !== 'shared/shell.js' && file !== 'shared/bridge.js') touching.push(file);
    for (const [, spec] of text.matchAll(/(?:from\s+|import\s*\(\s*)'([^']*shell\.js)'/g)) if (spec !== '/shared/shell.js') otherPaths.push(`${file}: ${spec}`);
  }
  assert.deepEqual(touching, []);
  assert.deepEqual(otherPaths, []);
});
