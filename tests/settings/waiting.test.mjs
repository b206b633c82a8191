// The waiting line under the status line, in Chromium against the fake shell.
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

const DND = { id: 'water', reason: 'doNotDisturb', text: 'Waiting: Do Not Disturb is on, Drink water' };
const CALL = { id: 'water', reason: 'call', text: "Waiting: you're in a call, Drink water" };
const emit = (payload) => p.emit('wendo://waiting', payload);
const line = () => p.page.evaluate(() => {
  const node = document.getElementById('waiting');
  return { text: node.textContent, shown: getComputedStyle(node).display !== 'none', afterStatus: node.previousElementSibling?.id };
});

test('the line the core holds at start shows under the status line, which stays as it was', async () => {
  p = await openPage(env, { config: { waiting: DND } });
  await p.page.waitForFunction(() => document.getElementById('waiting').textContent !== '');
  assert.deepEqual(await line(), { text: DND.text, shown: true, afterStatus: 'status' });
  assert.equal(await p.page.locator('#status').innerText(), 'Next: Standup, 10:20');
  assert.deepEqual(await p.calls('get_waiting'), [{}]);
});

test('each event replaces the line and null takes it away', async () => {
  p = await openPage(env);
  await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'get_waiting'));
  assert.deepEqual(await line(), { text: '', shown: false, afterStatus: 'status' });
  await emit(DND);
  assert.equal((await line()).text, DND.text);
  await emit(CALL);
  assert.equal((await line()).text, CALL.text);
  await emit(null);
  assert.deepEqual(await line(), { text: '', shown: false, afterStatus: 'status' });
});
