// The overlay page in Chromium with the fake shell: less motion (asked by the
// page's media query or by the desktop through the shell's "wendo://motion")
// and the bubble as assistive technology reads it (Chromium's own tree).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch, openOverlay, payload } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// Every drawn frame's character x and the stage's opacity on screen, and the
// bubble's transitions when it is shown.
function recordFrames(o) {
  return o.page.evaluate(() => {
    const stage = window.__wendoOverlay.stage;
    const onFrame = stage.onFrame;
    window.__frames = [];
    stage.onFrame = () => {
      if (stage.character) {
        window.__frames.push({
          x: Math.round(stage.character.root.position.x),
          opacity: Number(getComputedStyle(stage.renderer.domElement).opacity),
        });
      }
      onFrame();
    };
    const bubble = document.querySelector('.bubble');
    new MutationObserver(() => {
      if (!bubble.classList.contains('show') || window.__bubbleTransitions) return;
      // Read once the frame that starts the transitions has been styled.
      requestAnimationFrame(() => {
        window.__bubbleTransitions = bubble.getAnimations().map((a) => a.transitionProperty).sort();
      });
    }).observe(bubble, { attributes: true, attributeFilter: ['class'] });
  });
}

const frames = (o) => o.page.evaluate(() => window.__frames.splice(0));
const tellMotion = (o, reduced) => o.page.evaluate((r) => window.__fake.emit('wendo://motion', { reduced: r }), reduced);

describe('less motion', { concurrency: false }, () => {
  // stopAt "left" stops at 0.2 of the 1000 px page.
  const rows = [
    { name: 'the page asks (prefers-reduced-motion); "done"', reducedMotion: 'reduce', shell: [], answer: '.btn.primary', still: true },
    { name: 'the desktop asks through the shell; "snooze"', reducedMotion: 'no-preference', shell: [true], answer: '.btn:not(.primary)', still: true },
    { name: 'the desktop asked, then allowed motion again', reducedMotion: 'no-preference', shell: [true, false], answer: '.btn.primary', still: false },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const o = await openOverlay(browser, { reducedMotion: row.reducedMotion });
      try {
        for (const reduced of row.shell) await tellMotion(o, reduced);
        await recordFrames(o);
        await o.fire(payload({ stopAt: 'left' }));
        await o.bubbleShown();
        const root = await o.page.evaluate(() => document.documentElement.classList.contains('less-motion'));
        assert.equal(root, row.still, 'the styles follow');
        await o.page.waitForFunction(() => window.__bubbleTransitions);
        const transitions = await o.page.evaluate(() => window.__bubbleTransitions);
        const walkIn = await frames(o);
        if (row.still) {
          // It shows at its stop from the first frame drawn, fading in.
          assert.deepEqual([...new Set(walkIn.map((f) => f.x))], [200], JSON.stringify(walkIn.slice(0, 5)));
          assert.ok(walkIn[0].opacity < 0.2, `starts nearly clear: ${walkIn[0].opacity}`);
          assert.ok(walkIn.every((f, i) => i === 0 || f.opacity >= walkIn[i - 1].opacity), 'only fades in');
          assert.equal(walkIn.at(-1).opacity, 1);
          assert.deepEqual(transitions, ['opacity'], 'the bubble fades without sliding');
        } else {
          assert.ok(walkIn[0].x < 0, `walks in from out of sight: ${walkIn[0].x}`);
          assert.deepEqual(transitions, ['opacity', 'transform']);
        }

        await o.page.click(row.answer);
        await o.finished();
        const walkOff = await frames(o);
        if (row.still) {
          // Fades out where it stood, whichever the answer.
          assert.deepEqual([...new Set(walkOff.map((f) => f.x))], [200]);
          assert.ok(walkOff.every((f, i) => i === 0 || f.opacity <= walkOff[i - 1].opacity), 'only fades out');
          assert.equal(walkOff.at(-1).opacity, 0);
        } else {
          assert.ok(walkOff.at(-1).x > 1000, `walked off to the right: ${walkOff.at(-1).x}`);
          assert.ok(walkOff.every((f) => f.opacity === 1));
        }
        // The next session starts from a visible stage again.
        assert.equal(await o.page.evaluate(() => getComputedStyle(document.getElementById('stage')).opacity), '1');
        const errors = o.console.filter((l) => l.startsWith('pageerror') || l.includes('wendo: '));
        assert.deepEqual(errors, []);
      } finally {
        await o.close();
      }
    });
  }
});

// The page's accessibility tree as Chromium builds it for screen readers.
async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    return nodes;
  } finally {
    await cdp.detach();
  }
}

function under(nodes, parent, role) {
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const found = [];
  const walk = (n) => {
    for (const id of n.childIds ?? []) {
      const child = byId.get(id);
      if (!child) continue;
      if (!child.ignored && child.role?.value === role) found.push(child);
      walk(child);
    }
  };
  walk(parent);
  return found;
}

describe('the bubble for screen readers', { concurrency: false }, () => {
  const soon = () => Math.floor(Date.now() / 1000) + 600;
  const rows = [
    {
      name: 'a reminder of the user\'s own',
      payload: {},
      dialog: 'Stretch your legs',
      titleRead: 1,
      description: 'Hey Sam, reminder: Stretch your legs',
      buttons: ['Done', 'Remind me later'],
    },
    {
      name: 'a test of the water break: the note is read too',
      payload: { id: 'water', kind: 'water', title: 'Drink water', test: true, character: 'fox-demo' },
      dialog: 'Drink water',
      titleRead: 0,
      description: 'Test reminder Hey Sam, did you drink water?',
      buttons: ['Yes, done', 'Remind me later'],
    },
    {
      name: 'a meeting with a link, without a name',
      payload: { kind: 'meeting', title: 'Sync', userName: '  ', joinUrl: 'https://meet.google.com/abc-defg-hij' },
      meeting: true,
      dialog: 'Sync',
      titleRead: 0,
      description: 'Heads up, Sync starts in 10 minutes',
      buttons: ['Join', 'Got it', 'Remind me again'],
    },
  ];
  for (const row of rows) {
    test(row.name, async () => {
      const o = await openOverlay(browser);
      try {
        assert.deepEqual((await axTree(o.page)).filter((n) => !n.ignored && n.role?.value === 'alertdialog'), [],
          'no dialog before a reminder');
        await o.fire(payload({ ...row.payload, ...(row.meeting ? { eventStart: soon() } : {}) }));
        await o.bubbleShown();
        const nodes = await axTree(o.page);
        const dialogs = nodes.filter((n) => !n.ignored && n.role?.value === 'alertdialog');
        assert.equal(dialogs.length, 1);
        const [dialog] = dialogs;
        assert.equal(dialog.name?.value, row.dialog);
        assert.equal(dialog.description?.value, row.description);
        const modal = dialog.properties?.find((p) => p.name === 'modal');
        assert.ok(!modal || modal.value.value === false, 'not modal');
        assert.deepEqual(under(nodes, dialog, 'button').map((b) => b.name?.value), row.buttons);
        // The hidden title names the dialog without being read as text of its
        // own: only a bubble that shows the title as its text reads it.
        const texts = under(nodes, dialog, 'StaticText').map((t) => t.name?.value);
        assert.equal(texts.filter((t) => t === row.dialog).length, row.titleRead, texts.join(' | '));
        // Showing the bubble takes no focus: the overlay never takes the keyboard.
        assert.equal(await o.page.evaluate(() => document.activeElement === document.body), true);
        await o.page.click('.bubble-actions .btn:last-child');
        await o.finished();
        assert.deepEqual((await axTree(o.page)).filter((n) => !n.ignored && n.role?.value === 'alertdialog'), [],
          'gone with the bubble');
      } finally {
        await o.close();
      }
    });
  }
});
