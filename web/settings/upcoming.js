// The Upcoming tab: the agenda of the next 14 days, grouped by day, and the
// card that connects calendars and shows how their checks went.
import {
  LEAD_CHOICES, agendaGroups, calendarStatus, errorText, isChecking, joinLink, leadChoices, leadLabel, syncKey,
} from './format.js';
import { clear, h, icon, iconButton, setText, switchControl } from './dom.js';
import { confirmButton, keepFocus, setBusy } from './controls.js';
import { platform } from '/shared/shell.js';
import { t } from '/shared/translate.js';

const CHECK_WAIT_MS = 45_000;

export function buildUpcoming(ctx) {
  const { invoke } = ctx.shell;
  // Calendar id to { key, token }: the sync key it had when a check was asked
  // for. The token lets a check's own timer end only that check.
  const pending = new Map();
  const armed = new Map();
  let tokens = 0;

  const agenda = h('div', { class: 'agenda', id: 'agenda' });
  const agendaCard = h('div', { class: 'card' }, h('h2', {}, t('Coming up')), agenda);

  const calList = h('ul', { class: 'list', id: 'calendar-list', 'aria-label': t('Connected calendars') });
  const calError = h('p', { class: 'error', id: 'calendar-error', role: 'alert' });
  // Only a later success of the same kind of action takes a sentence away.
  let calErrorKind = '';
  const showCalError = (e, kind) => {
    calErrorKind = kind;
    setText(calError, errorText(e));
  };
  const clearCalError = (kind) => {
    if (calErrorKind === kind) setText(calError, '');
  };
  const url = h('input', { type: 'url', id: 'cal-url', autocomplete: 'off', spellcheck: 'false', placeholder: t('https://… .ics') });
  const name = h('input', { type: 'text', id: 'cal-name', maxlength: 40, autocomplete: 'off', placeholder: t('Optional, e.g. Work') });
  const lead = h('select', { id: 'cal-lead' }, LEAD_CHOICES.map((m) => h('option', { value: String(m) }, leadLabel(m))));
  lead.value = '10';
  const connect = h('form', { class: 'connect', id: 'calendar-form', novalidate: true, onsubmit: onConnect },
    h('div', { class: 'field' }, h('label', { for: 'cal-url', class: 'label' }, t('Calendar link (.ics)')), url),
    h('div', { class: 'pair' },
      h('div', { class: 'field' }, h('label', { for: 'cal-name', class: 'label' }, t('Name')), name),
      h('div', { class: 'field' }, h('label', { for: 'cal-lead', class: 'label' }, t('Remind me')), lead)),
    h('div', { class: 'actions' }, h('button', { type: 'submit', class: 'btn primary', id: 'cal-connect' }, icon('add'), t('Connect calendar'))));
  const connectButton = connect.querySelector('#cal-connect');
  let connecting = false;
  const help = h('details', { class: 'help' },
    h('summary', {}, t('Where do I find the link?')),
    h('p', { class: 'hint' }, h('b', {}, t('Outlook (web): ')),
      t('Settings (gear) → Calendar → Shared calendars → Publish a calendar. Pick the calendar, choose “Can view all details”, press Publish, then copy the ICS link.')),
    h('p', { class: 'hint' }, h('b', {}, t('Google Calendar (web): ')),
      t('Settings → the calendar under “Settings for my calendars” → Integrate calendar → copy “Secret address in iCal format”.')),
    h('p', { class: 'hint' }, platform === 'linux'
      ? t('Treat the link like a password: anyone who has it can read that calendar. Wendo keeps it on this computer only, and only reads from it.')
      : t('Treat the link like a password: anyone who has it can read that calendar. Wendo keeps it on this PC only, and only reads from it.')));
  // The desktop's own calendars: asked once after the page is drawn, never
  // waited for; null until the answer comes.
  let desktopCalendars = null;
  const desktopHeading = h('h3', { id: 'desktop-calendars-heading' }, t('Calendars on this computer'));
  const desktopList = h('ul', { class: 'list', id: 'desktop-calendar-list', 'aria-labelledby': 'desktop-calendars-heading' });
  const desktopPart = h('div', { class: 'desktop-calendars' }, desktopHeading, desktopList);
  const calHeading = h('h2', { id: 'calendars-heading', tabindex: '-1' }, t('Meeting reminders from your calendar'));
  const calCard = h('div', { class: 'card' },
    calHeading,
    h('p', { class: 'hint' }, t('Wendo checks your calendar every half hour and walks out shortly before each meeting. Recurring meetings and different time zones are handled.')),
    calList, desktopPart, calError, connect, help);

  const panel = h('div', { class: 'stack' }, agendaCard, calCard);

  function drawAgenda() {
    clear(agenda);
    const groups = agendaGroups(ctx.agenda, ctx.now(), ctx.locale);
    if (groups.length === 0) {
      agenda.append(h('p', { class: 'empty' }, t('Nothing coming up. Add a reminder, or connect a calendar to hear about meetings.')));
      return;
    }
    for (const group of groups) {
      const rows = group.rows.map((r) => h('li', { class: r.meeting ? 'agenda-item meeting' : 'agenda-item' },
        h('span', { class: 'agenda-time' }, r.time),
        h('div', { class: 'agenda-main' },
          h('div', { class: 'agenda-title' }, r.title),
          r.detail ? h('div', { class: 'detail' }, r.detail) : null),
        r.meeting ? joinButton(r) : null));
      agenda.append(h('section', { class: 'day' }, h('h3', { class: 'day-heading' }, group.heading), h('ul', { class: 'agenda-list' }, rows)));
    }
  }

  // The core opens the meeting's stored link; the page only names the meeting.
  function joinButton(row) {
    if (!joinLink(ctx.data.reminders, row.reminderId)) return null;
    return h('button', {
      type: 'button', class: 'btn small join', 'aria-label': t('Join {title}', { title: row.title }),
      onclick: () => invoke('join_meeting', { id: row.reminderId }).catch((e) => ctx.logError('join meeting', e)),
    }, t('Join'));
  }

  // The calendars as the changes still on their way will leave them.
  const calendars = () => (ctx.data.calendars ?? []).map((c) => ctx.changes.view(`calendar:${c.id}`, c));

  function calendarRow(cal) {
    const checking = isChecking(cal, pending);
    const status = calendarStatus(cal, pending, ctx.now(), ctx.locale);
    const { wrap, input } = switchControl({
      id: null, label: t('{name} on or off', { name: cal.name }),
      onchange: () => change(cal, { enabled: input.checked }),
    });
    input.checked = !!cal.enabled;
    input.dataset.key = `cal-switch:${cal.id}`;
    const select = h('select', {
      id: `lead-${cal.id}`, class: 'lead', 'aria-label': t('Remind me before each meeting'), 'data-key': `lead:${cal.id}`,
      onchange: (e) => change(cal, { leadMinutes: Number(e.currentTarget.value) }),
    }, leadChoices(cal.leadMinutes).map((m) => h('option', { value: String(m) }, leadLabel(m))));
    select.value = String(cal.leadMinutes);
    // Disabled while checking, yet still focusable: the focus stays where the
    // user pressed it and the button works again once the check is over.
    const check = iconButton('checkAgain', t('Check now'), t('Check {name} now', { name: cal.name }), () => {
      if (!isChecking(cal, pending)) checkNow(cal.id);
    });
    setBusy(check, checking);
    check.dataset.key = `check:${cal.id}`;
    const disconnect = confirmButton({
      key: `disconnect:${cal.id}`, iconName: 'delete', tooltip: t('Disconnect'), label: t('Disconnect {name}', { name: cal.name }),
      confirmText: t('Disconnect?'), armed, onConfirm: () => removeCalendar(cal.id),
    });
    return h('li', { class: cal.enabled ? 'item calendar' : 'item calendar off', 'data-id': cal.id },
      wrap,
      h('div', { class: 'item-main' },
        h('div', { class: 'item-title' }, cal.name),
        h('div', { class: status.error ? 'detail cal-status bad' : 'detail cal-status' }, status.text),
        select,
        linkLocked(cal) ? reconnectForm(cal) : null),
      h('div', { class: 'item-actions' }, check, disconnect));
  }

  // A link this computer cannot read (its key is gone) reaches the page empty:
  // the calendar is connected again in place by pasting its link here.
  const linkLocked = (cal) => cal.source !== 'desktop' && !cal.url;
  const reconnectDrafts = new Map(); // calendar id → the link typed so far, kept across redraws
  let reconnecting = false;
  function reconnectForm(cal) {
    const field = h('input', {
      type: 'url', class: 'reconnect-link', autocomplete: 'off', spellcheck: 'false', placeholder: t('https://… .ics'),
      'aria-label': t('Calendar link (.ics)'), 'data-key': `reconnect-link:${cal.id}`,
      oninput: () => reconnectDrafts.set(cal.id, field.value),
    });
    field.value = reconnectDrafts.get(cal.id) ?? '';
    const button = h('button', { type: 'submit', class: 'btn small', 'data-key': `reconnect:${cal.id}` }, t('Connect again'));
    return h('form', {
      class: 'reconnect', novalidate: true,
      onsubmit: (event) => {
        event.preventDefault();
        if (reconnecting) return;
        reconnecting = true;
        setBusy(button, true);
        invoke('reconnect_calendar', { id: cal.id, url: field.value })
          .then((data) => {
            reconnectDrafts.delete(cal.id);
            clearCalError('reconnect');
            ctx.apply(data);
          }, (e) => showCalError(e, 'reconnect'))
          .finally(() => {
            reconnecting = false;
            setBusy(button, false);
          });
      },
    }, field, button);
  }

  function drawCalendars() {
    keepFocus(calList, () => {
      clear(calList);
      if (calendars().length === 0) calList.append(h('li', { class: 'empty' }, t('No calendar connected yet.')));
      for (const cal of calendars()) calList.append(calendarRow(cal));
    }, calHeading);
    drawDesktop();
  }

  const connectedDesktop = (desktopId) =>
    (ctx.data.calendars ?? []).find((c) => c.source === 'desktop' && c.desktopId === desktopId);

  function desktopRow(dc) {
    const label = dc.account ? `${dc.name} — ${dc.account}` : dc.name;
    const { wrap, input } = switchControl({
      id: null, label: t('{name} on or off', { name: label }),
      onchange: () => switchDesktop(dc, input.checked),
    });
    input.checked = !!connectedDesktop(dc.id);
    input.dataset.key = `desktop-switch:${dc.id}`;
    return h('li', { class: 'item desktop-calendar', 'data-desktop-id': dc.id },
      wrap, h('div', { class: 'item-main' }, h('div', { class: 'item-title' }, label)));
  }

  function drawDesktop() {
    keepFocus(desktopList, () => {
      clear(desktopList);
      if (desktopCalendars === null) return;
      if (desktopCalendars.length === 0) desktopList.append(h('li', { class: 'empty' }, t('No calendars on this computer')));
      for (const dc of desktopCalendars) desktopList.append(desktopRow(dc));
    }, calHeading);
  }

  function switchDesktop(dc, on) {
    const connected = connectedDesktop(dc.id);
    const asked = on
      ? (connected ? Promise.resolve(null) : invoke('add_desktop_calendar', { desktopId: dc.id, name: dc.name, leadMinutes: 10 }))
      : (connected ? invoke('remove_calendar', { id: connected.id }) : Promise.resolve(null));
    asked.then((data) => {
      clearCalError('desktop');
      if (data) {
        ctx.apply(data);
        ctx.loadAgenda();
      }
    }, (e) => {
      showCalError(e, 'desktop');
      drawDesktop();
    });
  }

  function loadDesktop() {
    invoke('list_desktop_calendars', {}).then(
      (list) => { desktopCalendars = Array.isArray(list) ? list : []; },
      () => { desktopCalendars = []; },
    ).then(drawDesktop);
  }
  Promise.resolve().then(loadDesktop);

  // Sent when its turn comes, with the calendar's values as the answers to
  // the changes before it left them.
  function change(cal, changes) {
    const id = cal.id;
    let values = null;
    let before = syncKey(cal);
    ctx.changes.push(`calendar:${id}`, {
      apply: (c) => ({ ...c, ...changes }),
      send: () => {
        const stored = (ctx.data.calendars ?? []).find((c) => c.id === id) ?? cal;
        before = syncKey(stored);
        values = { name: stored.name, leadMinutes: stored.leadMinutes, enabled: !!stored.enabled, ...changes };
        return invoke('update_calendar', { id, ...values });
      },
      done: (data) => {
        ctx.setData(data);
        clearCalError('change');
        if (values.enabled) {
          const now = (data.calendars ?? []).find((c) => c.id === id);
          pending.set(id, { key: now ? syncKey(now) : before, token: ++tokens });
        }
        ctx.draw();
      },
      failed: (e) => {
        showCalError(e, 'change');
        ctx.draw();
      },
    });
  }

  function checkNow(id) {
    const cal = calendars().find((c) => c.id === id);
    if (!cal) return;
    const token = ++tokens;
    pending.set(id, { key: syncKey(cal), token });
    drawCalendars();
    invoke('sync_calendars', { id }).then(() => clearCalError('check'), (e) => showCalError(e, 'check'));
    setTimeout(() => {
      if (pending.get(id)?.token !== token) return;
      pending.delete(id);
      drawCalendars();
    }, CHECK_WAIT_MS);
  }

  function removeCalendar(id) {
    invoke('remove_calendar', { id }).then((data) => {
      pending.delete(id);
      ctx.apply(data);
      ctx.loadAgenda();
    }, (e) => ctx.logError('remove calendar', e));
  }

  function onConnect(event) {
    event.preventDefault();
    // One calendar per click: a second submit waits for the first answer.
    if (connecting) return;
    setText(calError, '');
    const typedName = name.value;
    connecting = true;
    setBusy(connectButton, true);
    invoke('add_calendar', { url: url.value, name: typedName === '' ? null : typedName, leadMinutes: Number(lead.value) })
      .then((data) => {
        url.value = '';
        name.value = '';
        ctx.apply(data);
      }, (e) => showCalError(e, 'connect'))
      .finally(() => {
        connecting = false;
        setBusy(connectButton, false);
      });
  }

  // New data has arrived: a check whose calendar's sync key moved is over.
  function settlePending() {
    for (const [id, p] of pending) {
      const cal = calendars().find((c) => c.id === id);
      if (!cal || syncKey(cal) !== p.key) pending.delete(id);
    }
  }

  return { panel, drawAgenda, draw: drawCalendars, settlePending };
}
