// The reminder's bubble as a screen reader meets it, on a real accessibility
// bus: at-spi2-core's bus launcher on the desktop's private session bus, its
// registry, and pyatspi reading Wendo's tree (a11y_overlay.py). Wendo runs
// with its accessibility bridge (no NO_AT_BRIDGE). Needs a build with test
// hooks (WENDO_BIN) and the X helper (XHELPER_BIN).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { showTestBubble, startDesktop, startWendo, waitFor } from '../e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const PYTHON = '/usr/bin/python3'; // the system's, with pyatspi
const READER = path.join(import.meta.dirname, 'a11y_overlay.py');
let desktop;
let wendo;

before(async () => {
  desktop = await startDesktop({ NO_AT_BRIDGE: undefined, GTK_A11Y: undefined });
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], {
    env: desktop.env, stdio: ['ignore', 'ignore', 'inherit'],
  });
  desktop.children.push(launcher);
  const exited = new Promise((_, reject) => {
    launcher.on('error', reject);
    launcher.on('exit', (code) => reject(new Error(`at-spi-bus-launcher ended (${code})`)));
  });
  // Asked without starting it: a call to org.a11y.Bus would have the session
  // bus start a launcher of its own, which nobody ends.
  const address = waitFor(() => desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
    '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.a11y.Bus']).includes('true'),
  { timeout: 30000, what: 'the accessibility bus' });
  await Promise.race([address, exited]);
  // The registry, started by the accessibility bus, answers before Wendo
  // starts, so that Wendo's bridge registers with it.
  await reader(['-c', 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount'], { raw: true });
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
});

async function reader(args, { raw = false } = {}) {
  const { stdout } = await promisify(execFile)(PYTHON, raw ? args : [READER, ...args],
    { env: desktop.env, encoding: 'utf8', timeout: 120000 }).catch((e) => {
    throw new Error(`${args.join(' ')}: ${e.stdout || ''}${e.stderr || e.message}`);
  });
  return raw ? stdout : JSON.parse(stdout);
}

test('the bubble is an alert dialog named by the title with the text and two buttons; a button answers through AT-SPI', async () => {
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window of a first start' });
  await desktop.closeWindows(XHELPER);

  await wendo.useWindow('/reminders.html');
  assert.ok((await wendo.invoke('prepare_test')).ok);
  await waitFor(async () => {
    await wendo.useWindow('/index.html');
    return wendo.exec('return !!window.__wendoOverlay');
  }, { timeout: 60000, what: 'the overlay page' });
  await wendo.exec(`
    const ov = window.__wendoOverlay;
    window.__answers = [];
    const answer = ov.answer.bind(ov);
    ov.answer = (p, action) => { if (!ov.answered) window.__answers.push(action); answer(p, action); };`);

  await wendo.useWindow('/reminders.html');
  await showTestBubble(wendo, { character: null, shown: () => desktop.visibleWindows().length === 1 });
  const shown = await wendo.exec(`return [...document.querySelectorAll('.bubble-note, .bubble-hi, .bubble-text')]
    .filter((e) => !e.hidden).map((e) => e.textContent).join(' ');`);

  const { dialogs } = await reader(['dialog', 'Drink water']);
  assert.equal(dialogs.length, 1, JSON.stringify(dialogs));
  const [dialog] = dialogs;
  assert.deepEqual([dialog.app, dialog.frame], ['wendo', 'Wendo'], 'in a window of Wendo\'s own');
  // WebKit's AT-SPI name for an ARIA alertdialog.
  assert.equal(dialog.role, 'alert');
  assert.equal(dialog.description, shown);
  assert.match(shown, /^Test reminder .* did you drink water\?$/);
  assert.deepEqual(dialog.buttons.map((b) => b.name), ['Yes, done', 'Remind me later']);
  assert.ok(dialog.buttons.every((b) => b.actions.length > 0), JSON.stringify(dialog.buttons));
  // Shown, the overlay takes no keyboard focus.
  assert.ok(!dialog.frameStates.includes('active'), dialog.frameStates.join(' '));
  assert.deepEqual(dialog.focused, []);

  const pressed = await reader(['press', 'Drink water', 'Yes, done']);
  assert.deepEqual(pressed, { pressed: 'Yes, done', ok: true });
  await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 60000, what: 'the overlay to hide' });
  assert.deepEqual(await wendo.exec('return window.__answers'), ['done']);
});
