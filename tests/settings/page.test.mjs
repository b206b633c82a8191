// The settings page in Chromium against the fake shell: what the user sees
// and what the page asks of the core.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { changed, launch, openPage } from './harness.mjs';
import { AGENDA, fixtureData, local, NOW } from './fixtures/data.mjs';

let env;
let p;
before(async () => { env = await launch(); });
after(async () => { await env?.close(); });
// Closes the open page, which must have had no script errors: after each
// test, and before a test opens its next page.
const closePage = async () => {
  if (!p) return;
  const problems = p.problems;
  await p.close();
  p = null;
  assert.deepEqual(problems, [], 'no script errors or policy violations');
};
afterEach(closePage);

const open = async (options) => { await closePage(); p = await openPage(env, options); return p; };
const text = (selector) => p.page.locator(selector).innerText();
const waitCalls = (command, count = 1) => p.page.waitForFunction(
  ([c, n]) => window.__fake.calls.filter((x) => x.command === c).length >= n, [command, count]);
// The data with `change` made to it (top-level fields, and settings field by field).
const withChange = (change, base = fixtureData()) => ({
  ...base, ...change, settings: { ...base.settings, ...(change.settings ?? {}) },
});
// The core's answer after `change`, data-changed event included.
const answer = (change, base) => changed(withChange(change, base));
const publish = (change, base) => p.publish(withChange(change, base));
const setFail = (command, error) => p.reply(command, { error });

describe('reminders tab', () => {
  test('rows show schedule, state and character; meetings are left out', async () => {
    await open({ tab: 'reminders' });
    const rows = await p.page.locator('#reminder-list .item').evaluateAll((items) => items.map((li) => [
      li.querySelector('.item-title').textContent, li.querySelector('.detail').textContent, li.classList.contains('off'),
    ]));
    assert.deepEqual(rows, [
      ['Drink water', 'Every 45 min, 09:00–18:00 · next 10:30', false],
      ['Team sync', 'Weekdays at 09:00 · next tomorrow 09:00', false],
      ['Gym', 'Mon, Wed at 07:30 · next Wed 07:30 · with Robot', false],
      ['Water plants', 'Weekends at 08:00 · next Sat 08:00', false],
      ['Stand up and stretch', 'Every 60 min, 09:00–18:00 · off', true],
      ['Call mum', 'Sun 8 Mar at 18:00 · done', true],
      ['Old friend', 'Every day at 12:00 · off · with ghost', true],
    ]);
    // Before the packs load a row shows the bare id, afterwards the name.
    const empty = fixtureData();
    empty.reminders = empty.reminders.filter((r) => r.source);
    await publish({ reminders: empty.reminders });
    assert.equal(await text('#reminder-list'), 'No reminders yet. Add one below.');
  });

  test('status line names the earliest reminder, a meeting included, and follows the pause', async () => {
    await open();
    await p.queue('pause', answer({ settings: { pausedUntil: NOW + 3600 } }), answer({}));
    assert.equal(await text('#status'), 'Next: Standup, 10:20');
    assert.equal(await text('#pause'), 'Pause for 1 hour');
    await p.page.click('#pause');
    await p.page.waitForFunction(() => document.querySelector('#pause').textContent === 'Resume reminders');
    assert.equal(await text('#status'), 'Paused until 11:00');
    await p.page.click('#pause');
    await p.page.waitForFunction(() => document.querySelector('#pause').textContent === 'Pause for 1 hour');
    assert.deepEqual(await p.calls('pause'), [{ minutes: 60 }, { minutes: null }]);
    // The status line is recomputed every 30 seconds.
    await publish({ reminders: fixtureData().reminders.filter((r) => r.id === 'r1') });
    assert.equal(await text('#status'), 'Next: Team sync, tomorrow 09:00');
    await p.page.clock.fastForward(15 * 3600 * 1000);
    await p.page.waitForFunction(() => document.querySelector('#status').textContent === 'Next: Team sync, 09:00');
  });

  test('the form starts with its defaults and shows the row of the chosen repeat', async () => {
    await open({ tab: 'reminders' });
    const values = await p.page.evaluate(() => Object.fromEntries(
      ['new-title', 'new-kind', 'new-repeat', 'new-minutes', 'new-from', 'new-to', 'new-time', 'new-date', 'new-time-once', 'new-character']
        .map((id) => [id, document.getElementById(id).value])));
    assert.deepEqual(values, {
      'new-title': '', 'new-kind': 'custom', 'new-repeat': 'every', 'new-minutes': '30', 'new-from': '09:00', 'new-to': '18:00',
      'new-time': '14:00', 'new-date': '2026-03-10', 'new-time-once': '09:00', 'new-character': '',
    });
    assert.equal(await p.page.getAttribute('#new-date', 'min'), '2026-03-09');
    assert.equal(await p.page.locator('.chip[aria-pressed="true"]').count(), 7);
    assert.equal(await text('#form-heading'), 'Add a reminder');
    assert.equal(await text('#form-submit'), 'Add reminder');
    assert.equal(await p.page.isVisible('#form-cancel'), false);
    // Only packs with a model are offered (the fixture cat has none).
    const choices = await p.page.locator('#new-character option').allTextContents();
    assert.deepEqual(choices, ['Whoever is next (see Characters)', 'Robot', 'Worker', 'Demo fox (placeholder)']);
    const shown = async () => Promise.all(['#row-every', '#row-daily', '#row-once', '#row-days'].map((s) => p.page.isVisible(s)));
    assert.deepEqual(await shown(), [true, false, false, true]);
    await p.page.selectOption('#new-repeat', 'daily');
    assert.deepEqual(await shown(), [false, true, false, true]);
    await p.page.selectOption('#new-repeat', 'once');
    assert.deepEqual(await shown(), [false, false, true, false]);
  });

  test('water fills in "Drink water" only over an empty title', async () => {
    await open({ tab: 'reminders' });
    await p.page.fill('#new-title', '   ');
    await p.page.selectOption('#new-kind', 'water');
    assert.equal(await p.page.inputValue('#new-title'), 'Drink water');
    await p.page.selectOption('#new-kind', 'custom');
    await p.page.fill('#new-title', 'Tea');
    await p.page.selectOption('#new-kind', 'water');
    assert.equal(await p.page.inputValue('#new-title'), 'Tea');
  });

  test('submitting: days are required, all seven are sent as none, the core\'s sentence stays in the form', async () => {
    await open({ tab: 'reminders' });
    await p.page.fill('#new-title', '  Check site photos ');
    for (const chip of await p.page.locator('.chip').all()) await chip.click();
    await p.page.click('#form-submit');
    assert.equal(await text('#form-error'), 'Pick at least one day.');
    assert.deepEqual(await p.calls('upsert_reminder'), []);

    await setFail('upsert_reminder', '"25:00" is not a time like 09:30');
    await p.page.click('button:text-is("Every day")');
    await p.page.click('#form-submit');
    await p.page.waitForFunction(() => document.querySelector('#form-error').textContent.includes('is not a time'));
    assert.equal(await p.page.inputValue('#new-title'), '  Check site photos ');

    const added = fixtureData();
    added.reminders.push({
      id: 'r6', title: 'Check site photos', kind: 'custom', enabled: true, character: '', nextDue: local(0, 10, 30),
      source: null, eventStart: null, schedule: { type: 'every', minutes: 30, from: '09:00', to: '18:00', days: [] },
    });
    await p.reply('upsert_reminder', changed(added));
    const agendaLoads = (await p.calls('agenda')).length;
    await p.page.click('#form-submit');
    await waitCalls('upsert_reminder', 2);
    assert.deepEqual((await p.calls('upsert_reminder'))[1], {
      reminder: {
        id: '', title: 'Check site photos', kind: 'custom', enabled: true, character: '',
        schedule: { type: 'every', minutes: 30, from: '09:00', to: '18:00', days: [] },
      },
    });
    await p.page.waitForFunction(() => document.querySelector('#new-title').value === '');
    assert.equal(await text('#form-error'), '');
    assert.ok(await p.page.isVisible('#reminder-list .item-title:text-is("Check site photos")'));
    assert.ok((await p.calls('agenda')).length > agendaLoads, 'the agenda is loaded again');
  });

  test('editing: a fired one-time reminder is saved enabled, a disabled daily one stays off', async () => {
    await open({ tab: 'reminders' });
    await p.page.click('[aria-label="Edit Call mum"]');
    assert.equal(await text('#form-heading'), 'Edit reminder');
    assert.equal(await text('#form-submit'), 'Save changes');
    assert.ok(await p.page.isVisible('#form-cancel'));
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'new-title');
    assert.deepEqual([await p.page.inputValue('#new-repeat'), await p.page.inputValue('#new-date'), await p.page.inputValue('#new-time-once')],
      ['once', '2026-03-08', '18:00']);
    await p.page.fill('#new-date', '2026-03-12');
    await p.page.click('#form-submit');
    await waitCalls('upsert_reminder');
    const [first] = await p.calls('upsert_reminder');
    assert.equal(first.reminder.id, 'r3');
    assert.equal(first.reminder.enabled, true);
    assert.deepEqual(first.reminder.schedule, { type: 'once', date: '2026-03-12', time: '18:00' });
    await p.page.waitForFunction(() => document.querySelector('#form-heading').textContent === 'Add a reminder');

    // A character that is no longer a pack is offered as its own choice.
    await p.page.click('[aria-label="Edit Old friend"]');
    assert.equal(await p.page.inputValue('#new-character'), 'ghost');
    assert.equal(await p.page.locator('#new-character option[value="ghost"]').textContent(), 'ghost');
    await p.page.click('#form-submit');
    await waitCalls('upsert_reminder', 2);
    const second = (await p.calls('upsert_reminder'))[1].reminder;
    assert.deepEqual([second.id, second.enabled, second.character, second.schedule.days], ['r5', false, 'ghost', []]);

    // Cancel drops the edit.
    await p.page.click('[aria-label="Edit Team sync"]');
    await p.page.click('#form-cancel');
    assert.equal(await text('#form-heading'), 'Add a reminder');
    assert.equal(await p.page.inputValue('#new-title'), '');
  });

  test('delete needs a second click within 3 seconds', async () => {
    await open({ tab: 'reminders' });
    await p.reply('delete_reminder', answer({ reminders: fixtureData().reminders.filter((r) => r.id !== 'r4') }));
    await p.page.click('[aria-label="Delete Gym"]');
    assert.equal(await text('[data-key="delete:r4"]'), 'Delete?');
    await p.page.clock.runFor(3100);
    assert.equal(await p.page.getAttribute('[data-key="delete:r4"]', 'aria-label'), 'Delete Gym');
    assert.deepEqual(await p.calls('delete_reminder'), []);

    // Deleting the reminder being edited resets the form; a redraw in between keeps "Delete?".
    await p.page.click('[aria-label="Edit Gym"]');
    await p.page.click('[aria-label="Delete Gym"]');
    await publish({});
    await p.page.clock.runFor(2000);
    await p.page.click('[data-key="delete:r4"]:text-is("Delete?")');
    await waitCalls('delete_reminder');
    assert.deepEqual(await p.calls('delete_reminder'), [{ id: 'r4' }]);
    await p.page.waitForSelector('[data-id="r4"]', { state: 'detached' });
    assert.equal(await text('#form-heading'), 'Add a reminder');
  });

  test('a switch the core refuses goes back and shows the sentence', async () => {
    const sentence = 'That date and time has already passed. Edit the reminder to pick a new one.';
    await open({ tab: 'reminders', config: { fail: { set_enabled: sentence } } });
    const callMum = p.page.getByRole('switch', { name: 'Call mum on or off' });
    await callMum.click();
    await p.page.waitForFunction((s) => document.querySelector('#error').textContent === s, sentence);
    assert.equal(await callMum.isChecked(), false);
    assert.deepEqual(await p.calls('set_enabled'), [{ id: 'r3', enabled: true }]);
    // A later success clears the error line.
    const off = fixtureData();
    Object.assign(off.reminders.find((r) => r.id === 'r1'), { enabled: false, nextDue: null });
    await p.reply('set_enabled', changed(off));
    await p.page.getByRole('switch', { name: 'Team sync on or off' }).click();
    await p.page.waitForFunction(() => document.querySelector('#error').textContent === '');
    assert.equal(await p.page.getByRole('switch', { name: 'Team sync on or off' }).isChecked(), false);
    assert.ok(await p.page.isVisible('[data-id="r1"].off'));
  });

  test('test buttons ask the core, and its refusal shows in the error line', async () => {
    await open({ tab: 'reminders', config: { fail: { test_reminder: 'A reminder is on screen right now.' } } });
    await p.page.click('[aria-label="Test Gym now"]');
    await p.page.click('#test-now');
    await p.page.waitForFunction(() => document.querySelector('#error').textContent === 'A reminder is on screen right now.');
    assert.deepEqual(await p.calls('test_reminder'), [{ id: 'r4', character: null }, { id: null, character: null }]);
  });

  test('a test button under the pointer or the focus has the overlay made ahead, once a while', async () => {
    for (const [how, act] of [
      ['pointer', () => p.page.hover('#test-now')],
      ['focus', () => p.page.focus('[aria-label="Test Gym now"]')],
    ]) {
      await open({ tab: 'reminders' });
      await p.page.hover('#pause');
      await p.page.focus('#pause');
      assert.equal((await p.calls('prepare_test')).length, 0, `${how}: not for another button`);
      await act();
      await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'prepare_test'));
      await p.page.hover('[aria-label="Test Gym now"]');
      await p.page.hover('#test-now');
      assert.equal((await p.calls('prepare_test')).length, 1, `${how}: asked once for a while`);
    }
  });
});

describe('page shell', () => {
  for (const [stored, expected] of [['settings', 'settings'], ['characters', 'characters'], ['bogus', 'upcoming'], [undefined, 'upcoming']]) {
    test(`stored tab ${stored} opens ${expected}`, async () => {
      await open({ tab: stored });
      assert.equal(await p.page.getAttribute(`#tab-${expected}`, 'aria-selected'), 'true');
      const visible = await p.page.locator('[role="tabpanel"]:not([hidden])').evaluateAll((ps) => ps.map((x) => x.id));
      assert.deepEqual(visible, [`panel-${expected}`]);
    });
  }

  test('arrow keys move between tabs, wrapping, and the choice is stored', async () => {
    await open();
    await p.page.focus('#tab-upcoming');
    const step = async (key) => {
      await p.page.keyboard.press(key);
      return p.page.evaluate(() => [document.activeElement.id, localStorage.getItem('wendo.tab'),
        [...document.querySelectorAll('[role="tab"]')].filter((t) => t.tabIndex === 0).map((t) => t.id)]);
    };
    assert.deepEqual(await step('ArrowLeft'), ['tab-settings', 'settings', ['tab-settings']]);
    assert.deepEqual(await step('ArrowRight'), ['tab-upcoming', 'upcoming', ['tab-upcoming']]);
    assert.deepEqual(await step('ArrowRight'), ['tab-reminders', 'reminders', ['tab-reminders']]);
    assert.ok(await p.page.isVisible('#panel-reminders'));
  });

  test('a core that never answers gives "Wendo couldn\'t start"', async () => {
    await open({ config: { fail: { get_data: 'not ready' } }, waitReady: false });
    await p.page.clock.runFor(31 * 150 + 500);
    await p.page.waitForFunction(() => !document.querySelector('#app').hasAttribute('aria-busy'));
    assert.equal(await text('#app'), "Wendo couldn't start: not ready");
    assert.equal((await p.calls('get_data')).length, 30);
  });

  test('a redraw does not overwrite the name being typed', async () => {
    await open({ tab: 'settings' });
    await p.page.click('#name');
    await p.page.keyboard.press('End');
    await p.page.keyboard.type('ata');
    await publish({ settings: { userName: 'Someone else', chime: false } });
    assert.equal(await p.page.inputValue('#name'), 'Renata');
    assert.equal(await p.page.isChecked('#chime'), false, 'the rest was drawn');
    await p.page.keyboard.press('Enter');
    await waitCalls('save_settings');
    const [{ settings }] = await p.calls('save_settings');
    assert.equal(settings.userName, 'Renata');
    assert.equal(settings.chime, false, 'sent with the page\'s current settings');
  });

  const NO_TRAY = "There's no tray on this desktop: open Wendo from your applications to change reminders.";
  const headerLines = () => p.page.evaluate(() => [...document.querySelectorAll('header .top-text p')]
    .filter((n) => getComputedStyle(n).display !== 'none').map((n) => n.textContent));

  // null: the tray has not looked yet.
  for (const [name, trayHost, lines] of [
    ['no tray host: the way in shows under the status line', { present: false }, ['Next: Standup, 10:20', NO_TRAY]],
    ['a tray host: no such line', { present: true }, ['Next: Standup, 10:20']],
    ['not known yet: no such line', null, ['Next: Standup, 10:20']],
  ]) {
    test(name, async () => {
      await open({ config: { trayHost } });
      await waitCalls('tray_host');
      if (trayHost?.present === false) await p.page.waitForFunction(() => document.getElementById('no-tray').textContent !== '');
      assert.deepEqual(await headerLines(), lines);
      // The pause button stays in the footer whatever the tray.
      assert.equal(await text('footer #pause'), 'Pause for 1 hour');
      assert.deepEqual(await p.calls('tray_host'), [{}]);
    });
  }

  test('a tray host that comes later takes the line away, one that goes brings it back once', async () => {
    await open({ config: { trayHost: { present: false } } });
    await p.page.waitForFunction(() => document.getElementById('no-tray').textContent !== '');
    await p.emit('wendo://tray-host', { present: true });
    assert.deepEqual(await headerLines(), ['Next: Standup, 10:20']);
    await p.emit('wendo://tray-host', { present: false });
    await p.emit('wendo://tray-host', { present: false });
    assert.deepEqual(await headerLines(), ['Next: Standup, 10:20', NO_TRAY]);
    // The waiting line goes between the two; the tray's line stays once.
    await p.emit('wendo://waiting', { id: 'water', reason: 'call', text: "Waiting: you're in a call, Drink water" });
    assert.deepEqual(await headerLines(), ['Next: Standup, 10:20', "Waiting: you're in a call, Drink water", NO_TRAY]);
  });
});

describe('upcoming tab', () => {
  test('the agenda grouped by day with its detail lines', async () => {
    await open();
    const groups = await p.page.locator('#agenda .day').evaluateAll((days) => days.map((d) => [
      d.querySelector('.day-heading').textContent,
      [...d.querySelectorAll('.agenda-item')].map((li) => li.innerText.replace(/\s+/g, ' ').trim()),
    ]));
    assert.deepEqual(groups, [
      ['Today', ['10:30 Drink water then every 45 min until 18:00', '10:30 Standup Meeting']],
      ['Tomorrow', ['09:00 Team sync']],
      ['Wed 11 Mar', ['00:00 Stretch all day then every 60 min', '07:30 Gym']],
    ]);
    const colours = await p.page.locator('.agenda-item.meeting').evaluate((li) => [
      getComputedStyle(li.querySelector('.agenda-time')).color, getComputedStyle(li.querySelector('.detail')).color]);
    // The good colour, darkened in light mode so that it can be read.
    assert.deepEqual(colours, ['rgb(15, 118, 110)', 'rgb(15, 118, 110)']);
    assert.deepEqual(await p.calls('agenda'), [{ days: 14 }]);
  });

  test('a meeting with a link has a "Join" button that names the meeting to the core', async () => {
    const data = fixtureData();
    data.reminders.find((r) => r.id === 'ics:c1:00000000000000aa').joinUrl = 'https://meet.google.com/abc-defg-hij';
    data.reminders.find((r) => r.id === 'r1').joinUrl = 'https://zoom.us/j/1'; // not a meeting: no button
    await open({ config: { data } });
    await p.page.waitForSelector('#agenda .day');
    const joins = await p.page.locator('#agenda button.join').evaluateAll((bs) => bs.map((b) => [b.textContent, b.getAttribute('aria-label')]));
    assert.deepEqual(joins, [['Join', 'Join Standup']]);
    // Reached with the keyboard like any other button.
    await p.page.locator('#agenda button.join').focus();
    await p.page.keyboard.press('Enter');
    await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'join_meeting'));
    assert.deepEqual(await p.calls('join_meeting'), [{ id: 'ics:c1:00000000000000aa' }]);
  });

  test('a failing agenda shows the empty line; it is loaded again every 30 s on this tab', async () => {
    await open({ config: { fail: { agenda: 'no' } } });
    await p.page.waitForFunction(() => document.querySelector('#agenda').textContent.startsWith('Nothing'));
    assert.equal(await text('#agenda'), 'Nothing coming up. Add a reminder, or connect a calendar to hear about meetings.');
    await p.reply('agenda', { value: AGENDA });
    await p.page.clock.runFor(30_000);
    await p.page.waitForSelector('#agenda .day');
  });

  test('a hidden window runs no timer; shown again it catches up at once, then every 30 s', async () => {
    await open();
    const visibility = (state) => p.page.evaluate((s) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    const agendaCalls = async () => (await p.calls('agenda')).length;
    assert.equal(await agendaCalls(), 1);
    await visibility('hidden');
    await p.page.clock.runFor(5 * 60_000);
    assert.equal(await agendaCalls(), 1, 'nothing ran while hidden');
    await visibility('visible');
    await waitCalls('agenda', 2);
    await p.page.clock.runFor(30_000);
    await waitCalls('agenda', 3);
  });

  test('calendar rows: status lines, errors, the extra lead choice', async () => {
    await open();
    const rows = await p.page.locator('#calendar-list .item').evaluateAll((items) => items.map((li) => [
      li.querySelector('.item-title').textContent, li.querySelector('.cal-status').textContent,
      li.querySelector('.cal-status').classList.contains('bad'), li.classList.contains('off'),
      li.querySelector('select').value,
    ]));
    assert.deepEqual(rows, [
      ['Work', '1 upcoming meeting · checked 09:30', false, false, '10'],
      ['Home', 'That calendar link stopped working.', true, false, '20'],
      ['Club', '0 upcoming meetings · checked Sun 21:00', false, true, '5'],
    ]);
    assert.deepEqual(await p.page.locator('#lead-c2 option').allTextContents(),
      ['5 min before', '10 min before', '15 min before', '20 min before', '30 min before']);
    assert.deepEqual(await p.page.locator('#lead-c1 option').allTextContents(),
      ['5 min before', '10 min before', '15 min before', '30 min before']);
  });

  test('"Check now" shows "Checking…" until the sync key moves, or for 45 s', async () => {
    await open();
    const status = () => text('[data-id="c2"] .cal-status');
    await p.page.click('[aria-label="Check Home now"]');
    assert.equal(await status(), 'Checking…');
    assert.equal(await p.page.isDisabled('[aria-label="Check Home now"]'), true);
    await waitCalls('sync_calendars');
    assert.deepEqual(await p.calls('sync_calendars'), [{ id: 'c2' }]);
    // The same error again: nothing moved, so it keeps checking.
    await publish({});
    await p.page.clock.runFor(44_000);
    assert.equal(await status(), 'Checking…');
    await p.page.clock.runFor(1_500);
    assert.equal(await status(), 'That calendar link stopped working.');
    assert.equal(await p.page.isDisabled('[aria-label="Check Home now"]'), false);

    // A check that ends with a new result ends at once.
    await p.page.click('[aria-label="Check Work now"]');
    const cals = fixtureData().calendars;
    cals[0] = { ...cals[0], lastSync: local(0, 10), meetings: 2 };
    await publish({ calendars: cals });
    assert.equal(await text('[data-id="c1"] .cal-status'), '2 upcoming meetings · checked 10:00');
  });

  test('switching a calendar on marks it checking, switching off does not; the lead time is sent whole', async () => {
    await open();
    // The core's data after each step: Club on, Club checked, Work off, Home's lead time.
    const core = fixtureData();
    const step = (change) => { change(core.calendars); return structuredClone(core); };
    const clubOn = step((c) => { c[2].enabled = true; });
    const clubChecked = step((c) => { c[2].lastSync = local(0, 10, 1); });
    const workOff = step((c) => { c[0].enabled = false; });
    const homeLead = step((c) => { c[1].leadMinutes = 15; });
    await p.queue('update_calendar', changed(clubOn), changed(workOff), changed(homeLead));
    await p.page.getByRole('switch', { name: 'Club on or off' }).click();
    await waitCalls('update_calendar');
    await p.page.waitForFunction(() => document.querySelector('[data-id="c3"] .cal-status').textContent === 'Checking…');
    await p.page.clock.runFor(60_000);
    assert.equal(await text('[data-id="c3"] .cal-status'), 'Checking…', 'no 45 s limit after a change');
    await p.publish(clubChecked);
    assert.equal(await text('[data-id="c3"] .cal-status'), '0 upcoming meetings · checked 10:01');

    await p.page.getByRole('switch', { name: 'Work on or off' }).click();
    await waitCalls('update_calendar', 2);
    await p.page.selectOption('#lead-c2', '15');
    await waitCalls('update_calendar', 3);
    assert.deepEqual(await p.calls('update_calendar'), [
      { id: 'c3', name: 'Club', leadMinutes: 5, enabled: true },
      { id: 'c1', name: 'Work', leadMinutes: 10, enabled: false },
      { id: 'c2', name: 'Home', leadMinutes: 15, enabled: true },
    ]);
    assert.equal(await text('[data-id="c1"] .cal-status'), '1 upcoming meeting · checked 09:30');
    assert.equal(await text('[data-id="c2"] .cal-status'), 'Checking…');
  });

  test('a refused change shows in the card and the control shows the stored value', async () => {
    await open({ config: { fail: { update_calendar: "That calendar isn't connected any more." } } });
    await p.page.selectOption('#lead-c1', '30');
    await p.page.waitForFunction(() => document.querySelector('#calendar-error').textContent !== '');
    assert.equal(await text('#calendar-error'), "That calendar isn't connected any more.");
    assert.equal(await p.page.inputValue('#lead-c1'), '10');
    assert.equal(await text('#error'), '');
  });

  test('connecting: an empty name is sent as null, a refusal keeps what was typed', async () => {
    await open();
    const connected = fixtureData();
    connected.calendars.push({
      id: 'c4', name: 'Calendar', url: 'webcal://example.test/new.ics', leadMinutes: 15, enabled: true,
      lastSync: null, lastError: null, meetings: 0,
    });
    await p.reply('add_calendar', changed(connected));
    await p.page.fill('#cal-url', 'webcal://example.test/new.ics');
    await p.page.selectOption('#cal-lead', '15');
    await p.page.click('#cal-connect');
    await waitCalls('add_calendar');
    assert.deepEqual(await p.calls('add_calendar'), [{ url: 'webcal://example.test/new.ics', name: null, leadMinutes: 15 }]);
    await p.page.waitForFunction(() => document.querySelectorAll('#calendar-list .item').length === 4);
    assert.equal(await text('#calendar-list .item:last-child .cal-status'), 'Checking…');
    assert.deepEqual([await p.page.inputValue('#cal-url'), await p.page.inputValue('#cal-lead')], ['', '15']);

    await setFail('add_calendar', 'Paste the full calendar link, starting with https://');
    await p.page.fill('#cal-url', 'example.test/cal');
    await p.page.fill('#cal-name', 'Work');
    await p.page.click('#cal-connect');
    await p.page.waitForFunction(() => document.querySelector('#calendar-error').textContent !== '');
    assert.equal(await text('#calendar-error'), 'Paste the full calendar link, starting with https://');
    assert.deepEqual([await p.page.inputValue('#cal-url'), await p.page.inputValue('#cal-name')], ['example.test/cal', 'Work']);
    assert.deepEqual((await p.calls('add_calendar'))[1], { url: 'example.test/cal', name: 'Work', leadMinutes: 15 });
  });

  test('disconnecting needs a second click and loads the agenda again', async () => {
    const data = { ...fixtureData(), calendars: fixtureData().calendars.slice(0, 1) };
    await open({ config: { data, replies: { remove_calendar: answer({ calendars: [] }, data) } } });
    await p.page.click('[aria-label="Disconnect Work"]');
    assert.equal(await text('[data-key="disconnect:c1"]'), 'Disconnect?');
    const loads = (await p.calls('agenda')).length;
    await p.page.click('[data-key="disconnect:c1"]');
    await waitCalls('remove_calendar');
    await p.page.waitForFunction(() => document.querySelector('#calendar-list').textContent === 'No calendar connected yet.');
    assert.ok((await p.calls('agenda')).length > loads);
  });

  test('a calendar whose link this computer cannot read is connected again in place', async () => {
    const sentence = "This calendar's link can't be read on this computer. Connect it again, or restore the key folder.";
    const base = fixtureData();
    const data = { ...base, calendars: [{ ...base.calendars[0], url: '', lastError: sentence }, ...base.calendars.slice(1)] };
    await open({ config: { data, fail: { reconnect_calendar: 'That calendar is already connected.' } } });
    assert.equal(await p.page.locator('.reconnect').count(), 1, 'only under the calendar whose link is locked');
    assert.equal(await text('[data-id="c1"] .cal-status'), sentence);
    const field = '[data-key="reconnect-link:c1"]';
    await p.page.fill(field, 'https://example.test/home.ics');
    await p.page.click('[data-key="reconnect:c1"]');
    await p.page.waitForFunction(() => document.querySelector('#calendar-error').textContent !== '');
    assert.equal(await text('#calendar-error'), 'That calendar is already connected.');
    assert.equal(await p.page.inputValue(field), 'https://example.test/home.ics', 'the link stays to be mended');

    await p.reply('reconnect_calendar', changed(base));
    await p.page.fill(field, 'https://example.test/work.ics');
    await p.page.click('[data-key="reconnect:c1"]');
    await p.page.waitForFunction(() => !document.querySelector('.reconnect'));
    assert.equal(await text('#calendar-error'), '');
    assert.deepEqual(await p.calls('reconnect_calendar'), [
      { id: 'c1', url: 'https://example.test/home.ics' }, { id: 'c1', url: 'https://example.test/work.ics' }]);
    assert.deepEqual(await p.calls('add_calendar'), [], 'no second calendar');
    assert.equal(await p.page.locator('#calendar-list .item').count(), 3);
  });

  test('calendars on this computer: listed after the page, switched on and off as desktop calendars', async () => {
    const data = fixtureData();
    data.calendars.push({
      id: 'c9', name: 'Personal', url: '', leadMinutes: 10, enabled: true, lastSync: null, lastError: null,
      meetings: 0, source: 'desktop', desktopId: 'system-calendar',
    });
    const desktop = [
      { id: 'work-id', name: 'Work', account: 'you@example.com' },
      { id: 'system-calendar', name: 'Personal', account: 'On This Computer' },
    ];
    await open({ config: { data, replies: { list_desktop_calendars: { value: desktop } } } });
    await p.page.waitForSelector('#desktop-calendar-list .item');
    assert.equal(await text('#desktop-calendars-heading'), 'Calendars on this computer');
    const rows = () => p.page.locator('#desktop-calendar-list .item').evaluateAll((items) => items.map((li) => [
      li.querySelector('.item-title').textContent, li.querySelector('input').checked,
    ]));
    assert.deepEqual(await rows(), [['Work — you@example.com', false], ['Personal — On This Computer', true]]);

    const added = structuredClone(data);
    added.calendars.push({
      id: 'c10', name: 'Work', url: '', leadMinutes: 10, enabled: true, lastSync: null, lastError: null,
      meetings: 0, source: 'desktop', desktopId: 'work-id',
    });
    await p.reply('add_desktop_calendar', changed(added));
    await p.page.getByRole('switch', { name: 'Work — you@example.com on or off' }).click();
    await waitCalls('add_desktop_calendar');
    assert.deepEqual(await p.calls('add_desktop_calendar'), [{ desktopId: 'work-id', name: 'Work', leadMinutes: 10 }]);
    await p.page.waitForFunction(() => document.querySelectorAll('#calendar-list .item').length === 5);
    assert.deepEqual(await rows(), [['Work — you@example.com', true], ['Personal — On This Computer', true]]);

    await p.reply('remove_calendar', changed({ ...added, calendars: added.calendars.filter((c) => c.id !== 'c9') }));
    await p.page.getByRole('switch', { name: 'Personal — On This Computer on or off' }).click();
    await waitCalls('remove_calendar');
    assert.deepEqual(await p.calls('remove_calendar'), [{ id: 'c9' }]);
    await p.page.waitForFunction(() => !document.querySelector('[data-id="c9"]'));
    assert.deepEqual(await rows(), [['Work — you@example.com', true], ['Personal — On This Computer', false]]);
    assert.equal(await text('#calendar-error'), '');
  });

  test('no calendar service: "No calendars on this computer", whether it answers nothing or fails', async () => {
    for (const reply of [{ value: [] }, { error: 'no service' }]) {
      await open({ config: { replies: { list_desktop_calendars: reply } } });
      await p.page.waitForSelector('#desktop-calendar-list .empty');
      assert.equal(await text('#desktop-calendar-list'), 'No calendars on this computer');
      assert.equal(await p.page.locator('#calendar-list .item').count(), 3, 'the connected calendars are drawn as before');
    }
  });
});

describe('characters tab', () => {
  test('pack rows, the picking controls of each mode and the hints', async () => {
    await open({ tab: 'characters' });
    await p.page.waitForSelector('#pack-list .item');
    const rows = await p.page.locator('#pack-list .item').evaluateAll((items) => items.map((li) => [
      li.querySelector('.item-title').textContent, li.querySelector('.detail')?.textContent ?? '',
      li.classList.contains('missing'), li.querySelector('.item-actions button').disabled,
    ]));
    assert.deepEqual(rows, [
      ['Cat', 'Model not added yet (cat.glb)', true, true],
      ['Robot', 'Made for Wendo', false, false],
      ['Worker', '', false, false],
      ['Demo fox (placeholder)', 'Original model made for Wendo', false, false],
    ]);
    const state = () => p.page.evaluate(() => ({
      hint: document.querySelector('#characters-hint').textContent,
      radios: [...document.querySelectorAll('[name="one-character"]')].filter((r) => !r.hidden).length,
      boxes: [...document.querySelectorAll('[id^="many-"]')].filter((b) => !b.hidden).map((b) => `${b.id}:${b.checked}`),
      picked: document.querySelector('[name="one-character"]:checked')?.id ?? null,
      mode: document.querySelector('[name="mode"]:checked').value,
    }));
    assert.deepEqual(await state(), { hint: 'Pick the character to use.', radios: 4, boxes: [], picked: 'one-cat', mode: 'one' });
    const hints = [
      [[], 'Tick the characters to use. Until you do, Cat is used.'],
      [['robot'], '1 ticked. Tick at least two to see them change.'],
      [['robot', 'worker', 'fox-demo'], '3 ticked.'],
      [['robot', 'cat'], '1 ticked. Tick at least two to see them change.'],
    ];
    for (const [characters, hint] of hints) {
      await publish({ settings: { characterMode: 'turns', characters } });
      const s = await state();
      assert.equal(s.hint, hint, characters.join(','));
      assert.equal(s.radios, 0);
      assert.equal(s.boxes.length, 4);
    }
  });

  test('choices are saved as they are made; "See <name>" walks that character out', async () => {
    await open({ tab: 'characters' });
    // Each answer holds the settings as the call before stored them.
    await p.queue('save_settings', ...[
      ['one', 'worker', []], ['random', 'worker', []], ['random', 'worker', ['robot']],
      ['random', 'worker', ['robot', 'worker']], ['random', 'worker', ['worker']],
    ].map(([characterMode, character, characters]) => answer({ settings: { characterMode, character, characters } })));
    await p.page.waitForSelector('#pack-list .item');
    await p.page.click('[aria-label="See Robot"]');
    await p.page.click('#one-worker');
    await waitCalls('save_settings');
    await p.page.click('label[for="mode-random"]');
    await waitCalls('save_settings', 2);
    await p.page.click('#many-robot');
    await waitCalls('save_settings', 3);
    await p.page.click('#many-worker');
    await waitCalls('save_settings', 4);
    await p.page.click('#many-robot');
    await waitCalls('save_settings', 5);
    const saved = (await p.calls('save_settings')).map(({ settings }) => [settings.characterMode, settings.character, settings.characters]);
    assert.deepEqual(saved, [
      ['one', 'worker', []],
      ['random', 'worker', []],
      ['random', 'worker', ['robot']],
      ['random', 'worker', ['robot', 'worker']],
      ['random', 'worker', ['worker']],
    ]);
    assert.deepEqual(await p.calls('test_reminder'), [{ id: null, character: 'robot' }]);
  });
});

describe('settings tab', () => {
  test('the size slider shows its value while it moves and saves once, when let go', async () => {
    await open({ tab: 'settings' });
    const box = await p.page.locator('#size').boundingBox();
    const y = box.y + box.height / 2;
    const xAt = (value) => box.x + 8 + ((value - 50) / 150) * (box.width - 16);
    await p.page.mouse.move(xAt(100), y);
    await p.page.mouse.down();
    const seen = [];
    for (const value of [120, 150, 180]) {
      await p.page.mouse.move(xAt(value), y, { steps: 3 });
      seen.push(await text('#size-value'));
    }
    assert.deepEqual(await p.calls('save_settings'), []);
    await p.page.mouse.up();
    await waitCalls('save_settings');
    assert.deepEqual(seen, ['120%', '150%', '180%']);
    const calls = await p.calls('save_settings');
    assert.equal(calls.length, 1);
    assert.equal(calls[0].settings.sizePercent, 180);
  });

  test('emptied quiet times save "22:00" and "07:00"; the row shows only with quiet hours on', async () => {
    await open({ tab: 'settings', config: { replies: { save_settings: answer({ settings: { quietHours: true } }) } } });
    assert.equal(await p.page.isVisible('#quiet-times'), false);
    await p.page.getByRole('switch', { name: 'Quiet hours' }).click();
    await p.page.waitForSelector('#quiet-times', { state: 'visible' });
    await p.page.fill('#quiet-from', '');
    await waitCalls('save_settings', 2);
    await p.page.fill('#quiet-to', '');
    await waitCalls('save_settings', 3);
    const saved = (await p.calls('save_settings')).map(({ settings }) => [settings.quietHours, settings.quietFrom, settings.quietTo]);
    assert.deepEqual(saved, [[true, '22:00', '07:00'], [true, '22:00', '07:00'], [true, '22:00', '07:00']]);
    await p.page.fill('#quiet-to', '06:30');
    await waitCalls('save_settings', 4);
    assert.equal((await p.calls('save_settings'))[3].settings.quietTo, '06:30');
  });

  test('selects save numbers and texts; a stored value outside the choices shows no choice', async () => {
    const data = fixtureData();
    data.settings.waitSeconds = 20;
    await open({ tab: 'settings', config: { data } });
    await p.queue('save_settings', answer({ settings: { snoozeMinutes: 30 } }, data),
      answer({ settings: { snoozeMinutes: 30, stopAt: 'left' } }, data));
    assert.equal(await p.page.locator('#wait').evaluate((s) => s.selectedIndex), -1);
    await p.page.selectOption('#snooze', '30');
    await waitCalls('save_settings');
    await p.page.selectOption('#stop', 'left');
    await waitCalls('save_settings', 2);
    await p.page.click('#play-chime');
    await waitCalls('play_chime');
    const saved = (await p.calls('save_settings')).map(({ settings }) => [settings.snoozeMinutes, settings.stopAt]);
    assert.deepEqual(saved, [[30, 'mouse'], [30, 'left']]);
  });

  test('"Away after" offers 3 to 30 minutes and a stored other value, and shows only while waiting when away', async () => {
    const options = () => p.page.locator('#away-after option').evaluateAll((os) => os.map((o) => [o.value, o.textContent]));
    const usual = [['3', '3 minutes'], ['5', '5 minutes'], ['10', '10 minutes'], ['15', '15 minutes'], ['30', '30 minutes']];
    for (const [stored, expected] of [
      [5, usual],
      [7, [...usual.slice(0, 2), ['7', '7 minutes'], ...usual.slice(2)]],
      [1, [['1', '1 minute'], ...usual]],
      [120, [...usual, ['120', '120 minutes']]],
    ]) {
      const data = fixtureData();
      data.settings.awayMinutes = stored;
      await open({ tab: 'settings', config: { data } });
      assert.deepEqual(await options(), expected, `stored ${stored}`);
      assert.equal(await p.page.locator('#away-after').inputValue(), String(stored));
      await p.close();
      p = null;
    }

    const data = fixtureData();
    data.settings.awayMinutes = 7;
    await open({ tab: 'settings', config: { data } });
    await p.queue('save_settings', answer({ settings: { awayMinutes: 15 } }, data),
      answer({ settings: { awayMinutes: 15, quietWhenAway: false } }, data));
    assert.equal(await p.page.isVisible('#away-times'), true);
    await p.page.selectOption('#away-after', '15');
    await waitCalls('save_settings');
    assert.deepEqual(await options(), usual, 'the other value goes once another is stored');
    await p.page.getByRole('switch', { name: "Wait while I'm away" }).click();
    await waitCalls('save_settings', 2);
    await p.page.waitForSelector('#away-times', { state: 'hidden' });
    const saved = (await p.calls('save_settings')).map(({ settings }) => [settings.quietWhenAway, settings.awayMinutes]);
    assert.deepEqual(saved, [[true, 15], [false, 15]]);
  });

  test('start with the OS: disabled when unknown, sent back when switching fails', async () => {
    await open({ tab: 'settings', config: { fail: { 'shell:autostart_is_enabled': 'no service' } } });
    await p.page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'shell:autostart_is_enabled'));
    assert.equal(await p.page.isDisabled('#autostart'), true);
    await p.close();
    p = null;

    await open({ tab: 'settings', config: { fail: { 'shell:autostart_enable': 'not allowed' } } });
    await p.page.waitForFunction(() => !document.querySelector('#autostart').disabled);
    await p.page.getByRole('switch', { name: 'Start Wendo with Windows' }).click();
    await p.page.waitForFunction(() => document.querySelector('#error').textContent === 'not allowed');
    assert.equal(await p.page.isChecked('#autostart'), false);
  });

  test('version line and the silent check 4 s after start that offers an update', async () => {
    await open({ tab: 'settings', config: { update: { version: '0.2.0', body: 'Quieter chime.' } } });
    await p.page.waitForFunction(() => document.querySelector('#version').textContent !== '');
    assert.equal(await text('#version'), 'You have Wendo 0.1.1.');
    assert.equal(await p.page.isVisible('#update-banner'), false);
    await p.page.clock.runFor(4100);
    await p.page.waitForSelector('#update-banner', { state: 'visible' });
    assert.equal(await text('#banner-text'), 'Wendo 0.2.0 is ready to install.');
    assert.equal(await text('#update-status'), 'Version 0.2.0 is available: Quieter chime.');
    assert.equal(await text('#update-button'), 'Install and restart');
    // And again every 6 hours; a check that finds none clears the offer.
    await p.reply('shell:update_check', { value: null });
    await p.page.clock.runFor(6 * 3600 * 1000);
    await p.page.waitForSelector('#update-banner', { state: 'hidden' });
    assert.equal(await text('#update-button'), 'Check for updates');
  });

  for (const [name, total, progressText] of [['with a total', 400, 'Downloading… 25%'], ['without a total', undefined, 'Downloading…']]) {
    test(`installation progress ${name}`, async () => {
      await open({ tab: 'settings', config: { update: { version: '0.2.0', body: '' } } });
      await p.page.clock.runFor(4100);
      await p.page.waitForSelector('#update-banner', { state: 'visible' });
      await p.page.click('#update-now');
      await waitCalls('shell:update_install');
      assert.equal(await p.page.isVisible('#update-banner'), false);
      assert.equal(await p.page.isDisabled('#update-button'), true);
      await p.emit('wendo://update-progress', { event: 'Started', data: total === undefined ? {} : { contentLength: total } });
      await p.emit('wendo://update-progress', { event: 'Progress', data: { chunkLength: 100 } });
      assert.equal(await text('#update-status'), progressText);
      await p.emit('wendo://update-progress', { event: 'Finished' });
      assert.equal(await text('#update-status'), 'Installing. Wendo will restart in a moment…');
      // A check while installing does nothing.
      await p.page.clock.runFor(6 * 3600 * 1000);
      assert.equal((await p.calls('shell:update_check')).length, 1);
    });
  }

  test('a failed installation offers the update again', async () => {
    const replies = { 'shell:update_install': { error: 'The signature did not verify.', held: true } };
    await open({ tab: 'settings', config: { update: { version: '0.2.0', body: '' }, replies } });
    await p.page.clock.runFor(4100);
    await p.page.waitForSelector('#update-button:text-is("Install and restart")');
    await p.page.click('#update-button');
    await waitCalls('shell:update_install');
    await p.page.evaluate(() => window.__fake.release());
    await p.page.waitForSelector('#update-banner', { state: 'visible' });
    assert.equal(await text('#update-status'), "The update didn't install: The signature did not verify.");
    assert.equal(await text('#update-button'), 'Install and restart');
    assert.equal(await p.page.isDisabled('#update-button'), false);
  });

  // A build without an update endpoint: the card says who updates it and the
  // page never asks the updater, neither at start nor later nor on a click.
  for (const [updateSource, said] of [
    ['package', 'This copy of Wendo is updated by your package manager.'],
    ['none', "This build of Wendo doesn't check for updates."],
  ]) {
    test(`no update endpoint (${updateSource}): the card says so and no check is made`, async () => {
      await open({ tab: 'settings', config: { updateSource, update: { version: '0.2.0', body: '' } } });
      await p.page.waitForFunction((s) => document.querySelector('#update-status').textContent === s, said);
      await p.page.waitForFunction(() => document.querySelector('#version').textContent !== '');
      assert.equal(await text('#version'), 'You have Wendo 0.1.1.');
      assert.equal(await p.page.isVisible('#update-button'), false, 'no check is offered');
      await p.page.clock.runFor(4100);
      await p.page.clock.runFor(2 * 6 * 3600 * 1000);
      assert.equal(await text('#update-status'), said);
      assert.equal(await p.page.isVisible('#update-banner'), false);
      assert.deepEqual(await p.calls('shell:update_check'), []);
      assert.deepEqual(await p.calls('shell:update_source'), [{}]);
    });
  }

  test('when the core cannot say who updates it, the card checks as before', async () => {
    await open({ tab: 'settings', config: { fail: { 'shell:update_source': 'not found' }, update: { version: '0.2.0', body: '' } } });
    await p.page.clock.runFor(4100);
    await p.page.waitForSelector('#update-banner', { state: 'visible' });
    assert.equal(await text('#update-button'), 'Install and restart');
  });

  test('asked-for checks say what they found; silent ones stay quiet on failure', async () => {
    await open({ tab: 'settings', config: { fail: { 'shell:update_check': 'offline' } } });
    await p.page.clock.runFor(4100);
    await waitCalls('shell:update_check');
    assert.equal(await text('#update-status'), '');
    await p.page.click('#update-button');
    await waitCalls('shell:update_check', 2);
    await p.page.waitForFunction(() => document.querySelector('#update-status').textContent.startsWith("Couldn't"));
    assert.equal(await text('#update-status'), "Couldn't check for updates. Check your internet connection and try again.");
    await p.reply('shell:update_check', { value: null });
    await p.page.click('#update-button');
    await p.page.waitForFunction(() => document.querySelector('#update-status').textContent === 'You have the latest version.');
    assert.equal(await p.page.isDisabled('#update-button'), false);
  });
});

// A core whose answers take a while (every change waits for the disk): each
// answer is held until the test lets it through, while commands still reach
// the core in the order sent.
describe('slow answers', () => {
  const slow = () => p.page.evaluate(() => { window.__fake.slow = true; });
  const releaseOne = () => p.page.evaluate(() => window.__fake.release(1));
  // Lets every answer through, and those of the commands they set off.
  async function releaseAll() {
    for (let quiet = 0; quiet < 3;) {
      quiet = (await p.page.evaluate(() => window.__fake.release())) ? 0 : quiet + 1;
    }
  }
  // The core stores what a change's call carries, so the last call of the
  // command holds what it stored. Each case's answers are the core's data
  // after each of its calls in turn.
  const lastCall = async (command) => (await p.calls(command)).at(-1);
  const calendar = (id, change) => (d) => Object.assign(d.calendars.find((c) => c.id === id), change);
  const reminder = (id, change) => (d) => Object.assign(d.reminders.find((r) => r.id === id), change);
  const settings = (change) => (d) => Object.assign(d.settings, change);

  const cases = [
    {
      name: 'a typed name, then the chime switch',
      tab: 'settings',
      async act() {
        await p.page.fill('#name', 'Renata');
        await p.page.keyboard.press('Enter');
        await p.page.getByRole('switch', { name: 'Play a chime' }).click();
      },
      command: 'save_settings',
      answers: [settings({ userName: 'Renata' }), settings({ chime: false })],
      check: ({ settings: s }) => [s.userName, s.chime],
      expected: ['Renata', false],
    },
    {
      name: 'two characters ticked in turn mode',
      tab: 'characters',
      data: (d) => { d.settings.characterMode = 'turns'; },
      async act() {
        await p.page.waitForSelector('#many-robot');
        await p.page.click('#many-robot');
        await p.page.click('#many-worker');
      },
      command: 'save_settings',
      answers: [settings({ characters: ['robot'] }), settings({ characters: ['robot', 'worker'] })],
      check: ({ settings: s }) => s.characters,
      expected: ['robot', 'worker'],
    },
    {
      name: 'three arrow presses on the size slider, an answer arriving between them',
      tab: 'settings',
      async act() {
        await p.page.focus('#size');
        await p.page.keyboard.press('ArrowRight');
        await p.page.keyboard.press('ArrowRight');
        await releaseOne();
        await p.page.keyboard.press('ArrowRight');
      },
      command: 'save_settings',
      answers: [settings({ sizePercent: 110 }), settings({ sizePercent: 120 }), settings({ sizePercent: 130 })],
      check: ({ settings: s }) => s.sizePercent,
      expected: 130,
    },
    {
      name: 'a calendar\'s lead time, then its switch',
      tab: 'upcoming',
      async act() {
        await p.page.selectOption('#lead-c1', '30');
        await p.page.getByRole('switch', { name: 'Work on or off' }).click();
      },
      command: 'update_calendar',
      answers: [calendar('c1', { leadMinutes: 30 }), calendar('c1', { enabled: false })],
      check: (c) => [c.leadMinutes, c.enabled],
      expected: [30, false],
    },
    {
      name: 'a reminder switched off and on again',
      tab: 'reminders',
      async act() {
        const sw = p.page.getByRole('switch', { name: 'Gym on or off' });
        await sw.click();
        await sw.click();
      },
      command: 'set_enabled',
      answers: [reminder('r4', { enabled: false, nextDue: null }), reminder('r4', { enabled: true, nextDue: local(2, 7, 30) })],
      check: (call) => call.enabled,
      expected: true,
    },
  ];
  for (const c of cases) {
    test(`changes to one record build on each other: ${c.name}`, async () => {
      const data = fixtureData();
      c.data?.(data);
      const core = structuredClone(data);
      const queued = { [c.command]: c.answers.map((change) => { change(core); return changed(structuredClone(core)); }) };
      await open({ tab: c.tab, config: { data, queued } });
      await p.page.waitForSelector('#pack-list .item', { state: 'attached' });
      await slow();
      await c.act();
      // While the answers wait, the controls show what the user chose.
      await releaseAll();
      assert.deepEqual(c.check(await lastCall(c.command)), c.expected, 'stored by the core');
    });
  }

  test('controls keep the user\'s choice while answers wait', async () => {
    await open({ tab: 'settings' });
    await p.queue('save_settings', answer({ settings: { chime: false } }), answer({ settings: { chime: false, waitSeconds: 300 } }));
    await slow();
    await p.page.getByRole('switch', { name: 'Play a chime' }).click();
    await p.page.selectOption('#wait', '300');
    // Another change arrives from elsewhere meanwhile.
    await publish({});
    assert.equal(await p.page.isChecked('#chime'), false);
    assert.equal(await p.page.inputValue('#wait'), '300');
    await releaseAll();
    assert.equal(await p.page.isChecked('#chime'), false);
    assert.equal(await p.page.inputValue('#wait'), '300');
    assert.deepEqual((await p.calls('save_settings')).map(({ settings }) => [settings.chime, settings.waitSeconds]),
      [[false, 60], [false, 300]]);
  });

  for (const [name, tab, fill, button, command] of [
    ['"Add reminder"', 'reminders', ['#new-title', 'Stretch'], '#form-submit', 'upsert_reminder'],
    ['"Connect calendar"', 'upcoming', ['#cal-url', 'https://example.test/new.ics'], '#cal-connect', 'add_calendar'],
  ]) {
    test(`a double click on ${name} adds once`, async () => {
      await open({ tab });
      await slow();
      await p.page.fill(...fill);
      await p.page.dblclick(button);
      await p.page.focus(fill[0]);
      await p.page.keyboard.press('Enter');
      assert.equal(await p.page.getAttribute(button, 'aria-disabled'), 'true', 'disabled while it runs');
      await releaseAll();
      assert.equal((await p.calls(command)).length, 1);
      assert.equal(await p.page.getAttribute(button, 'aria-disabled'), null, 'enabled again');
      // The next one goes through.
      await p.page.fill(...fill);
      await p.page.click(button);
      await releaseAll();
      assert.equal((await p.calls(command)).length, 2);
    });
  }

  test('the pause button follows the clock of the status line and acts as it reads', async () => {
    const data = fixtureData();
    data.settings.pausedUntil = NOW + 60;
    // The page's clock stands still but for runFor: 61 s in, the core pauses
    // for an hour from then, resumes, and pauses again.
    const pausedAt = NOW + 61;
    const paused = answer({ settings: { pausedUntil: pausedAt + 3600 } }, data);
    const resumed = answer({ settings: { pausedUntil: null } }, data);
    await open({ config: { data, queued: { pause: [paused, resumed, paused] } } });
    assert.equal(await text('#pause'), 'Resume reminders');
    await p.page.clock.runFor(61_000);
    assert.equal(await text('#status'), 'Next: Standup, 10:20');
    assert.equal(await text('#pause'), 'Pause for 1 hour');
    // Two quick clicks before the first answer: pause, then resume.
    await slow();
    await p.page.click('#pause');
    assert.equal(await text('#pause'), 'Resume reminders');
    await p.page.click('#pause');
    await releaseAll();
    assert.deepEqual(await p.calls('pause'), [{ minutes: 60 }, { minutes: null }]);
    assert.equal(await text('#pause'), 'Pause for 1 hour');

    // A pause that runs out between two redraws of the 30 s timer turns both at once.
    await p.page.click('#pause');
    await releaseAll();
    const pageNow = await p.page.evaluate(() => Math.floor(Date.now() / 1000));
    await publish({ settings: { pausedUntil: pageNow + 45 } }, data);
    await p.page.clock.runFor(46_000);
    assert.equal(await text('#pause'), 'Pause for 1 hour');
    assert.match(await text('#status'), /^Next: /);
  });
});
