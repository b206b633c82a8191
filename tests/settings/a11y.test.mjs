// Keyboard use and an accessibility check of every tab, in light and dark.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { changed, launch, openPage } from './harness.mjs';
import { fixtureData, local } from './fixtures/data.mjs';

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

// Lets every held answer of the slow fake through, and those they set off.
async function releaseAll(page) {
  for (let quiet = 0; quiet < 3;) {
    quiet = (await page.evaluate(() => window.__fake.release())) ? 0 : quiet + 1;
  }
}
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el?.dataset.key ?? (el?.id ? `#${el.id}` : el?.tagName.toLowerCase());
});

test('"Check now" keeps the focus, and the button works again once the check is over', async () => {
  const p = await openPage(env, {});
  try {
    await p.page.focus('[aria-label="Check Home now"]');
    await p.page.keyboard.press('Enter');
    await p.page.waitForFunction(() => document.querySelector('[data-key="check:c2"]').getAttribute('aria-disabled') === 'true');
    assert.equal(await focused(p.page), 'check:c2');
    await p.page.keyboard.press('Enter');
    await p.page.clock.runFor(45_500);
    assert.equal(await p.page.getAttribute('[data-key="check:c2"]', 'aria-disabled'), null);
    assert.equal(await focused(p.page), 'check:c2');
    assert.equal((await p.calls('sync_calendars')).length, 1, 'no second check while one runs');
    await p.page.keyboard.press('Enter');
    assert.equal((await p.calls('sync_calendars')).length, 2);
  } finally {
    await p.close();
  }
});

test('after a confirmed "Delete?" or "Disconnect?" the focus goes to the next row, else the one before, else the heading', async () => {
  const onlyWater = fixtureData();
  onlyWater.reminders = onlyWater.reminders.filter((r) => r.id === 'water' || r.source);
  const onlyWork = fixtureData();
  onlyWork.calendars = onlyWork.calendars.slice(0, 1);
  const rows = [
    ['a reminder in the middle', 'reminders', fixtureData(), 'Delete Gym', 'r4', 'delete:r2'],
    ['the last reminder', 'reminders', fixtureData(), 'Delete Old friend', 'r5', 'delete:r3'],
    ['the only reminder', 'reminders', onlyWater, 'Delete Drink water', 'water', '#reminders-heading'],
    ['the first calendar', 'upcoming', fixtureData(), 'Disconnect Work', 'c1', 'disconnect:c2'],
    ['the only calendar', 'upcoming', onlyWork, 'Disconnect Work', 'c1', '#calendars-heading'],
  ];
  for (const [name, tab, data, label, id, expected] of rows) {
    // The core's answer: the data without the row.
    const left = structuredClone(data);
    left.reminders = left.reminders.filter((r) => r.id !== id);
    left.calendars = left.calendars.filter((c) => c.id !== id);
    const command = tab === 'reminders' ? 'delete_reminder' : 'remove_calendar';
    const p = await openPage(env, { tab, config: { data, replies: { [command]: changed(left) } } });
    try {
      await p.page.evaluate(() => { window.__fake.slow = true; });
      await p.page.focus(`[aria-label="${label}"]`);
      await p.page.keyboard.press('Enter');
      await p.page.keyboard.press('Enter');
      await releaseAll(p.page);
      await p.page.waitForFunction((l) => !document.querySelector(`[aria-label="${l}"]`)
        && ![...document.querySelectorAll('button')].some((b) => /\?$/.test(b.textContent)), label);
      assert.equal(await focused(p.page), expected, name);
    } finally {
      await p.close();
    }
  }
});

// Two weeks of agenda make the Upcoming tab far taller than the window.
function longAgenda() {
  const items = [];
  for (let day = 0; day < 14; day++) {
    for (const hour of [11, 14, 17]) {
      items.push({ reminderId: 'water', title: `Item ${day}-${hour}`, kind: 'custom', ts: local(day, hour), endTs: null, everyMinutes: null, meeting: false });
    }
  }
  return items;
}

test('the footer and the error line stay in sight while the tab scrolls; a later success of the same kind clears the line', async () => {
  const p = await openPage(env, { config: { agenda: longAgenda(), fail: { test_reminder: 'A reminder is on screen right now.' } } });
  try {
    const inSight = (selector) => p.page.evaluate((sel) => {
      const el = document.querySelector(sel);
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight && (hit === el || el.contains(hit));
    }, selector);
    assert.ok(await p.page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight * 2), 'a long page');
    for (const at of ['top', 'middle']) {
      if (at === 'middle') await p.page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
      assert.ok(await inSight('#test-now'), `"Test a reminder now" at the ${at}`);
      assert.ok(await inSight('#pause'), `the pause button at the ${at}`);
    }
    await p.page.click('#test-now');
    await p.page.waitForFunction(() => document.querySelector('#error').textContent !== '');
    assert.ok(await inSight('#error'), 'the error line where it appears');
    // A success of another kind leaves it; the next test that works clears it.
    await p.page.getByRole('tab', { name: 'Settings' }).click();
    await p.page.getByRole('switch', { name: 'Play a chime' }).click();
    await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'save_settings' && c.args.settings.chime === false));
    assert.equal(await p.page.textContent('#error'), 'A reminder is on screen right now.');
    await p.reply('test_reminder', { value: null });
    await p.page.click('#test-now');
    await p.page.waitForFunction(() => document.querySelector('#error').textContent === '');
  } finally {
    await p.close();
  }
});

test('the tabs are equal and fit from the narrowest window up, light and dark', async () => {
  const found = [];
  for (const colorScheme of ['light', 'dark']) {
    for (const width of [380, 460, 720]) {
      const p = await openPage(env, { colorScheme, viewport: { width, height: 720 }, config: { agenda: longAgenda() } });
      try {
        const m = await p.page.evaluate(() => {
          const tabs = [...document.querySelectorAll('[role="tab"]')];
          const list = document.querySelector('[role="tablist"]').getBoundingClientRect();
          const widths = tabs.map((t) => t.getBoundingClientRect().width);
          return {
            spread: Math.max(...widths) - Math.min(...widths),
            clipped: tabs.filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent),
            inside: list.right <= document.documentElement.clientWidth && list.left >= 0,
            pageScrollsSideways: document.documentElement.scrollWidth > document.documentElement.clientWidth,
          };
        });
        const at = `${width} px ${colorScheme}`;
        if (m.spread > 1) found.push(`${at}: tabs differ by ${m.spread} px`);
        if (m.clipped.length) found.push(`${at}: clipped ${m.clipped.join(', ')}`);
        if (!m.inside) found.push(`${at}: the tab bar leaves the window`);
        if (m.pageScrollsSideways) found.push(`${at}: the page scrolls sideways`);
      } finally {
        await p.close();
      }
    }
  }
  assert.deepEqual(found, []);
});
