// The pages' texts across languages and locales: the real German catalogue
// and the plural rules of other languages, markers filled in a language's
// own order, the 12/24-hour rule and the week's first day.
process.env.TZ = 'Europe/Berlin';

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { pageCatalogue, readPo } from './po.mjs';
import { parsePluralForms, pluralRule, setCatalogue, t, tn } from '../../web/shared/translate.js';
import {
  calendarStatus, clockText, daysText, formatTime, leadLabel, scheduleText, statusLine, weekOrder, whenText,
} from '../../web/settings/format.js';
import { note, wording } from '../../web/overlay/rules.js';

const german = readPo(fileURLToPath(new URL('../../po/de.po', import.meta.url)));
const nine = new Date(2026, 2, 10, 9, 5); // a Tuesday
const now = new Date(2026, 2, 10, 8, 0);
const at = (day, h, m = 0) => Math.floor(new Date(2026, 2, 10 + day, h, m).getTime() / 1000);

// The catalogue as the core hands it over, for `rows` run one after another.
function withCatalogue(catalogue, fn) {
  setCatalogue(catalogue);
  try {
    fn();
  } finally {
    setCatalogue(null);
  }
}

test('clock and week follow the locale the core reports', () => {
  const rows = [
    // name, catalogue, time, days Sun+Mon+Wed, week order
    ['en_US: 12-hour, no leading zero, week from Sunday', { locale: 'en-US', hour12: true, firstWeekday: 6 }, '9:05 AM', 'Sun, Mon, Wed', [6, 0, 1, 2, 3, 4, 5]],
    ['en_GB: 24-hour', { locale: 'en-GB', hour12: false, firstWeekday: 0 }, '09:05', 'Mon, Wed, Sun', [0, 1, 2, 3, 4, 5, 6]],
    ['de_DE: 24-hour, German days', { locale: 'de-DE', hour12: false, firstWeekday: 0 }, '09:05', 'Mo, Mi, So', [0, 1, 2, 3, 4, 5, 6]],
    ['de_DE with GNOME set to 12h', { locale: 'de-DE', hour12: true, firstWeekday: 0 }, '9:05 AM', 'Mo, Mi, So', [0, 1, 2, 3, 4, 5, 6]],
    ['en_US with GNOME set to 24h', { locale: 'en-US', hour12: false, firstWeekday: 6 }, '09:05', 'Sun, Mon, Wed', [6, 0, 1, 2, 3, 4, 5]],
    ['ar_EG: week from Saturday', { locale: 'en-GB', hour12: false, firstWeekday: 5 }, '09:05', 'Sun, Mon, Wed', [5, 6, 0, 1, 2, 3, 4]],
  ];
  for (const [name, catalogue, time, days, order] of rows) {
    withCatalogue(catalogue, () => {
      assert.equal(formatTime(nine, catalogue.locale), time, name);
      assert.equal(clockText('09:05', catalogue.locale), time, `${name}: a stored time`);
      assert.equal(daysText([2, 6, 0], catalogue.locale), days, name);
      assert.deepEqual(weekOrder(), order, name);
    });
  }
});

test('German texts of the settings page, with their markers and plurals', () => {
  const de = pageCatalogue(german, { locale: 'de-DE', hour12: false, language: 'de' });
  withCatalogue(de, () => {
    const rows = [
      ['status line', statusLine({ settings: {}, reminders: [{ title: 'Standup', enabled: true, nextDue: at(0, 10, 20) }] }, now, 'de-DE'), 'Als Nächstes: Standup, 10:20'],
      ['no reminder on', statusLine({ settings: {}, reminders: [] }, now, 'de-DE'), 'Keine Erinnerungen eingeschaltet'],
      ['paused', statusLine({ settings: { pausedUntil: at(1, 9) }, reminders: [] }, now, 'de-DE'), 'Pausiert bis morgen 09:00'],
      ['later this week', whenText(at(2, 9), now, 'de-DE'), 'Do 09:00'],
      ['daily', scheduleText({ type: 'daily', time: '14:00', days: [0, 1, 2, 3, 4] }, 'de-DE'), 'Mo–Fr um 14:00'],
      ['every few minutes', scheduleText({ type: 'every', minutes: 45, from: '09:00', to: '18:00', days: [5, 6] }, 'de-DE'), 'Alle 45 Min., 09:00–18:00, am Wochenende'],
      ['one meeting', calendarStatus({ id: 'c', meetings: 1, lastSync: at(0, 7) }, new Set(), now, 'de-DE').text, '1 anstehende Besprechung · zuletzt geprüft 07:00'],
      ['meetings', calendarStatus({ id: 'c', meetings: 3, lastSync: at(0, 7) }, new Set(), now, 'de-DE').text, '3 anstehende Besprechungen · zuletzt geprüft 07:00'],
      ['lead time', leadLabel(10), '10 Min. vorher'],
      ['English where no text matches', t('A text no catalogue has'), 'A text no catalogue has'],
    ];
    for (const [name, got, want] of rows) assert.equal(got, want, name);
  });
});

test('German bubble of the overlay', () => {
  withCatalogue(pageCatalogue(german, { locale: 'de-DE', hour12: false, language: 'de' }), () => {
    const start = Date.UTC(2026, 2, 10, 9);
    assert.deepEqual(wording({ kind: 'water', userName: 'Ren' }, start), {
      hi: 'Hallo Ren,', text: 'hast du schon etwas getrunken?', primary: 'Ja, erledigt', secondary: 'Später erinnern',
    });
    assert.equal(wording({ kind: 'meeting', title: 'Standup', eventStart: start / 1000 + 300 }, start).text, 'Standup fängt in 5 Minuten an');
    assert.equal(wording({ kind: 'meeting', title: 'Standup', eventStart: start / 1000 + 60 }, start).text, 'Standup fängt in 1 Minute an');
    assert.equal(note({ test: true, character: 'cat' }, { usedFallback: true }),
      'Testerinnerung · „cat“ hat noch kein Modell, deshalb springt der Demo-Fuchs ein');
  });
});

test('plural rules of other languages pick their forms', () => {
  const rows = [
    // language, Plural-Forms, n -> form
    ['English', 'nplurals=2; plural=(n != 1);', [[0, 1], [1, 0], [2, 1]]],
    ['French', 'nplurals=2; plural=(n > 1);', [[0, 0], [1, 0], [2, 1]]],
    ['Brazilian Portuguese', 'nplurals=2; plural=(n > 1);', [[0, 0], [1, 0], [5, 1]]],
    ['Japanese', 'nplurals=1; plural=0;', [[0, 0], [1, 0], [7, 0]]],
    ['Polish', 'nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);',
      [[1, 0], [2, 1], [4, 1], [5, 2], [12, 2], [22, 1], [25, 2], [112, 2]]],
    ['Arabic', 'nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;',
      [[0, 0], [1, 1], [2, 2], [3, 3], [11, 4], [100, 5], [102, 5], [103, 3]]],
  ];
  for (const [language, header, cases] of rows) {
    const { plural } = parsePluralForms(header);
    for (const [n, form] of cases) assert.equal(plural(n), form, `${language}, n=${n}`);
  }
});

test('a catalogue fills markers in its own order and keeps its plural forms', () => {
  withCatalogue({
    pluralForms: 'nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);',
    messages: {
      'Next: {title}, {when}': ['{when} — {title}'],
      '{n} upcoming meeting': ['{n} spotkanie', '{n} spotkania', '{n} spotkań'],
    },
  }, () => {
    assert.equal(t('Next: {title}, {when}', { title: 'A {when} B', when: '10:20' }), '10:20 — A {when} B', 'a value is not filled again');
    assert.deepEqual([1, 3, 5, 22].map((n) => tn('{n} upcoming meeting', '{n} upcoming meetings', n)),
      ['1 spotkanie', '3 spotkania', '5 spotkań', '22 spotkania']);
  });
});

test('a plural rule is read, never run as code', () => {
  for (const bad of ['n; globalThis.hacked = 1', 'alert(1)', 'n ? 1', '(n', 'n == ', 'constructor', '1 +']) {
    assert.throws(() => pluralRule(bad), Error, bad);
  }
  // A catalogue with an unreadable rule leaves English rather than wrong forms.
  withCatalogue({ pluralForms: 'nplurals=2; plural=n.constructor;', messages: { Today: ['Heute'] } }, () => {
    assert.equal(t('Today'), 'Today');
    assert.equal(tn('{n} minute', '{n} minutes', 2), '2 minutes');
  });
  assert.equal(globalThis.hacked, undefined);
});
