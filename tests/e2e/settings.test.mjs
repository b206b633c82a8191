// The settings page in the real app, used the way a person uses it: fields
// typed into and buttons clicked through WebDriver, answers read back from the
// page, the data file and the overlay window. A loopback server stands in for
// a calendar host and for the release server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, copyFileSync, readFileSync, writeFileSync, rmSync, chmodSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDesktop, startWendo, waitFor } from './harness.mjs';

const dir = mkdtempSync(join(tmpdir(), 'wendo-settings-'));
// A copy, so that an installation that wrongly went ahead never replaces the build.
const program = join(dir, 'wendo');
const hash = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
const b64 = (file) => readFileSync(file).toString('base64');
const minisign = (...args) => execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });
const SLOW = { timeout: 60000 };

// The calendar host answers only once the test lets it, so the page's
// "Checking…" can be seen before the meetings arrive.
let letCalendarAnswer;
const calendarMayAnswer = new Promise((r) => (letCalendarAnswer = r));
let calendarAsked = false;

const icsStamp = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d{3}/, '');
const HOUR = 3600_000;
// Whole minutes, so the reminder's time is exact.
const meetingStart = Math.ceil((Date.now() + 3 * HOUR) / 60000) * 60000;
const ics = [
  'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//wendo tests//EN',
  'BEGIN:VEVENT', 'UID:walkthrough@test', `DTSTAMP:${icsStamp(Date.now())}`,
  `DTSTART:${icsStamp(meetingStart)}`, `DTEND:${icsStamp(meetingStart + HOUR)}`, 'SUMMARY:Site walkthrough', 'END:VEVENT',
  // Beyond the eight days a check reads ahead: no reminder for it.
  'BEGIN:VEVENT', 'UID:far@test', `DTSTAMP:${icsStamp(Date.now())}`,
  `DTSTART:${icsStamp(meetingStart + 10 * 24 * HOUR)}`, `DTEND:${icsStamp(meetingStart + 10 * 24 * HOUR + HOUR)}`,
  'SUMMARY:Quarterly review', 'END:VEVENT',
  'END:VCALENDAR', '',
].join('\r\n');

let server;
let base;
let desktop;
let wendo;

before(async () => {
  copyFileSync(process.env.WENDO_BIN, program);
  chmodSync(program, 0o755);
  // The release is signed with the key the program trusts, so it is offered,
  // but the server sends another file, so installing it fails and the page
  // has to offer it again.
  minisign('-G', '-W', '-p', join(dir, 'trusted.pub'), '-s', join(dir, 'trusted.key'));
  writeFileSync(join(dir, 'signed'), '#!/bin/sh\nexit 0\n');
  writeFileSync(join(dir, 'new'), '#!/bin/sh\nexit 1\n');
  const notes = createHash('sha256').update('Smoother walking').digest('hex');
  minisign('-S', '-s', join(dir, 'trusted.key'), '-m', join(dir, 'signed'), '-x', join(dir, 'signed.sig'),
    '-t', `wendo 0.2.0 linux-x86_64 notes-sha256=${notes}`);

  server = createServer(async (req, res) => {
    if (req.url === '/latest.json') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({ version: '0.2.0', notes: 'Smoother walking', pub_date: '2027-01-05T10:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}/new`, signature: b64(join(dir, 'signed.sig')) } } }));
    } else if (req.url === '/new') {
      res.end(readFileSync(join(dir, 'new')));
    } else if (req.url === '/work.ics') {
      calendarAsked = true;
      await calendarMayAnswer;
      res.setHeader('content-type', 'text/calendar');
      res.end(ics);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  desktop = await startDesktop({
    WENDO_TEST_UPDATE_ENDPOINT: `${base}/latest.json`,
    WENDO_TEST_UPDATE_KEY: b64(join(dir, 'trusted.pub')),
  });
  wendo = await startWendo(desktop, program);
  // The page keeps its footer over the bottom of the window, and WebKit's
  // automation clicks a control where it scrolled it, which may be under the
  // footer: each control is brought to the middle first, as a user would.
  const click = wendo.click;
  wendo.click = async (el) => {
    await wendo.exec('(arguments[0].closest("select") ?? arguments[0]).scrollIntoView({ block: "center" });', [el]);
    return click(el);
  };
  await waitFor(() => desktop.visibleWindows().length === 1, { ...SLOW, what: 'the settings window' });
  await wendo.useWindow('/reminders.html');
  await waitFor(() => wendo.exec('return !!document.getElementById("tab-upcoming");'), { ...SLOW, what: 'the page to start' });
});

after(async () => {
  letCalendarAnswer();
  await wendo?.quit();
  await desktop?.stop();
  server?.close();
  rmSync(dir, { recursive: true, force: true });
});

const textOf = (css) => wendo.exec('return document.querySelector(arguments[0])?.textContent ?? null;', [css]);
const isHidden = (css) => wendo.exec('return document.querySelector(arguments[0]).closest("[hidden]") !== null;', [css]);

// Clicking a tab again does no harm, and the first click after the window
// appears is sometimes lost on its way through WebKit's automation.
async function openTab(id) {
  await waitFor(async () => {
    if (!(await isHidden(`#panel-${id}`))) return true;
    await wendo.click(await wendo.find(`#tab-${id}`));
    return false;
  }, { ...SLOW, interval: 1000, what: `the ${id} tab` });
}

// The agenda's rows as the page shows them.
const agendaRows = () => wendo.exec(`return [...document.querySelectorAll('#agenda .agenda-item')].map((li) => ({
  time: li.querySelector('.agenda-time').textContent, title: li.querySelector('.agenda-title').textContent,
  detail: li.querySelector('.detail')?.textContent ?? '', meeting: li.classList.contains('meeting') }));`);

// The time of day as the page writes it, in the page's own locale and zone.
const pageTime = (hours, minutes) => wendo.exec(
  'return new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" }).format(new Date(2026, 0, 5, arguments[0], arguments[1]));',
  [hours, minutes]);

test('a reminder added through the form is saved, listed and comes up', async () => {
  await openTab('reminders');
  const title = await wendo.find('#new-title');
  await wendo.clear(title);
  await wendo.type(title, 'Check site photos');
  await wendo.click(await wendo.find('#new-repeat option[value="daily"]'));
  await waitFor(async () => !(await isHidden('#new-time')), { what: 'the "At" row of a daily reminder' });
  await wendo.click(await wendo.find('#row-days .chip-actions button')); // "Weekdays"
  assert.equal(await textOf('#form-submit'), 'Add reminder');
  await wendo.click(await wendo.find('#form-submit'));

  const saved = await waitFor(() => desktop.readData().reminders.find((r) => r.title === 'Check site photos'),
    { what: 'the reminder in the data file' });
  assert.ok(saved.id, 'the core gave it an id');
  assert.deepEqual(saved.schedule, { type: 'daily', time: '14:00', days: [0, 1, 2, 3, 4] });
  assert.equal(saved.enabled, true);
  assert.equal(saved.kind, 'custom');
  assert.equal(typeof saved.nextDue, 'number');
  assert.equal(await textOf('#form-error'), '');

  // The list shows it with its schedule and the form is ready for the next one.
  await waitFor(() => textOf(`#reminder-list li[data-id="${saved.id}"] .item-title`), { what: 'the reminder in the list' });
  assert.match(await textOf(`#reminder-list li[data-id="${saved.id}"] .detail`), /^Weekdays at 14:00 · next /);
  assert.equal(await wendo.exec('return document.getElementById("new-title").value;'), '');

  await openTab('upcoming');
  const at = await pageTime(14, 0);
  const rows = await waitFor(async () => {
    const all = (await agendaRows()).filter((r) => r.title === 'Check site photos');
    return all.length ? all : null;
  }, { ...SLOW, what: '"Check site photos" in Coming up' });
  for (const row of rows) assert.deepEqual(row, { time: at, title: 'Check site photos', detail: '', meeting: false });
});

test('a refused form shows the page\'s or the core\'s sentence and saves nothing', async () => {
  await openTab('reminders');
  const before = readFileSync(desktop.dataFile, 'utf8');
  const title = await wendo.find('#new-title');
  await wendo.clear(title);
  await wendo.type(title, 'Water the plants');
  await wendo.click(await wendo.find('#new-repeat option[value="daily"]'));
  // Unticking every day leaves nothing to schedule.
  for (const chip of await wendo.findAll('#row-days .chip[aria-pressed="true"]')) await wendo.click(chip);
  await wendo.click(await wendo.find('#form-submit'));
  await waitFor(async () => (await textOf('#form-error')) === 'Pick at least one day.', { what: 'the form\'s sentence' });

  // A sentence of the core's own reaches the same line.
  await wendo.click(await wendo.find('#row-days .chip-actions button:last-child')); // "Every day"
  await wendo.clear(title);
  await wendo.type(title, '   ');
  await wendo.click(await wendo.find('#form-submit'));
  await waitFor(async () => (await textOf('#form-error')) === 'Give the reminder a name.', { ...SLOW, what: 'the core\'s sentence' });
  assert.equal(readFileSync(desktop.dataFile, 'utf8'), before);
  await wendo.clear(title);
});

test('connecting a calendar shows "Checking…" and then its meetings', async () => {
  await openTab('upcoming');
  await wendo.type(await wendo.find('#cal-url'), `${base}/work.ics`);
  await wendo.type(await wendo.find('#cal-name'), 'Work');
  await wendo.click(await wendo.find('#cal-lead option[value="15"]'));
  await wendo.click(await wendo.find('#cal-connect'));

  const row = '#calendar-list li.calendar';
  await waitFor(async () => (await textOf(`${row} .item-title`)) === 'Work', SLOW);
  assert.equal(await textOf(`${row} .cal-status`), 'Checking…');
  assert.equal(await wendo.exec('return document.getElementById("cal-url").value;'), '', 'the link field is emptied');
  await waitFor(() => calendarAsked, { ...SLOW, what: 'the calendar to be fetched' });
  assert.equal(await textOf(`${row} .cal-status`), 'Checking…', 'still checking while the host has not answered');
  letCalendarAnswer();

  await waitFor(async () => /^1 upcoming meeting · checked /.test(await textOf(`${row} .cal-status`)),
    { ...SLOW, what: 'the status line of a finished check' });
  const data = desktop.readData();
  const cal = data.calendars.find((c) => c.name === 'Work');
  // The link reads the calendar like a password would: never in the clear on disk.
  assert.ok(!readFileSync(desktop.dataFile, 'utf8').includes('/work.ics'), 'the link is kept protected');
  assert.equal(cal.leadMinutes, 15);
  assert.equal(cal.lastError, null);
  const meetings = data.reminders.filter((r) => r.id.startsWith('ics:'));
  assert.equal(meetings.length, 1, 'only the meeting within the next eight days');
  assert.match(meetings[0].id, new RegExp(`^ics:${cal.id}:[0-9a-f]{16}$`));
  const meetingAt = meetingStart / 1000;
  assert.deepEqual(
    { title: meetings[0].title, kind: meetings[0].kind, source: meetings[0].source, eventStart: meetings[0].eventStart, nextDue: meetings[0].nextDue },
    { title: 'Site walkthrough', kind: 'meeting', source: cal.id, eventStart: meetingAt, nextDue: meetingAt - 15 * 60 },
    'the reminder comes the chosen 15 minutes before the meeting');
  // Meetings are not the user's own reminders.
  assert.equal(await wendo.exec('return document.querySelector(`#reminder-list li[data-id="${arguments[0]}"]`);', [meetings[0].id]), null);

  const start = new Date(meetingStart);
  const at = await pageTime(start.getHours(), start.getMinutes());
  await waitFor(async () => (await agendaRows()).some((r) =>
    r.title === 'Site walkthrough' && r.meeting && r.detail === 'Meeting' && r.time === at), { ...SLOW, what: 'the meeting in Coming up' });
  assert.ok(!(await agendaRows()).some((r) => r.title === 'Quarterly review'));
});

test('the characters tab saves how a character is picked and which ones take part', async () => {
  await openTab('characters');
  await waitFor(() => wendo.exec('return !!document.getElementById("many-robot");'), { ...SLOW, what: 'the character list' });
  // The default cat ships its model: it can be walked out like the others.
  assert.equal(await wendo.exec('return document.querySelector(\'button[aria-label="See Cat"]\').disabled;'), false);

  const settings = () => desktop.readData().settings;
  await wendo.click(await wendo.find('#mode-turns'));
  await waitFor(() => settings().characterMode === 'turns', { what: 'characterMode "turns"' });
  const first = settings().characters ?? [];
  await waitFor(async () => !(await isHidden('#many-robot')), { what: 'the tick boxes' });
  await wendo.click(await wendo.find('#many-robot'));
  await waitFor(() => settings().characters.includes('robot'), { what: 'robot ticked' });
  await wendo.click(await wendo.find('#many-dog'));
  await waitFor(() => settings().characters.includes('dog'), { what: 'dog ticked' });
  assert.deepEqual(settings().characters, [...first.filter((id) => id !== 'robot' && id !== 'dog'), 'robot', 'dog']);
  await wendo.click(await wendo.find('#many-robot'));
  await waitFor(() => !settings().characters.includes('robot'), { what: 'robot unticked' });
  assert.equal(settings().characterMode, 'turns');

  await wendo.click(await wendo.find('#mode-one'));
  await waitFor(() => settings().characterMode === 'one', { what: 'characterMode "one"' });
  await waitFor(async () => !(await isHidden('#one-worker')), { what: 'the radio buttons' });
  await wendo.click(await wendo.find('#one-worker'));
  await waitFor(() => settings().character === 'worker', { what: 'character "worker"' });
  assert.ok(settings().characters.includes('dog'), 'the ticks are kept for the other modes');
  assert.equal(await textOf('#characters-hint'), 'Pick the character to use.');
  assert.equal(await wendo.exec('return document.getElementById("one-worker").checked;'), true);
});

test('"See <name>" walks that character out', async () => {
  await openTab('characters');
  assert.equal(desktop.visibleWindows().length, 1, 'only the settings window before');
  await wendo.click(await wendo.find('button[aria-label="See Robot"]'));
  await waitFor(() => desktop.visibleWindows().length === 2, { ...SLOW, what: 'the overlay window to show' });

  await wendo.useWindow('/index.html');
  try {
    await waitFor(() => wendo.exec('return window.__wendoOverlay.stage.character?.pack.manifest.id === "robot";'),
      { ...SLOW, what: 'the robot on the overlay\'s stage' });
    await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show");'), { ...SLOW, what: 'the bubble' });
    assert.ok(await wendo.exec('return window.__wendoOverlay.stage.character.clipNames.includes("Walking");'), 'its own clips loaded');
    await wendo.click(await wendo.find('.bubble .btn.primary'));
    await waitFor(() => desktop.visibleWindows().length === 1, { ...SLOW, what: 'the overlay to hide after the answer' });
  } finally {
    await wendo.useWindow('/reminders.html');
  }
  // Seeing a character changes no setting.
  assert.equal(desktop.readData().settings.character, 'worker');
});

test('an update offered by the release server shows the banner, and a failed installation offers it again', async () => {
  await waitFor(async () => !(await isHidden('#update-banner')), { ...SLOW, what: 'the update banner' });
  assert.equal(await textOf('#banner-text'), 'Wendo 0.2.0 is ready to install.');
  await openTab('settings');
  assert.equal(await textOf('#update-status'), 'Version 0.2.0 is available: Smoother walking');
  assert.equal(await textOf('#update-button'), 'Install and restart');

  const before = hash(program);
  await wendo.click(await wendo.find('#update-now'));
  await waitFor(async () => /^The update didn't install: /.test(await textOf('#update-status')), { ...SLOW, what: 'the installation to fail' });
  assert.equal(await textOf('#update-status'), "The update didn't install: The update's signature does not match; it was not installed.");
  assert.equal(await isHidden('#update-banner'), false, 'the banner offers it again');
  assert.equal(await wendo.exec('return document.getElementById("update-button").disabled;'), false);
  assert.equal(hash(program), before);
});
