// Keyboard use and an accessibility check of every tab, in light and dark.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { launch, openPage } from './harness.mjs';
import { fixtureData } from './fixtures/data.mjs';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const TABS = ['upcoming', 'reminders', 'characters', 'settings'];
const FOCUS = { light: 'rgb(14, 116, 144)', dark: 'rgb(94, 234, 212)' };

let env;
before(async () => { env = await launch(); });
after(async () => { await env?.close(); });

// Every control of the page, in a state where all of them are shown: quiet
// hours on, an update offered, a calendar and reminders in the lists.
function richConfig() {
  const data = fixtureData();
  data.settings.quietHours = true;
  return { data, update: { version: '0.2.0', body: 'Fixes.' } };
}

async function openRich(tab, colorScheme) {
  const p = await openPage(env, { tab, colorScheme, config: richConfig() });
  await p.page.waitForSelector('#pack-list .item', { state: 'attached' });
  await p.page.clock.runFor(4100);
  await p.page.waitForSelector('#update-banner', { state: 'visible' });
  return p;
}

// Walks the page with the Tab key and gives, for each control reached, its
// name and whether it showed the focus ring.
async function walk(page, colour) {
  const expected = await page.evaluate(() => {
    const all = [...document.querySelectorAll('button, input, select, textarea, summary, a[href], [tabindex]')];
    const seenGroups = new Set();
    const names = [];
    for (const el of all) {
      if (el.disabled || el.tabIndex < 0 || el.getClientRects().length === 0) continue;
      if (el.closest('[hidden]')) continue;
      if (el.type === 'radio') {
        if (seenGroups.has(el.name)) continue;
        seenGroups.add(el.name);
        names.push(`radio:${el.name}`);
        continue;
      }
      names.push(el.id || el.dataset.key || el.getAttribute('aria-label') || el.textContent.trim());
    }
    return names;
  });
  const reached = new Map();
  for (let i = 0; i < expected.length * 3 + 10; i++) {
    await page.keyboard.press('Tab');
    const info = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      const name = el.type === 'radio' ? `radio:${el.name}`
        : el.id || el.dataset.key || el.getAttribute('aria-label') || el.textContent.trim();
      const target = el.closest('.switch') ? el.nextElementSibling : el;
      const s = getComputedStyle(target);
      return { name, ring: `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}` };
    });
    if (!info) continue;
    if (reached.has(info.name) && info.name === expected[0]) break;
    // Judged on arrival: a time field's inner clock button shows no ring of its own.
    if (!reached.has(info.name)) reached.set(info.name, info.ring);
  }
  return { expected, reached, ring: `solid 3px ${colour}` };
}

for (const tab of TABS) {
  test(`every control of the ${tab} tab is reached with Tab and shows its focus ring`, async () => {
    const p = await openRich(tab, 'light');
    try {
      const { expected, reached, ring } = await walk(p.page, FOCUS.light);
      assert.ok(expected.length > 5);
      const missed = expected.filter((name) => !reached.has(name));
      assert.deepEqual(missed, [], 'controls not reached');
      const noRing = [...reached].filter(([, r]) => r !== ring).map(([name, r]) => `${name}: ${r}`);
      assert.deepEqual(noRing, [], 'controls without the focus ring');
      // Only the selected tab is in the Tab order.
      assert.deepEqual(TABS.filter((t) => reached.has(`tab-${t}`)), [tab]);
    } finally {
      await p.close();
    }
  });
}

test('no serious accessibility violations on any tab, light or dark', async () => {
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    for (const tab of TABS) {
      const p = await openRich(tab, colorScheme);
      try {
        // A form being edited shows its Cancel button and heading too.
        if (tab === 'reminders') await p.page.click('[aria-label="Edit Gym"]');
        // axe waits on timers of its own.
        await p.page.clock.resume();
        await p.page.evaluate(axeSource);
        const violations = await p.page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
        for (const v of violations) found.push(`${tab} (${colorScheme}) ${v}`);
      } finally {
        await p.close();
      }
    }
  }
  assert.deepEqual(found, []);
});
