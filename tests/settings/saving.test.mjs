// The save line in the page's error line, in Chromium against the fake shell.
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage } from './harness.mjs';

let env;
let p;
before(async () => { env = await launch(); });
after(async () => { await env?.close(); });
afterEach(async () => {
  if (!p) return;
  const problems = p.problems;
  await p.close();
  p = null;
  assert.deepEqual(problems, [], 'no script errors or policy violations');
});

const FULL = { text: 'Your changes could not be saved: cannot write /x/wendo.tmp: No space left on device. Wendo keeps trying.' };
const QUOTA = { text: 'Your changes could not be saved: cannot write /x/wendo.tmp: Disk quota exceeded. Wendo keeps trying.' };
const emit = (payload) => p.emit('wendo://save-problem', payload);
const errorLine = () => p.page.locator('#error').textContent();
const asked = () => p.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'get_save_problem'));

test('the line the core holds at start shows in the error line', async () => {
  p = await openPage(env, { config: { saveProblem: FULL } });
  await p.page.waitForFunction(() => document.getElementById('error').textContent !== '');
  assert.equal(await errorLine(), FULL.text);
  assert.deepEqual(await p.calls('get_save_problem'), [{}]);
});

test('each event replaces the line and null, a save that succeeded, clears it', async () => {
  p = await openPage(env);
  await asked();
  assert.equal(await errorLine(), '');
  for (const [payload, shown] of [[FULL, FULL.text], [QUOTA, QUOTA.text], [null, '']]) {
    await emit(payload);
    assert.equal(await errorLine(), shown);
  }
});

test("an action's error shows over the save line, which comes back when the action succeeds", async () => {
  p = await openPage(env);
  await asked();
  await emit(FULL);
  await p.reply('test_reminder', { error: 'The overlay could not open.' });
  await p.page.click('#test-now');
  await p.page.waitForFunction(() => document.getElementById('error').textContent === 'The overlay could not open.');
  await p.reply('test_reminder', { value: null });
  await p.page.click('#test-now');
  await p.page.waitForFunction((t) => document.getElementById('error').textContent === t, FULL.text);
  await emit(null);
  assert.equal(await errorLine(), '');
});
