// The settings page's texts and rules, without a browser.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  agendaGroups, calendarStatus, charactersHint, daysText, errorText, formFromReminder, installProgress,
  leadChoices, listedReminders, reminderFromForm, scheduleText, statusLine, updateTexts, whenText, blankForm,
} from '../../web/settings/format.js';
import { NOW, local, REMINDERS } from './fixtures/data.mjs';

const L = 'en-GB';
const now = new Date(NOW * 1000);

test('days and schedule texts', () => {
  const rows = [
    [{ type: 'daily', time: '09:00', days: [0, 1, 2, 3, 4] }, 'Weekdays at 09:00'],
    [{ type: 'daily', time: '09:00', days: [6, 5] }, 'Weekends at 09:00'],
    [{ type: 'daily', time: '09:00', days: [] }, 'Every day at 09:00'],
    [{ type: 'daily', time: '09:00', days: [0, 1, 2, 3, 4, 5, 6] }, 'Every day at 09:00'],
    [{ type: 'daily', time: '09:00', days: [2, 0] }, 'Mon, Wed at 09:00'],
    [{ type: 'daily', time: '09:00', days: [0, 1, 2, 3] }, 'Mon, Tue, Wed, Thu at 09:00'],
    [{ type: 'every', minutes: 45, from: '09:00', to: '18:00', days: [] }, 'Every 45 min, 09:00–18:00'],
    [{ type: 'every', minutes: 45, from: null, to: '18:00', days: [] }, 'Every 45 min'],
    [{ type: 'every', minutes: 20, from: '08:00', to: '12:00', days: [5, 6] }, 'Every 20 min, 08:00–12:00, weekends'],
    [{ type: 'every', minutes: 20, from: null, to: null, days: [4] }, 'Every 20 min, Fri'],
    [{ type: 'once', date: '2026-03-12', time: '07:05' }, 'Thu 12 Mar at 07:05'],
  ];
  for (const [schedule, expected] of rows) assert.equal(scheduleText(schedule, L), expected, JSON.stringify(schedule));
  assert.equal(daysText([0, 1, 2, 3, 4, 9]), 'weekdays', 'values above 6 are not days');
});

test('"when" texts by local date', () => {
  const rows = [
    [local(0, 23, 59), '23:59'],
    [local(0, 0, 1), '00:01'],
    [local(1, 0, 0), 'tomorrow 00:00'],
    [local(1, 9, 5), 'tomorrow 09:05'],
    [local(2, 9), 'Wed 09:00'],
    [local(-1, 21), 'Sun 21:00'],
  ];
  for (const [ts, expected] of rows) assert.equal(whenText(ts, now, L), expected);
});

test('status line: paused, earliest enabled reminder (meetings too), none', () => {
  const data = { settings: { pausedUntil: null }, reminders: REMINDERS };
  assert.equal(statusLine(data, now, L), 'Next: Standup, 10:20');
  const paused = { ...data, settings: { pausedUntil: local(0, 11) } };
  assert.equal(statusLine(paused, now, L), 'Paused until 11:00');
  const pauseOver = { ...data, settings: { pausedUntil: NOW - 60 } };
  assert.equal(statusLine(pauseOver, now, L), 'Next: Standup, 10:20');
  const off = { settings: {}, reminders: REMINDERS.map((r) => ({ ...r, enabled: false })) };
  assert.equal(statusLine(off, now, L), 'No reminders switched on');
});

test('reminders list leaves out meetings, enabled first by next time', () => {
  assert.deepEqual(listedReminders(REMINDERS).map((r) => r.id),
    ['water', 'r1', 'r4', 'r2', 'stretch', 'r3', 'r5']);
});

test('agenda groups: headings, detail lines, meetings', () => {
  const items = [
    { title: 'Water', ts: local(0, 10, 30), endTs: local(0, 18), everyMinutes: 45, meeting: false },
    { title: 'Standup', ts: local(0, 11), endTs: null, everyMinutes: null, meeting: true },
    { title: 'Stretch', ts: local(1, 0), endTs: null, everyMinutes: 60, meeting: false },
    { title: 'Dentist', ts: local(2, 15), endTs: null, everyMinutes: null, meeting: false },
  ];
  const groups = agendaGroups(items, now, L);
  assert.deepEqual(groups.map((g) => g.heading), ['Today', 'Tomorrow', 'Wed 11 Mar']);
  assert.deepEqual(groups.flatMap((g) => g.rows.map((r) => [r.time, r.title, r.detail, r.meeting])), [
    ['10:30', 'Water', 'then every 45 min until 18:00', false],
    ['11:00', 'Standup', 'Meeting', true],
    ['00:00', 'Stretch', 'then every 60 min', false],
    ['15:00', 'Dentist', '', false],
  ]);
  assert.deepEqual(agendaGroups([], now, L), []);
});

test('calendar status lines and lead choices', () => {
  const base = { id: 'c', lastSync: local(0, 9, 30), lastError: null, meetings: 1 };
  const none = new Map();
  const rows = [
    [base, none, '1 upcoming meeting · checked 09:30', false],
    [{ ...base, meetings: 0 }, none, '0 upcoming meetings · checked 09:30', false],
    [{ ...base, meetings: 3, lastSync: local(-1, 21) }, none, '3 upcoming meetings · checked Sun 21:00', false],
    [{ ...base, meetings: 1000 }, none, '1000 upcoming meetings · checked 09:30', false],
    [{ ...base, meetings: 160000 }, none, '160000 upcoming meetings · reminders for the first 1000 · checked 09:30', false],
    [{ ...base, lastSync: null, lastError: null }, none, 'Checking…', false],
    [{ ...base, lastError: 'Gone.' }, none, 'Gone.', true],
    [{ ...base, lastError: 'Gone.' }, new Map([['c', 'x']]), 'Checking…', false],
  ];
  for (const [cal, pending, text, error] of rows) assert.deepEqual(calendarStatus(cal, pending, now, L), { text, error });
  assert.deepEqual(leadChoices(20), [5, 10, 15, 20, 30]);
  assert.deepEqual(leadChoices(10), [5, 10, 15, 30]);
});

test('characters hint counts ticked packs that have a model', () => {
  const pack = (id, name, modelAvailable) => ({ manifest: { id, name }, modelAvailable });
  const packs = [pack('cat', 'Cat', false), pack('robot', 'Robot', true), pack('worker', 'Worker', true), pack('fox', 'Fox', true)];
  const rows = [
    [{ characterMode: 'one', character: 'cat', characters: ['robot'] }, 'Pick the character to use.'],
    [{ characterMode: 'turns', character: 'cat', characters: [] }, 'Tick the characters to use. Until you do, Cat is used.'],
    [{ characterMode: 'random', character: 'ghost', characters: ['cat'] }, 'Tick the characters to use. Until you do, ghost is used.'],
    [{ characterMode: 'turns', character: 'cat', characters: ['robot', 'cat'] }, '1 ticked. Tick at least two to see them change.'],
    [{ characterMode: 'turns', character: 'cat', characters: ['robot', 'worker', 'fox'] }, '3 ticked.'],
  ];
  for (const [settings, expected] of rows) assert.equal(charactersHint(settings, packs), expected);
});

test('reminder built from the form', () => {
  const form = { ...blankForm(now), title: '  Check photos  ' };
  assert.deepEqual(reminderFromForm(form, null).reminder, {
    id: '', title: 'Check photos', kind: 'custom', enabled: true, character: '',
    schedule: { type: 'every', minutes: 30, from: '09:00', to: '18:00', days: [] },
  });
  assert.deepEqual(reminderFromForm({ ...form, days: [] }, null), { error: 'Pick at least one day.' });
  assert.equal(reminderFromForm({ ...form, repeat: 'once', days: [] }, null).error, undefined, 'one-time needs no days');
  assert.equal(reminderFromForm({ ...form, title: ' ', kind: 'water' }, null).reminder.title, 'Drink water');
  assert.equal(reminderFromForm({ ...form, title: ' ' }, null).reminder.title, '');
  const daily = reminderFromForm({ ...form, repeat: 'daily', time: '07:15', days: [4, 0] }, null).reminder.schedule;
  assert.deepEqual(daily, { type: 'daily', time: '07:15', days: [0, 4] });
  const every = reminderFromForm({ ...form, from: '', to: '', minutes: '' }, null).reminder.schedule;
  assert.deepEqual(every, { type: 'every', minutes: 0, from: null, to: null, days: [] }, 'an empty minutes field lets the core say the range');
  assert.equal(reminderFromForm({ ...form, minutes: '-3' }, null).reminder.schedule.minutes, 0);
  // Editing: a fired one-time reminder is saved enabled; other kinds keep their state.
  const fired = { id: 'r3', enabled: false };
  assert.equal(reminderFromForm({ ...form, repeat: 'once' }, fired).reminder.enabled, true);
  assert.equal(reminderFromForm({ ...form, repeat: 'daily' }, fired).reminder.enabled, false);
  assert.equal(reminderFromForm(form, fired).reminder.id, 'r3');
});

test('form defaults and a reminder loaded into the form', () => {
  const blank = blankForm(new Date(local(0, 23, 30) * 1000));
  assert.equal(blank.date, '2026-03-10', 'tomorrow late in the evening');
  // Berlin moves to summer time early on 29 March: 24 hours after 23:30 on
  // the 28th is already the 30th.
  assert.equal(blankForm(new Date(Date.UTC(2026, 2, 28, 22, 30))).date, '2026-03-29');
  assert.deepEqual(blank.days, [0, 1, 2, 3, 4, 5, 6]);
  const daily = formFromReminder(REMINDERS[2], now);
  assert.deepEqual([daily.repeat, daily.time, daily.days], ['daily', '09:00', [0, 1, 2, 3, 4]]);
  const every = formFromReminder({ ...REMINDERS[0], schedule: { type: 'every', minutes: 5, from: null, to: null, days: [] } }, now);
  assert.deepEqual([every.kind, every.minutes, every.from, every.to, every.days.length], ['water', '5', '', '', 7]);
  const once = formFromReminder(REMINDERS[4], now);
  assert.deepEqual([once.repeat, once.date, once.timeOnce, once.days.length], ['once', '2026-03-08', '18:00', 7]);
});

test('error texts', () => {
  assert.equal(errorText('Give the reminder a name.'), 'Give the reminder a name.');
  assert.equal(errorText(new Error('boom')), 'boom');
  assert.equal(errorText({ message: 'from object' }), 'from object');
  assert.equal(errorText(null), 'Something went wrong.');
  assert.equal(errorText(42), 'Something went wrong.');
});

test('installation progress with and without a total', () => {
  const known = installProgress();
  assert.equal(known({ event: 'Started', data: { contentLength: 1000 } }), null);
  assert.equal(known({ event: 'Progress', data: { chunkLength: 255 } }), 'Downloading… 25%');
  assert.equal(known({ event: 'Progress', data: { chunkLength: 745 } }), 'Downloading… 100%');
  assert.equal(known({ event: 'Finished' }), 'Installing. Wendo will restart in a moment…');
  const unknown = installProgress();
  unknown({ event: 'Started', data: {} });
  assert.equal(unknown({ event: 'Progress', data: { chunkLength: 10 } }), 'Downloading…');
  assert.deepEqual(updateTexts({ version: '1.2.0', body: '' }), {
    banner: 'Wendo 1.2.0 is ready to install.', status: 'Version 1.2.0 is available.',
  });
  assert.equal(updateTexts({ version: '1.2.0', body: 'Fixes.' }).status, 'Version 1.2.0 is available: Fixes.');
});
