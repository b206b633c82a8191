// The Reminders tab: the list of the user's reminders and the form that adds
// and edits one.
import {
  ALL_DAYS, WATER_TITLE, dayNames, weekOrder, blankForm, errorText, formFromReminder, listedReminders,
  localDateString, packId, reminderDetail, reminderFromForm,
} from './format.js';
import { clear, h, icon, iconButton, setText, switchControl } from './dom.js';
import { confirmButton, keepFocus, setBusy } from './controls.js';
import { N_, t } from '/shared/translate.js';

const NEXT_CHARACTER = N_('Whoever is next (see Characters)');

export function buildReminders(ctx) {
  const { invoke } = ctx.shell;
  const armed = new Map();
  let editing = null;

  const list = h('ul', { class: 'list', id: 'reminder-list', 'aria-label': t('Reminders') });
  const listHeading = h('h2', { id: 'reminders-heading', tabindex: '-1' }, t('Your reminders'));
  const listCard = h('div', { class: 'card' }, listHeading, list);
  let submitting = false;

  // The form's fields.
  const title = h('input', { type: 'text', id: 'new-title', maxlength: 120, placeholder: t('e.g. Check site photos'), autocomplete: 'off' });
  const kind = h('select', { id: 'new-kind', onchange: onKind },
    h('option', { value: 'custom' }, t('Reminder')), h('option', { value: 'water' }, t('Water break')));
  const repeat = h('select', { id: 'new-repeat', onchange: showRows },
    h('option', { value: 'every' }, t('Every few minutes')), h('option', { value: 'daily' }, t('Once a day')), h('option', { value: 'once' }, t('One time')));
  const minutes = h('input', { type: 'number', id: 'new-minutes', min: 1, max: 1440, step: 1, class: 'num' });
  const from = h('input', { type: 'time', id: 'new-from', 'aria-label': t('From') });
  const to = h('input', { type: 'time', id: 'new-to', 'aria-label': t('To') });
  const time = h('input', { type: 'time', id: 'new-time' });
  const date = h('input', { type: 'date', id: 'new-date' });
  const timeOnce = h('input', { type: 'time', id: 'new-time-once' });
  const character = h('select', { id: 'new-character' });
  // Indexed by day (0 = Monday); shown from the locale's first day of the week.
  const chips = dayNames(ctx.locale).map((name, day) => h('button', {
    type: 'button', class: 'chip', 'aria-pressed': 'true', 'data-day': day,
    onclick: (e) => toggleChip(e.currentTarget),
  }, name));
  const formError = h('p', { class: 'error', id: 'form-error', role: 'alert' });
  const heading = h('h2', { id: 'form-heading' });
  const submit = h('button', { type: 'submit', class: 'btn primary', id: 'form-submit' });
  const cancel = h('button', { type: 'button', class: 'btn', id: 'form-cancel', onclick: () => reset() }, t('Cancel'));

  const everyRow = h('div', { class: 'inline-row', id: 'row-every' },
    // TRANSLATORS: labels around fields, read as one line: "Every [45] min, between [09:00] and [18:00]".
    h('label', { for: 'new-minutes' }, t('Every')), minutes, h('span', {}, t('min, between')), from, h('span', {}, t('and')), to);
  const dailyRow = h('div', { class: 'inline-row', id: 'row-daily' }, h('label', { for: 'new-time' }, t('At')), time);
  const onceRow = h('div', { class: 'inline-row', id: 'row-once' },
    // TRANSLATORS: labels around fields, read as one line: "On [date] at [09:00]".
    h('label', { for: 'new-date' }, t('On')), date, h('label', { for: 'new-time-once' }, t('at')), timeOnce);
  const daysField = h('div', { class: 'field', id: 'row-days' },
    h('span', { class: 'label', id: 'days-label' }, t('On these days')),
    h('div', { class: 'chips', role: 'group', 'aria-labelledby': 'days-label' }, weekOrder().map((day) => chips[day])),
    h('div', { class: 'chip-actions' },
      h('button', { type: 'button', class: 'btn small', onclick: () => tick([0, 1, 2, 3, 4]) }, t('Weekdays')),
      h('button', { type: 'button', class: 'btn small', onclick: () => tick(ALL_DAYS) }, t('Every day'))));

  const form = h('form', { class: 'card', id: 'reminder-form', novalidate: true, onsubmit: onSubmit },
    heading,
    h('div', { class: 'field' }, h('label', { for: 'new-title', class: 'label' }, t('What should Wendo remind you about?')), title),
    h('div', { class: 'pair' },
      h('div', { class: 'field' }, h('label', { for: 'new-kind', class: 'label' }, t('Type')), kind),
      h('div', { class: 'field' }, h('label', { for: 'new-repeat', class: 'label' }, t('Repeat')), repeat)),
    everyRow, dailyRow, onceRow, daysField,
    h('div', { class: 'field' }, h('label', { for: 'new-character', class: 'label' }, t('Character')), character),
    formError,
    h('div', { class: 'actions' }, submit, cancel));

  const panel = h('div', { class: 'stack' }, listCard, form);

  function toggleChip(chip) {
    chip.setAttribute('aria-pressed', String(chip.getAttribute('aria-pressed') !== 'true'));
  }
  function tick(days) {
    chips.forEach((chip, day) => chip.setAttribute('aria-pressed', String(days.includes(day))));
  }
  function tickedDays() {
    return chips.flatMap((chip, day) => (chip.getAttribute('aria-pressed') === 'true' ? [day] : []));
  }
  function onKind() {
    if (kind.value === 'water' && title.value.trim() === '') title.value = t(WATER_TITLE);
  }
  function showRows() {
    everyRow.hidden = repeat.value !== 'every';
    dailyRow.hidden = repeat.value !== 'daily';
    onceRow.hidden = repeat.value !== 'once';
    daysField.hidden = repeat.value === 'once';
  }
  function showMode() {
    setText(heading, editing ? t('Edit reminder') : t('Add a reminder'));
    submit.replaceChildren(icon(editing ? 'edit' : 'add'), editing ? t('Save changes') : t('Add reminder'));
    cancel.hidden = !editing;
  }

  function fill(values) {
    title.value = values.title;
    kind.value = values.kind;
    repeat.value = values.repeat;
    minutes.value = values.minutes;
    from.value = values.from;
    to.value = values.to;
    time.value = values.time;
    date.value = values.date;
    timeOnce.value = values.timeOnce;
    tick(values.days);
    setCharacter(values.character);
    showRows();
  }

  function reset() {
    editing = null;
    date.min = localDateString(ctx.now());
    fill(blankForm(ctx.now()));
    setText(formError, '');
    showMode();
  }

  function edit(reminder) {
    editing = reminder;
    date.min = localDateString(ctx.now());
    fill(formFromReminder(reminder, ctx.now()));
    setText(formError, '');
    showMode();
    form.scrollIntoView({ behavior: 'smooth', block: 'start' });
    title.focus({ preventScroll: true });
  }

  function onSubmit(event) {
    event.preventDefault();
    // One reminder per click: a second submit waits for the first answer.
    if (submitting) return;
    setText(formError, '');
    const built = reminderFromForm({
      title: title.value, kind: kind.value, repeat: repeat.value, minutes: minutes.value,
      from: from.value, to: to.value, time: time.value, date: date.value, timeOnce: timeOnce.value,
      days: tickedDays(), character: character.value,
    }, editing && (ctx.data.reminders.find((r) => r.id === editing.id) ?? editing));
    if (built.error) {
      setText(formError, built.error);
      return;
    }
    submitting = true;
    setBusy(submit, true);
    invoke('upsert_reminder', { reminder: built.reminder }).then((data) => {
      ctx.setData(data);
      reset();
      ctx.draw();
      ctx.loadAgenda();
    }, (e) => setText(formError, errorText(e))).finally(() => {
      submitting = false;
      setBusy(submit, false);
    });
  }

  // The select keeps its value across redraws; a value no available pack has
  // gets a choice of its own, shown as the bare id.
  function setCharacter(value) {
    drawCharacterChoices(value);
    character.value = value;
  }
  function drawCharacterChoices(value = character.value) {
    const usable = ctx.packs.filter((p) => p.modelAvailable);
    const choices = [['', t(NEXT_CHARACTER)], ...usable.map((p) => [packId(p), p.manifest.name || packId(p)])];
    if (value && !choices.some(([id]) => id === value)) choices.push([value, value]);
    const same = choices.length === character.options.length
      && choices.every(([id, name], i) => character.options[i].value === id && character.options[i].textContent === name);
    if (!same) {
      character.replaceChildren(...choices.map(([id, name]) => h('option', { value: id }, name)));
    }
    character.value = value;
  }

  function row(reminder) {
    const label = reminder.title;
    const { wrap, input } = switchControl({
      id: null, label: t('{name} on or off', { name: label }),
      onchange: () => setEnabled(reminder, input),
    });
    input.checked = !!reminder.enabled;
    input.dataset.key = `switch:${reminder.id}`;
    const test = iconButton('play', t('Test now'), t('Test {name} now', { name: label }), () => {
      invoke('test_reminder', { id: reminder.id, character: null })
        .then(() => ctx.clearError('test'), (e) => ctx.showError(e, 'test'));
    });
    test.dataset.key = `test:${reminder.id}`;
    test.dataset.test = '';
    const editButton = iconButton('edit', t('Edit'), t('Edit {name}', { name: label }), () => edit(reminder));
    editButton.dataset.key = `edit:${reminder.id}`;
    const del = confirmButton({
      key: `delete:${reminder.id}`, iconName: 'delete', tooltip: t('Delete'), label: t('Delete {name}', { name: label }),
      confirmText: t('Delete?'), armed, onConfirm: () => remove(reminder),
    });
    return h('li', { class: reminder.enabled ? 'item' : 'item off', 'data-id': reminder.id },
      wrap,
      h('div', { class: 'item-main' },
        h('div', { class: 'item-title' }, label),
        h('div', { class: 'detail' }, reminderDetail(reminder, ctx.packs, ctx.now(), ctx.locale))),
      h('div', { class: 'item-actions' }, test, editButton, del));
  }

  // The switch shows the wanted state until the core answers; a refusal
  // draws the stored one again.
  function setEnabled(reminder, input) {
    const wanted = input.checked;
    ctx.changes.push(`reminder:${reminder.id}`, {
      apply: (r) => ({ ...r, enabled: wanted }),
      send: () => invoke('set_enabled', { id: reminder.id, enabled: wanted }),
      done: (data) => {
        ctx.setData(data);
        ctx.clearError('switch');
        ctx.draw();
      },
      failed: (e) => {
        ctx.showError(e, 'switch');
        ctx.draw();
      },
    });
  }

  function remove(reminder) {
    if (editing && editing.id === reminder.id) reset();
    invoke('delete_reminder', { id: reminder.id })
      .then((data) => ctx.apply(data))
      .catch((e) => ctx.logError('delete', e));
  }

  function drawList() {
    keepFocus(list, () => {
      clear(list);
      const shown = listedReminders((ctx.data.reminders ?? []).map((r) => ctx.changes.view(`reminder:${r.id}`, r)));
      if (shown.length === 0) list.append(h('li', { class: 'empty' }, t('No reminders yet. Add one below.')));
      for (const reminder of shown) list.append(row(reminder));
    }, listHeading);
  }

  reset();
  return { panel, drawList, drawCharacterChoices: () => drawCharacterChoices() };
}
