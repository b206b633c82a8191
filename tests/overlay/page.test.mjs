// The overlay page in Chromium with the fake shell: whole sessions from the
// fire event to `overlay_finished`.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fixturePacks, launch, MONITOR, openOverlay, payload, VIEW } from './harness.mjs';
import { count, assertFinishedCleanly, xs, bubbleBox, currentClip, heartCount, setCursor, lastIgnore } from './sessions.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

describe('overlay sessions', { concurrency: false }, () => {
  test('a whole session: walk in, bubble, "done", hearts, walk off to the right, finish', async () => {
    const o = await openOverlay(browser);
    try {
      await o.fire(payload({ stopAt: 'left' }));
      await o.bubbleShown();
      const start = await o.commands();
      assert.deepEqual(start.slice(start.indexOf('shell:set_position'), start.indexOf('shell:set_position') + 3),
        ['shell:set_position', 'shell:set_size', 'shell:show']);
      const [pos] = await o.calls('shell:set_position');
      const [size] = await o.calls('shell:set_size');
      assert.deepEqual([pos.args, size.args], [{ x: 0, y: 140 }, { width: 1000, height: 460 }]);

      const walkIn = await xs(o);
      assert.ok(walkIn[0] < 0, `starts out of sight: ${walkIn[0]}`);
      assert.ok(walkIn.every((x, i) => i === 0 || x >= walkIn[i - 1]), 'walks right only');
      assert.equal(walkIn.at(-1), 200);

      const text = await o.page.evaluate(() => ['.bubble-note', '.bubble-hi', '.bubble-text', '.btn.primary', '.btn:not(.primary)']
        .map((s) => { const e = document.querySelector(s); return e.hidden ? null : e.textContent; }));
      assert.deepEqual(text, [null, 'Hey Sam, reminder:', 'Stretch your legs', 'Done', 'Remind me later']);
      // The bubble sits over the character, its tail pointing at it.
      const [box, rect, tail] = await o.page.evaluate(() => [
        document.querySelector('.bubble').getBoundingClientRect().toJSON(),
        { ...window.__wendoOverlay.stage.characterRect() },
        document.querySelector('.bubble-tail').getBoundingClientRect().toJSON(),
      ]);
      // The bubble follows the last drawn frame while the idle clip breathes,
      // so on a slow machine it may trail the character's box by a pixel or two.
      assert.ok(Math.abs(box.bottom + 10 - rect.top) <= 3, `bubble ${box.bottom} over character top ${rect.top}`);
      assert.ok(Math.abs(tail.left + tail.width / 2 - (rect.left + rect.right) / 2) <= 1.5, 'tail over the middle');

      // Clicks are taken over the bubble and let through elsewhere.
      await setCursor(o, box.left + 20, 140 + box.top + 20);
      await o.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'shell:set_ignore_cursor_events' && c.args.ignore === false));
      await setCursor(o, 900, 150);
      await o.page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === 'shell:set_ignore_cursor_events').at(-1).args.ignore === true);

      await o.page.click('.btn.primary');
      await o.page.waitForFunction(() => document.querySelectorAll('#ui .heart').length === 5);
      await assertFinishedCleanly(o, 'done');
      const [respond] = await o.calls('respond');
      assert.deepEqual(respond.args, { id: 'r1', action: 'done', test: false });
      const walkOff = await xs(o);
      assert.ok(walkOff.at(-1) > VIEW.width + 60, `walked off to the right: ${walkOff.at(-1)}`);
      assert.ok(walkOff.every((x) => x >= 200), 'never went back left');
    } finally {
      await o.close();
    }
  });

  test('the time-out answers "ignored"; sleep comes at 0.4; the character walks back off to the left', async () => {
    const o = await openOverlay(browser, { clock: true });
    try {
      await o.fire(payload({ waitSeconds: 5 }));
      await o.bubbleShown();
      // Hold the page's time still, then step it to either side of 4 s.
      let pausedAt;
      for (let tries = 0; pausedAt === undefined; tries++) {
        const at = (await o.page.evaluate(() => Date.now())) + 1000;
        // Fails when the page's clock has passed the mark already.
        await o.page.clock.pauseAt(at).then(() => { pausedAt = at; }, (e) => { if (tries > 5) throw e; });
      }
      const shownAt = await o.page.evaluate(() => window.__shownAt);
      const elapsed = pausedAt - shownAt;
      if (elapsed < 3900) {
        await o.page.clock.fastForward(3900 - elapsed);
        assert.notEqual(await currentClip(o), 'Sleep');
      }
      await o.page.clock.fastForward(Math.max(0, 4100 - Math.max(elapsed, 3900)));
      assert.equal(await currentClip(o), 'Sleep');
      assert.deepEqual(await o.calls('respond'), []);
      await o.page.clock.fastForward(6000);
      await o.page.clock.resume();
      await o.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'respond'));
      await xs(o);
      await assertFinishedCleanly(o, 'ignored');
      const walkOff = await xs(o);
      assert.ok(walkOff.at(-1) < -60, `walked back off to the left: ${walkOff.at(-1)}`);
    } finally {
      await o.close();
    }
  });

  test('an answer at the moment of the time-out sends one respond', async () => {
    const o = await openOverlay(browser, { clock: true });
    try {
      await o.fire(payload({ waitSeconds: 10, character: 'fox-demo' }));
      await o.bubbleShown();
      // Registered after the session's own time-out: both fire in one jump.
      await o.page.evaluate(() => setTimeout(() => document.querySelector('.btn.primary').click(), 10000));
      await o.page.clock.fastForward(10000);
      await assertFinishedCleanly(o, 'ignored');
    } finally {
      await o.close();
    }
  });

  test('no character: the bubble at the bottom middle says "No character model found"', async () => {
    const o = await openOverlay(browser, { packs: fixturePacks({ fox: false }) });
    try {
      await o.fire(payload({ character: 'kitten', kind: 'water' }));
      await o.bubbleShown();
      await o.page.waitForTimeout(400); // fade-in done
      assert.equal(await o.page.textContent('.bubble-note'), 'No character model found');
      assert.equal(await o.page.textContent('.bubble-text'), 'did you drink water?');
      const box = await bubbleBox(o);
      assert.equal(box.width, 280);
      assert.ok(Math.abs(box.left - 360) <= 1, `centred: ${box.left}`);
      assert.ok(Math.abs(box.bottom - (VIEW.height - 30)) <= 1, `20 px over the bottom plus the gap: ${box.bottom}`);
      await o.page.click('.btn:not(.primary)');
      await assertFinishedCleanly(o, 'snooze');
    } finally {
      await o.close();
    }
  });

  test('the demo fox stands in for a pack without its model, with the note; a second fire is dropped; the next session runs', async () => {
    const o = await openOverlay(browser);
    try {
      await o.fire(payload({ character: 'kitten', test: true, stopAt: 'right' }));
      await o.fire(payload({ id: 'r2', title: 'Second', character: 'robo' }));
      await o.bubbleShown();
      assert.equal(await o.page.textContent('.bubble-note'),
        'Test reminder · "kitten" has no model yet, so the demo fox is standing in');
      assert.equal(await o.page.textContent('.bubble-text'), 'Stretch your legs');
      assert.equal(await o.page.evaluate(() => window.__wendoOverlay.stage.character.pack.manifest.id), 'fox-demo');
      await o.page.click('.btn:not(.primary)');
      await assertFinishedCleanly(o, 'snooze');
      const [respond] = await o.calls('respond');
      assert.deepEqual(respond.args, { id: 'r1', action: 'snooze', test: true });
      assert.equal((await o.calls('shell:set_position')).length, 1);

      await o.fire(payload({ id: 'r3', title: 'Third', character: 'fox-demo', stopAt: 'center' }));
      await o.bubbleShown();
      assert.equal(await o.page.textContent('.bubble-text'), 'Third');
      assert.equal(await o.page.isHidden('.bubble-note'), true);
      await o.page.click('.btn.primary');
      await o.page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === 'overlay_finished').length === 2);
      const responds = await o.calls('respond');
      assert.deepEqual(responds.map((c) => [c.args.id, c.args.action]), [['r1', 'snooze'], ['r3', 'done']]);
    } finally {
      await o.close();
    }
  });

  test('petting: nothing while walking in, three hearts while waiting; scale 2 on the primary monitor', async () => {
    const primary = {
      ...MONITOR, size: { width: 2000, height: 1200 },
      workArea: { position: { x: 0, y: 0 }, size: { width: 2000, height: 1200 } }, scaleFactor: 2,
    };
    const other = {
      ...primary, name: 'B', position: { x: 2000, y: 0 }, workArea: { position: { x: 2000, y: 0 }, size: { width: 2000, height: 1200 } },
    };
    // The mouse is on the other monitor, so "mouse" stops in the middle.
    const o = await openOverlay(browser, { monitors: [primary, other], cursor: { x: 2500, y: 900 } });
    try {
      await o.fire(payload({ screen: 'primary', stopAt: 'mouse' }));
      const [pos] = [await o.page.waitForFunction(() => window.__fake.calls.find((c) => c.command === 'shell:set_position')).then((h) => h.jsonValue())];
      assert.deepEqual(pos.args, { x: 0, y: 280 });
      assert.deepEqual((await o.calls('shell:set_size'))[0].args, { width: 2000, height: 920 });

      // Click the character while it walks in.
      const walking = await o.page.waitForFunction(() => {
        const r = window.__wendoOverlay.stage.characterRect();
        return r && r.left > 650 && r.right < 950 ? { ...r } : null;
      }).then((h) => h.jsonValue());
      await o.page.mouse.click((walking.left + walking.right) / 2, (walking.top + walking.bottom) / 2);
      assert.equal(await heartCount(o), 0);

      await o.bubbleShown();
      const walkIn = await xs(o);
      assert.ok(walkIn[0] > VIEW.width && walkIn.at(-1) === 500, `from the right to the middle: ${walkIn[0]} .. ${walkIn.at(-1)}`);

      // The mouse over the character (physical pixels) takes clicks and shows the hand.
      const rect = await o.page.evaluate(() => ({ ...window.__wendoOverlay.stage.characterRect() }));
      const cx = (rect.left + rect.right) / 2;
      const cy = (rect.top + rect.bottom) / 2 + 20;
      await setCursor(o, cx * 2, 280 + cy * 2);
      await o.page.waitForFunction(() => document.getElementById('stage').classList.contains('hover'));
      assert.equal(await lastIgnore(o), false);

      await o.page.mouse.click(cx, cy);
      assert.equal(await heartCount(o), 3);
      assert.equal(await currentClip(o), 'Wave');
      // After the pet clip the rest role plays again.
      await o.page.waitForFunction(() => window.__wendoOverlay.stage.character.current.getClip().name === 'Sitting');

      await o.page.click('.btn.primary');
      await assertFinishedCleanly(o, 'done');
    } finally {
      await o.close();
    }
  });
});
