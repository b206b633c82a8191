// The settings page's texts and rules that need no page: schedule and day
// texts, "when" texts, the status line, the agenda groups, calendar states,
// the characters hint, the reminder built from the form and the update
// progress. Kept free of the DOM so node's test runner can check them.
//
// Times are Unix seconds; `now` is a Date (or milliseconds). `locale` is the
// user's locale (undefined means the browser's own); the clock is 12- or
// 24-hour as the core says (translate.js), else as the locale writes it.
import { N_, firstWeekday, hour12, t, tn } from '../shared/translate.js';

export const DAY_NAMES = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
export const ALL_DAYS = [0, 1, 2, 3, 4, 5, 6];
export const LEAD_CHOICES = [5, 10, 15, 30];
// The core makes reminders for this many meetings of a calendar at most.
export const MAX_MEETING_REMINDERS = 1000;
export const WATER_TITLE = N_('Drink water');

const asDate = (now) => (now instanceof Date ? now : new Date(now));
const pad2 = (n) => String(n).padStart(2, '0');

// Formatters are cached per locale: the page redraws often.
const formatters = new Map();
function formatter(locale, kind) {
  const stated = hour12();
  const key = `${locale ?? ''}|${kind}|${stated ?? ''}`;
  let f = formatters.get(key);
  if (!f) {
    // A 12-hour clock writes "9:00 AM", a 24-hour one "09:00"; without the
    // core's word the page writes times as it always did.
    const clock = stated === undefined ? { hour: '2-digit', minute: '2-digit' }
      : { hour: stated ? 'numeric' : '2-digit', minute: '2-digit', hour12: stated };
    const options = {
      time: clock,
      weekday: { weekday: 'short' },
      date: { weekday: 'short', day: 'numeric', month: 'short' },
    }[kind];
    f = new Intl.DateTimeFormat(locale, options);
    formatters.set(key, f);
  }
  return f;
}

export const formatTime = (date, locale) => formatter(locale, 'time').format(date);
export const formatWeekday = (date, locale) => formatter(locale, 'weekday').format(date);
export const formatDate = (date, locale) => formatter(locale, 'date').format(date);

// A stored "HH:MM" as the clock the core reports writes it; as stored
// without one, and anything else as it is.
export function clockText(text, locale) {
  const m = /^(\d{2}):(\d{2})$/.exec(String(text ?? ''));
  if (!m || hour12() === undefined) return String(text ?? '');
  return formatTime(new Date(2000, 0, 1, Number(m[1]), Number(m[2])), locale);
}

// The short names of the days, Monday first: the locale's when it is known.
export function dayNames(locale) {
  if (locale === undefined) return DAY_NAMES;
  // 1 January 2024 was a Monday.
  return ALL_DAYS.map((d) => formatWeekday(new Date(2024, 0, 1 + d), locale));
}

// The days in the order the user's week runs, starting on its first day.
export const weekOrder = () => ALL_DAYS.map((d) => (d + firstWeekday()) % 7);

// "YYYY-MM-DD" of a Date in local time.
export function localDateString(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// A stored "YYYY-MM-DD" as a local Date at midnight, or null.
export function parseLocalDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? '').trim());
  if (!m) return null;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(date.getTime()) ? null : date;
}

function sameLocalDay(a, b) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function addDays(date, days) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

// 0 for today's date, 1 for tomorrow's, anything else otherwise.
function dayOffset(moment, now) {
  if (sameLocalDay(moment, now)) return 0;
  if (sameLocalDay(moment, addDays(now, 1))) return 1;
  return null;
}

export function whenText(ts, now, locale) {
  const moment = new Date(ts * 1000);
  const time = formatTime(moment, locale);
  const offset = dayOffset(moment, asDate(now));
  if (offset === 0) return time;
  if (offset === 1) return t('tomorrow {time}', { time });
  // TRANSLATORS: a time later this week, "Wed 09:00".
  return t('{weekday} {time}', { weekday: formatWeekday(moment, locale), time });
}

export function daysText(days, locale) {
  const list = [...new Set((days ?? []).filter((d) => d >= 0 && d <= 6))].sort((a, b) => a - b);
  if (list.length === 0 || list.length === 7) return '';
  const key = list.join(',');
  if (key === '0,1,2,3,4') return t('weekdays');
  if (key === '5,6') return t('weekends');
  const names = dayNames(locale);
  const order = weekOrder();
  return order.filter((d) => list.includes(d)).map((d) => names[d]).join(', ');
}

const capitalise = (text) => text.charAt(0).toUpperCase() + text.slice(1);

export function scheduleText(schedule, locale) {
  if (!schedule) return '';
  switch (schedule.type) {
    case 'once': {
      const date = parseLocalDate(schedule.date);
      const day = date ? formatDate(date, locale) : String(schedule.date ?? '');
      return t('{day} at {time}', { day, time: clockText(schedule.time, locale) });
    }
    case 'daily': {
      const days = daysText(schedule.days, locale);
      return t('{days} at {time}', { days: days ? capitalise(days) : t('Every day'), time: clockText(schedule.time, locale) });
    }
    case 'every': {
      let text = t('Every {n} min', { n: schedule.minutes });
      if (schedule.from && schedule.to) text += `, ${clockText(schedule.from, locale)}–${clockText(schedule.to, locale)}`;
      const days = daysText(schedule.days, locale);
      if (days) text += `, ${days}`;
      return text;
    }
    default:
      return '';
  }
}

export function stateText(reminder, now, locale) {
  if (reminder.schedule?.type === 'once') return reminder.enabled ? '' : t('done');
  if (!reminder.enabled) return t('off');
  return reminder.nextDue != null ? t('next {when}', { when: whenText(reminder.nextDue, now, locale) }) : '';
}

// A pack record of the loader is { manifest: { id, name, model, credits }, modelAvailable, ... }.
export const packId = (pack) => pack?.manifest?.id ?? '';
export function packName(packs, id) {
  const pack = (packs ?? []).find((p) => packId(p) === id);
  return pack?.manifest?.name || id;
}

export function reminderDetail(reminder, packs, now, locale) {
  return [
    scheduleText(reminder.schedule, locale),
    stateText(reminder, now, locale),
    reminder.character ? t('with {name}', { name: packName(packs, reminder.character) }) : '',
  ].filter(Boolean).join(' · ');
}

// The user's own reminders (meetings are left out): enabled first, each group
// by next-due time, those without one last.
export function listedReminders(reminders) {
  const due = (r) => (r.nextDue == null ? Infinity : r.nextDue);
  return (reminders ?? [])
    .filter((r) => r.source == null || r.source === '')
    .map((r, i) => ({ r, i }))
    .sort((a, b) => (Number(!!b.r.enabled) - Number(!!a.r.enabled)) || (due(a.r) - due(b.r)) || (a.i - b.i))
    .map(({ r }) => r);
}

export function isPaused(settings, now) {
  const until = settings?.pausedUntil;
  return until != null && until * 1000 > asDate(now).getTime();
}

export function statusLine(data, now, locale) {
  if (isPaused(data.settings, now)) return t('Paused until {when}', { when: whenText(data.settings.pausedUntil, now, locale) });
  let next = null;
  for (const r of data.reminders ?? []) {
    if (r.enabled && r.nextDue != null && (next === null || r.nextDue < next.nextDue)) next = r;
  }
  return next
    ? t('Next: {title}, {when}', { title: next.title, when: whenText(next.nextDue, now, locale) })
    : t('No reminders switched on');
}

export function agendaHeading(date, now, locale) {
  const offset = dayOffset(date, asDate(now));
  if (offset === 0) return t('Today');
  if (offset === 1) return t('Tomorrow');
  return formatDate(date, locale);
}

// Items arrive ordered by time; an item joins the last group when it falls on
// the same local date.
export function agendaGroups(items, now, locale) {
  const groups = [];
  for (const item of items ?? []) {
    const moment = new Date(item.ts * 1000);
    const last = groups[groups.length - 1];
    let group = last && sameLocalDay(last.date, moment) ? last : null;
    if (!group) {
      group = { date: moment, heading: agendaHeading(moment, now, locale), rows: [] };
      groups.push(group);
    }
    let detail = '';
    if (item.meeting) detail = t('Meeting');
    else if (item.everyMinutes != null && item.endTs != null) {
      detail = t('then every {n} min until {time}', { n: item.everyMinutes, time: formatTime(new Date(item.endTs * 1000), locale) });
    } else if (item.everyMinutes != null) {
      detail = t('then every {n} min', { n: item.everyMinutes });
    }
    group.rows.push({
      time: formatTime(moment, locale), title: item.title, detail, meeting: !!item.meeting, reminderId: item.reminderId,
    });
  }
  return groups;
}

// A meeting reminder's link to its online meeting, when the feed gave one.
export function joinLink(reminders, id) {
  const r = (reminders ?? []).find((x) => x.id === id);
  return r && typeof r.joinUrl === 'string' && /^https:\/\//i.test(r.joinUrl) ? r.joinUrl : null;
}

export const syncKey = (calendar) => `${calendar.lastSync ?? ''}|${calendar.lastError ?? ''}`;

export function isChecking(calendar, pending) {
  return pending.has(calendar.id) || (calendar.lastSync == null && calendar.lastError == null);
}

export function calendarStatus(calendar, pending, now, locale) {
  if (isChecking(calendar, pending)) return { text: t('Checking…'), error: false };
  if (calendar.lastError) return { text: calendar.lastError, error: true };
  const n = calendar.meetings ?? 0;
  const when = calendar.lastSync != null ? whenText(calendar.lastSync, now, locale) : '';
  const parts = [tn('{n} upcoming meeting', '{n} upcoming meetings', n)];
  if (n > MAX_MEETING_REMINDERS) parts.push(t('reminders for the first {count}', { count: MAX_MEETING_REMINDERS }));
  parts.push(t('checked {when}', { when }));
  return { text: parts.join(' · '), error: false };
}

// The four lead times, plus the calendar's own when it is none of them.
export function leadChoices(current) {
  const list = [...LEAD_CHOICES];
  if (current != null && !list.includes(current)) list.push(current);
  return list.sort((a, b) => a - b);
}
export const leadLabel = (minutes) => t('{n} min before', { n: minutes });

export function charactersHint(settings, packs) {
  if (settings.characterMode === 'one') return t('Pick the character to use.');
  const usable = new Set((packs ?? []).filter((p) => p.modelAvailable).map(packId));
  const count = new Set((settings.characters ?? []).filter((id) => usable.has(id))).size;
  if (count === 0) {
    return t('Tick the characters to use. Until you do, {name} is used.', { name: packName(packs, settings.character) });
  }
  // TRANSLATORS: how many characters are ticked to take turns.
  return count === 1 ? t('1 ticked. Tick at least two to see them change.') : tn('{n} ticked.', '{n} ticked.', count);
}

export function toggledCharacters(list, id, ticked) {
  const rest = [...new Set(list ?? [])].filter((x) => x !== id);
  return ticked ? [...rest, id] : rest;
}

// A failure as the user sees it.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return t('Something went wrong.');
}

// The reminder form's values: what a new reminder starts with.
export function blankForm(now) {
  return {
    title: '', kind: 'custom', repeat: 'every', minutes: '30', from: '09:00', to: '18:00',
    // Tomorrow by the calendar: adding 24 hours skips a day after 23:00 on
    // the eve of a spring clock change.
    time: '14:00', date: localDateString(addDays(asDate(now), 1)), timeOnce: '09:00',
    days: [...ALL_DAYS], character: '',
  };
}

export function formFromReminder(reminder, now) {
  const form = blankForm(now);
  const s = reminder.schedule ?? {};
  form.title = reminder.title ?? '';
  form.kind = reminder.kind === 'water' ? 'water' : 'custom';
  form.repeat = ['every', 'daily', 'once'].includes(s.type) ? s.type : 'every';
  if (s.type === 'every') {
    form.minutes = String(s.minutes ?? '');
    form.from = s.from ?? '';
    form.to = s.to ?? '';
  } else if (s.type === 'daily') {
    form.time = s.time ?? '';
  } else if (s.type === 'once') {
    form.date = s.date ?? '';
    form.timeOnce = s.time ?? '';
  }
  if (s.type !== 'once' && Array.isArray(s.days) && s.days.length > 0) {
    form.days = [...new Set(s.days.filter((d) => d >= 0 && d <= 6))].sort((a, b) => a - b);
  }
  form.character = reminder.character ?? '';
  return form;
}

// The form's minutes as a whole number the core can read; anything else is 0,
// which the core answers with its own sentence about the range.
function wholeMinutes(text) {
  const n = Number(String(text).trim());
  return Number.isFinite(n) && n >= 0 && String(text).trim() !== '' ? Math.min(Math.trunc(n), 4294967295) : 0;
}

// The reminder that `upsert_reminder` gets, or { error } when the form
// itself can tell what is wrong.
export function reminderFromForm(form, editing) {
  const days = [...new Set(form.days)].sort((a, b) => a - b);
  if (form.repeat !== 'once' && days.length === 0) return { error: t('Pick at least one day.') };
  const storedDays = days.length === 7 ? [] : days;
  let schedule;
  if (form.repeat === 'daily') schedule = { type: 'daily', time: form.time, days: storedDays };
  else if (form.repeat === 'once') schedule = { type: 'once', date: form.date, time: form.timeOnce };
  else {
    schedule = {
      type: 'every', minutes: wholeMinutes(form.minutes),
      from: form.from || null, to: form.to || null, days: storedDays,
    };
  }
  const kind = form.kind === 'water' ? 'water' : 'custom';
  let title = form.title.trim();
  if (!title && kind === 'water') title = t(WATER_TITLE);
  const enabled = editing && schedule.type !== 'once' ? !!editing.enabled : true;
  return {
    reminder: { id: editing ? editing.id : '', title, kind, schedule, enabled, character: form.character || '' },
  };
}

// Follows the installer's events; `text` is what the update status line shows.
export function installProgress() {
  let total = 0;
  let received = 0;
  return (event) => {
    if (event?.event === 'Started') {
      total = Number(event.data?.contentLength) || 0;
      return null;
    }
    if (event?.event === 'Progress') {
      received += Number(event.data?.chunkLength) || 0;
      if (total > 0) return t('Downloading… {percent}%', { percent: Math.min(100, Math.floor((received / total) * 100)) });
      return t('Downloading…');
    }
    return t('Installing. Wendo will restart in a moment…');
  };
}

export function updateTexts(update) {
  const notes = typeof update.body === 'string' ? update.body.trim() : '';
  return {
    banner: t('Wendo {version} is ready to install.', { version: update.version }),
    status: notes
      ? t('Version {version} is available: {notes}', { version: update.version, notes })
      : t('Version {version} is available.', { version: update.version }),
  };
}
