// The overlay page in Chromium with the fake shell, continued from
// page.test.mjs (split so that neither file runs for minutes): pointers,
// meetings, resizes, packs and the input region.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fixturePacks, launch, MONITOR, openOverlay, payload, VIEW } from './harness.mjs';
import { count, assertFinishedCleanly, xs, bubbleBox, currentClip, heartCount, setCursor, lastIgnore } from './sessions.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

describe('overlay sessions, continued', { concurrency: false }, () => {
  // Native Wayland: the shell answers that the pointer's place is unknown.
  test('an unknown pointer: "mouse" stops in the middle; only "primary" names where the window goes', async () => {
    const rows = [
      { screen: 'mouse', position: undefined },
      { screen: 'primary', position: { x: 0, y: 140 } },
    ];
    for (const row of rows) {
      const o = await openOverlay(browser, { cursor: null });
      try {
        await o.fire(payload({ screen: row.screen, stopAt: 'mouse' }));
        await o.bubbleShown();
        const [pos] = await o.calls('shell:set_position');
        assert.deepEqual(pos?.args, row.position, row.screen);
        assert.deepEqual((await o.calls('shell:set_size'))[0].args, { width: 1000, height: 460 }, row.screen);
        assert.equal((await xs(o)).at(-1), 500, `${row.screen}: stops in the middle`);
        await o.page.click('.btn.primary');
        await assertFinishedCleanly(o, 'done');
      } finally {
        await o.close();
      }
    }
  });

  test('a meeting with a link: "Join" comes first in the accent style, opens the meeting and answers "done"', async () => {
    const o = await openOverlay(browser);
    try {
      const meeting = { id: 'ics:c1:1', kind: 'meeting', title: 'Sync', eventStart: Math.floor(Date.now() / 1000) + 600 };
      await o.fire(payload({ ...meeting, joinUrl: 'https://meet.google.com/abc-defg-hij' }));
      await o.bubbleShown();
      const row = await o.page.evaluate(() => [...document.querySelectorAll('.bubble-actions .btn')]
        .map((b) => ({ text: b.textContent, accent: b.classList.contains('primary') })));
      assert.deepEqual(row, [
        { text: 'Join', accent: true }, { text: 'Got it', accent: false }, { text: 'Remind me again', accent: false }]);
      await o.page.click('.btn.join');
      await assertFinishedCleanly(o, 'done');
      assert.deepEqual((await o.calls('join_meeting')).map((c) => c.args), [{ id: 'ics:c1:1' }],
        'the page names the meeting, never the link');

      // The next meeting has no link: two buttons, as always.
      await o.fire(payload(meeting));
      await o.bubbleShown();
      const labels = await o.page.evaluate(() => [...document.querySelectorAll('.bubble-actions .btn')].map((b) => b.textContent));
      assert.deepEqual(labels, ['Got it', 'Remind me again']);
      assert.equal(await o.page.evaluate(() => document.querySelector('.bubble-actions .btn').classList.contains('primary')), true);
    } finally {
      await o.close();
    }
  });

  test('a late resize: the stage follows, the bubble stays over the character and clicks are taken where it is drawn', async () => {
    const o = await openOverlay(browser);
    try {
      await o.fire(payload({ stopAt: 'left' }));
      await o.bubbleShown();
      // The window grows after placing, as the first one after start-up does.
      await o.page.setViewportSize({ width: 1200, height: 600 });
      await o.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      // Where the character's pixels are on the page, from the drawn frame
      // scaled by the canvas's box, against the box the page works with.
      const { drawn, rect, bubble } = await o.page.evaluate(() => {
        const s = window.__wendoOverlay.stage;
        s.renderer.render(s.scene, s.camera);
        const gl = s.renderer.getContext();
        const w = gl.drawingBufferWidth;
        const h = gl.drawingBufferHeight;
        const px = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);
        let [minX, maxX, minY, maxY] = [w, -1, h, -1];
        for (let y = 0; y < h; y++) {
          for (let x = 0; x < w; x++) {
            if (px[(y * w + x) * 4 + 3] < 128) continue;
            minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y);
          }
        }
        const box = s.renderer.domElement.getBoundingClientRect();
        const sx = box.width / w;
        const sy = box.height / h;
        return {
          drawn: { left: box.left + minX * sx, right: box.left + (maxX + 1) * sx, top: box.top + (h - 1 - maxY) * sy, bottom: box.top + (h - minY) * sy },
          rect: { ...s.characterRect() },
          bubble: document.querySelector('.bubble').getBoundingClientRect().toJSON(),
        };
      });
      const mid = (r) => (r.left + r.right) / 2;
      assert.ok(drawn.right > drawn.left, 'the character is drawn');
      assert.ok(Math.abs(mid(drawn) - mid(rect)) <= 8, `drawn around x ${mid(drawn)}, taken at ${mid(rect)}`);
      assert.ok(Math.abs(drawn.top - rect.top) <= 12, `drawn from y ${drawn.top}, taken from ${rect.top}`);
      assert.ok(Math.abs(mid(bubble) - mid(drawn)) <= 8 && Math.abs(bubble.bottom + 10 - drawn.top) <= 12,
        `bubble ${JSON.stringify(bubble)} over the drawn character ${JSON.stringify(drawn)}`);
      // The mouse over the drawn character (the window's origin is 0, 140) takes clicks.
      await setCursor(o, mid(drawn), 140 + (drawn.top + drawn.bottom) / 2);
      await o.page.waitForFunction(() => document.getElementById('stage').classList.contains('hover'));
      assert.equal(await lastIgnore(o), false);
      await setCursor(o, 1100, 150);
      await o.page.waitForFunction(() => !document.getElementById('stage').classList.contains('hover'));

      await o.page.click('.btn.primary');
      await assertFinishedCleanly(o, 'done');
    } finally {
      await o.close();
    }
  });

  test('a page made for a reminder loads that reminder\'s character alone, not the preloads', async () => {
    const data = { settings: { character: 'robo', characters: ['fox-demo', 'robo'] } };
    const o = await openOverlay(browser, { data, fireOnFirstCall: payload({ character: 'fox-demo', waitSeconds: 10 }) });
    try {
      await o.page.waitForFunction(() => !!document.querySelector('.bubble.show'));
      await o.page.click('.btn.primary');
      await assertFinishedCleanly(o, 'done');
      assert.deepEqual(await o.page.evaluate(() => [...window.__wendoOverlay.cache.keys()]), ['fox-demo']);
    } finally {
      await o.close();
    }
  });

  test('on Linux the page reports where it takes clicks instead of polling the pointer', async () => {
    const o = await openOverlay(browser, { platform: 'linux' });
    try {
      // Each report with the page's own throttle clock (the time it stamped
      // the report with) and whether it was sent at once rather than paced.
      await o.page.evaluate(() => {
        const ov = window.__wendoOverlay;
        const w = ov.shell.currentWindow;
        const send = w.setInputRegion;
        const report = ov.reportRegion.bind(ov);
        let forced = false;
        ov.reportRegion = (force) => {
          forced = force;
          report(force);
        };
        window.__regions = [];
        w.setInputRegion = (rects, shown) => {
          window.__regions.push({ at: ov.region?.at, forced, rects, shown, walking: !!ov.stage.walk,
            bubble: ov.bubble.visible, pettable: ov.pettable, answered: ov.answered });
          return send(rects, shown);
        };
      });
      await o.fire(payload({ stopAt: 'left' }));
      await o.bubbleShown();
      // Once the bubble has faded in and the page has reported where it stands.
      await o.page.waitForFunction(() => {
        const b = document.querySelector('.bubble');
        if (b.getAnimations().length) return false;
        const r = b.getBoundingClientRect();
        const last = window.__regions.at(-1);
        const box = last?.rects.length === 2 && last.rects[0];
        return !!box && box.x <= r.left && box.y <= r.top && box.x + box.width >= r.right && box.y + box.height >= r.bottom;
      });
      const regions = await o.page.evaluate(() => window.__regions);

      // Walking in, the character takes no clicks; the walk's whole span is
      // shown from its start, so that a window sized to it may hold still.
      const walking = regions.filter((r) => r.walking && !r.bubble);
      assert.ok(walking.length >= 1, `reports while walking in: ${walking.length}`);
      const stop = 200;
      for (const r of walking) {
        assert.deepEqual(r.rects, [], `nothing takes clicks while it walks in: ${JSON.stringify(r)}`);
        assert.ok(r.shown && r.shown.x === 0 && r.shown.x + r.shown.width > stop, `the walk is shown: ${JSON.stringify(r.shown)}`);
        assert.deepEqual(r.shown, walking[0].shown);
      }
      // Paced reports keep REGION_MS between them on the page's clock.
      for (let i = 1; i < regions.length; i++) {
        if (regions[i].forced || regions[i].bubble !== regions[i - 1].bubble || regions[i].pettable !== regions[i - 1].pettable) continue;
        assert.ok(regions[i].at - regions[i - 1].at >= 100, `at most every 100 ms: ${regions.map((r) => r.at)}`);
      }

      const last = regions.at(-1);
      assert.equal(last.pettable, true);
      const [bubble, character] = last.rects;
      const box = await bubbleBox(o);
      const rect = await o.page.evaluate(() => ({ ...window.__wendoOverlay.stage.characterRect() }));
      const holds = (r, b, slack) => r.x <= b.left + slack && r.y <= b.top + slack
        && r.x + r.width >= b.right - slack && r.y + r.height >= b.bottom - slack;
      assert.ok(holds(bubble, box, 0), `bubble ${JSON.stringify(box)} in ${JSON.stringify(bubble)}`);
      assert.ok(bubble.x >= box.left - 7 && bubble.x + bubble.width <= box.right + 7, 'no more than the margin');
      assert.ok(holds(character, rect, 3), `character ${JSON.stringify(rect)} in ${JSON.stringify(character)}`);
      for (const r of last.rects) {
        // What lies outside the page is never drawn.
        const inPage = { left: Math.max(0, r.x), top: Math.max(0, r.y),
          right: Math.min(VIEW.width, r.x + r.width), bottom: Math.min(VIEW.height, r.y + r.height) };
        assert.ok(holds(last.shown, inPage, 0),
          `${JSON.stringify(r)} shown in ${JSON.stringify(last.shown)}`);
      }

      await o.page.click('.btn.primary');
      await assertFinishedCleanly(o, 'done');
      // Answered, it reacts and walks off taking no clicks.
      const after = (await o.page.evaluate(() => window.__regions)).filter((r) => r.answered);
      assert.ok(after.some((r) => r.walking), 'reports while walking off');
      for (const r of after) assert.deepEqual(r.rects, [], `nothing takes clicks once answered: ${JSON.stringify(r)}`);
      const calls = (await o.calls()).map((c) => c.command);
      assert.equal(count(calls, 'shell:set_ignore_cursor_events'), 0, 'no click-through switching');
      assert.equal(count(calls, 'shell:inner_position'), 0, 'no polling');
      assert.equal(count(calls, 'shell:cursor_position'), 1, 'the pointer read once, to place the window');
      const [end] = (await o.calls('shell:input_region')).slice(-1);
      assert.deepEqual(end.args, { rects: [], shown: null }, 'nothing takes clicks after the session');
    } finally {
      await o.close();
    }
  });

  test('no monitor: the session fails, answers "ignored" and finishes; characters were preloaded', async () => {
    const data = { settings: { character: 'robo', characters: ['fox-demo', 'robo'] } };
    const o = await openOverlay(browser, { monitors: [], primary: null, data });
    try {
      await o.page.waitForFunction(() => window.__wendoOverlay.cache.size === 2);
      assert.deepEqual([...await o.page.evaluate(() => [...window.__wendoOverlay.cache.keys()])], ['robo', 'fox-demo']);
      await o.fire(payload());
      await assertFinishedCleanly(o, 'ignored');
      assert.ok(o.console.some((l) => l.includes('wendo: reminder failed') && l.includes('no monitor found')), o.console.join('\n'));
      assert.equal((await o.calls('shell:show')).length, 0);
    } finally {
      await o.close();
    }
  });
});
