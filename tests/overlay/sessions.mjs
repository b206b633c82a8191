// What the overlay page's session suites share: how a session must end, and
// small readers of the page's state.
import assert from 'node:assert/strict';

export const count = (list, command) => list.filter((c) => c === command).length;

// Every session ends the same way: one answer, the window hidden, then one
// overlay_finished as the very last call; and the page is idle again.
export async function assertFinishedCleanly(o, action) {
  await o.finished();
  const commands = await o.commands();
  assert.equal(count(commands, 'respond'), 1, commands.join(' '));
  assert.equal(count(commands, 'overlay_finished'), 1);
  assert.equal(commands.at(-1), 'overlay_finished');
  assert.equal(commands.at(-2), 'shell:hide');
  assert.ok(commands.indexOf('respond') < commands.indexOf('shell:hide'));
  const [respond] = await o.calls('respond');
  assert.equal(respond.args.action, action);
  const idle = await o.page.evaluate(() => {
    const ov = window.__wendoOverlay;
    return { busy: ov.busy, running: ov.stage.running, character: !!ov.stage.character, placement: ov.placement,
      hover: document.getElementById('stage').classList.contains('hover') };
  });
  assert.deepEqual(idle, { busy: false, running: false, character: false, placement: null, hover: false });
  assert.equal(await o.page.evaluate(() => window.__resizeListeners()), 0, 'no resize listener outlives its session');
  // Clicks pass through again once the session is over.
  const ignore = await o.calls('shell:set_ignore_cursor_events');
  if (ignore.length) assert.equal(ignore.at(-1).args.ignore, true);
  assert.deepEqual(await o.violations(), []);
  const errors = o.console.filter((l) => l.startsWith('pageerror') || /wendo: (?!reminder failed)/.test(l));
  assert.deepEqual(errors, []);
}

export const xs = (o) => o.page.evaluate(() => window.__xs.splice(0));
export const bubbleBox = (o) => o.page.evaluate(() => {
  const r = document.querySelector('.bubble').getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
});
export const currentClip = (o) => o.page.evaluate(() => window.__wendoOverlay.stage.character?.current?.getClip().name);
export const heartCount = (o) => o.page.evaluate(() => document.querySelectorAll('#ui .heart').length);
export const setCursor = (o, x, y) => o.page.evaluate((at) => window.__fake.reply('shell:cursor_position', { value: at }), { x, y });
export const lastIgnore = (o) => o.page.evaluate(() => window.__fake.calls.filter((c) => c.command === 'shell:set_ignore_cursor_events').at(-1)?.args.ignore);
