// "Join" in the real app: a meeting read from a loopback feed walks out with
// its link, the click on "Join" reaches the desktop's https handler (a stand-in
// registered through mimeapps.list, found by GIO as a browser would be) with
// exactly the feed's link, and the meeting is answered "done".
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { bubbleSettled, pointerPolled, startDesktop, startWendo, waitFor } from './harness.mjs';

const WENDO = process.env.WENDO_BIN;
const XHELPER = process.env.XHELPER_BIN;
const LINK = 'https://us02web.zoom.us/j/85512345678?pwd=aBcD1234eFgH.1&uname=a%20b';
let desktop;
let wendo;
let feed;
let meetingStart = 0;

const stamp = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').replace(/\.\d+Z$/, 'Z');

before(async () => {
  desktop = await startDesktop();
  // The stand-in browser: records each URI it is asked to open.
  const record = join(desktop.dirs.root, 'opened.txt');
  const handler = join(desktop.dirs.root, 'browser.sh');
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(handler, 0o755);
  mkdirSync(join(desktop.dirs.data, 'applications'), { recursive: true });
  writeFileSync(join(desktop.dirs.data, 'applications', 'wendo-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\nMimeType=x-scheme-handler/https;\n`);
  writeFileSync(join(desktop.dirs.config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=wendo-test-browser.desktop\n');
  desktop.opened = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);

  // The meeting starts 90 s from the first fetch; with one minute's lead its
  // reminder is due 30 s later.
  feed = http.createServer((req, res) => {
    if (!meetingStart) meetingStart = Math.ceil((Date.now() + 90000) / 1000) * 1000;
    res.writeHead(200, { 'content-type': 'text/calendar' });
    res.end(['BEGIN:VCALENDAR', 'VERSION:2.0', 'BEGIN:VEVENT', 'UID:join-1', `DTSTART:${stamp(meetingStart)}`,
      'SUMMARY:Design review', 'LOCATION:Room 4',
      // Folded as publishers do, with the link cut across two lines.
      `DESCRIPTION:Join Zoom Meeting\\n${LINK.slice(0, 30)}`, ` ${LINK.slice(30)}\\nMeeting ID: 855 1234 5678`,
      'END:VEVENT', 'END:VCALENDAR', ''].join('\r\n'));
  });
  await new Promise((r) => feed.listen(0, '127.0.0.1', r));
  wendo = await startWendo(desktop, WENDO);
});

after(async () => {
  await wendo?.quit();
  await desktop?.stop();
  feed?.close();
});

test('a meeting from a feed walks out with "Join", which opens exactly its link and answers "done"', async () => {
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window of a first start' });
  await desktop.closeWindows(XHELPER);
  desktop.run('xdotool', ['mousemove', '300', '850']);

  await wendo.useWindow('/reminders.html');
  const added = await wendo.invoke('add_calendar', {
    url: `http://127.0.0.1:${feed.address().port}/team.ics`, name: 'Work', leadMinutes: 1,
  });
  assert.ok(added.ok, String(added.value));
  const meeting = () => desktop.readData().reminders.find((r) => r.kind === 'meeting');
  await waitFor(() => meeting(), { timeout: 60000, what: 'the sync to make the meeting reminder' });
  assert.equal(meeting().joinUrl, LINK, 'the link is kept with the meeting');

  await waitFor(() => desktop.visibleWindows().length === 1, { timeout: 180000, what: 'the meeting to walk out' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show .btn.join")'), { timeout: 60000, what: 'the bubble with Join' });
  await bubbleSettled(wendo);
  const seen = await wendo.exec(`
    const r = document.querySelector('.btn.join').getBoundingClientRect();
    return { labels: [...document.querySelectorAll('.bubble-actions .btn')].map((b) => b.textContent),
      x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2, originY: window.__wendoOverlay.placement.originY };`);
  assert.deepEqual(seen.labels, ['Join', 'Got it', 'Remind me again']);

  // A real click on the screen, where the user would click.
  const [jx, jy] = [Math.round(seen.x), Math.round(seen.originY + seen.y)];
  desktop.run('xdotool', ['mousemove', String(jx), String(jy)]);
  await pointerPolled(wendo, jx, jy, false);
  desktop.run('xdotool', ['click', '1']);
  await waitFor(() => desktop.opened().length > 0, { timeout: 30000, what: 'the https handler to be started' });
  await waitFor(() => desktop.visibleWindows().length === 0, { timeout: 60000, what: 'the overlay to hide' });
  assert.deepEqual(desktop.opened(), [LINK]);
  // "done" switches the meeting's one-time reminder off.
  assert.deepEqual([meeting().enabled, meeting().nextDue], [false, null]);
});
