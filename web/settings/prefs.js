// The Settings tab (every other setting, start with the OS, updates) and the
// update banner at the top of the page. Each control saves its one field at
// its own moment with the page's whole settings record.
import { errorText, installProgress, updateTexts } from './format.js';
import { desktopTexts } from '/shared/shell.js';
import { N_, t, tn } from '/shared/translate.js';
import { h, icon, setText, switchControl } from './dom.js';

const FIRST_CHECK_MS = 4000;
const CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
const NO_CHECKS = {
  package: N_('This copy of Wendo is updated by your package manager.'),
  none: N_("This build of Wendo doesn't check for updates."),
};

const SCREENS = [['mouse', N_("The one I'm using")], ['primary', N_('Main screen')]];
const STOPS = [['mouse', N_('Near my mouse')], ['left', N_('Left side')], ['center', N_('Middle')], ['right', N_('Right side')]];
const secondsText = (n) => tn('{n} second', '{n} seconds', n);
const WAITS = [15, 30, 60, 120, 300];
const AWAY_MINUTES = [3, 5, 10, 15, 30];
const minutesText = (n) => tn('{n} minute', '{n} minutes', n);
const SNOOZES = [5, 10, 15, 30, 60];

export function buildPrefs(ctx) {
  const { invoke, getVersion, getUpdateSource, autostart, checkUpdate } = ctx.shell;

  // `value` may be a function of the field's value before this change.
  function save(field, value) {
    const apply = (s) => ({ ...s, [field]: typeof value === 'function' ? value(s[field]) : value });
    ctx.changes.push('settings', {
      apply,
      send: () => invoke('save_settings', { settings: apply(ctx.data.settings) }),
      done: (data) => {
        ctx.clearError('settings');
        ctx.apply(data);
      },
      failed: (e) => {
        ctx.showError(e, 'settings');
        ctx.draw();
      },
    });
  }

  const select = (id, choices, field, asNumber) => h('select', {
    id, onchange: (e) => save(field, asNumber ? Number(e.currentTarget.value) : e.currentTarget.value),
  }, choices.map(([value, label]) => h('option', { value: String(value) }, label)));
  const row = (forId, label, ...controls) => h('div', { class: 'row' },
    h('label', { for: forId, class: 'row-label' }, label), h('div', { class: 'row-controls' }, controls));
  const switchRow = (id, label, field) => {
    const { wrap, input } = switchControl({ id, onchange: () => save(field, input.checked) });
    return { node: row(id, label, wrap), input };
  };

  // You
  const name = h('input', {
    type: 'text', id: 'name', maxlength: 40, autocomplete: 'off', placeholder: t('e.g. Ren'),
    onchange: () => save('userName', name.value),
  });

  // How Wendo shows up
  const sizeShown = h('output', { class: 'size-value', id: 'size-value', for: 'size' });
  let sliding = false;
  const size = h('input', {
    type: 'range', id: 'size', min: 50, max: 200, step: 10,
    oninput: () => setText(sizeShown, `${size.value}%`),
    onpointerdown: () => { sliding = true; },
    onpointerup: () => { sliding = false; },
    onchange: () => { sliding = false; save('sizePercent', Number(size.value)); },
  });
  const screen = select('screen', SCREENS.map(([value, label]) => [value, t(label)]), 'screen');
  const stop = select('stop', STOPS.map(([value, label]) => [value, t(label)]), 'stopAt');
  const wait = select('wait', WAITS.map((n) => [n, n < 60 ? secondsText(n) : minutesText(n / 60)]), 'waitSeconds', true);
  const snooze = select('snooze', SNOOZES.map((n) => [n, minutesText(n)]), 'snoozeMinutes', true);
  const chime = switchRow('chime', t('Play a chime'), 'chime');
  const play = h('button', { type: 'button', class: 'btn small', id: 'play-chime', onclick: () => invoke('play_chime', {}).catch(() => {}) },
    icon('play'), t('Play'));
  chime.node.querySelector('.row-controls').prepend(play);

  // Quiet times
  const busy = switchRow('quiet-busy', t('Stay quiet during fullscreen apps and presentations'), 'quietWhenBusy');
  const calls = switchRow('quiet-calls', t("Stay quiet while I'm on a call"), 'quietDuringCalls');
  const away = switchRow('quiet-away', t("Wait while I'm away"), 'quietWhenAway');
  const awayAfter = select('away-after', AWAY_MINUTES.map((n) => [n, minutesText(n)]), 'awayMinutes', true);
  const awayRow = h('div', { class: 'inline-row indent', id: 'away-times' },
    h('label', { for: 'away-after' }, t('Away after')), awayAfter);
  const hours = switchRow('quiet-hours', t('Quiet hours'), 'quietHours');
  const quietFrom = h('input', { type: 'time', id: 'quiet-from', onchange: () => save('quietFrom', quietFrom.value || '22:00') });
  const quietTo = h('input', { type: 'time', id: 'quiet-to', onchange: () => save('quietTo', quietTo.value || '07:00') });
  const hoursRow = h('div', { class: 'inline-row indent', id: 'quiet-times' },
    // TRANSLATORS: labels around fields, read as one line: "From [22:00] until [07:00]".
    h('label', { for: 'quiet-from' }, t('From')), quietFrom, h('label', { for: 'quiet-to' }, t('until')), quietTo);

  // Startup
  const auto = switchControl({ id: 'autostart', onchange: onAutostart });
  auto.input.disabled = true;

  // Updates
  const versionLine = h('p', { class: 'hint', id: 'version' });
  const updateStatus = h('p', { class: 'update-status', id: 'update-status', 'aria-live': 'polite' });
  const updateButton = h('button', { type: 'button', class: 'btn', id: 'update-button', onclick: onUpdateButton }, t('Check for updates'));
  const updateActions = h('div', { class: 'actions' }, updateButton);
  const bannerText = h('span', { id: 'banner-text' });
  const banner = h('div', { class: 'banner', id: 'update-banner', hidden: true },
    bannerText, h('button', { type: 'button', class: 'btn small', id: 'update-now', onclick: () => install() }, t('Update now')));

  const panel = h('div', { class: 'stack' },
    h('div', { class: 'card' }, h('h2', {}, t('You')),
      h('div', { class: 'field' }, h('label', { for: 'name', class: 'label' }, t('What should Wendo call you?')), name)),
    h('div', { class: 'card' }, h('h2', {}, t('How Wendo shows up')),
      row('size', t('Size'), size, sizeShown),
      row('screen', t('Walks out on'), screen),
      row('stop', t('Stops'), stop),
      row('wait', t('Waits for your answer'), wait),
      row('snooze', t('"Remind me later" waits'), snooze),
      chime.node),
    h('div', { class: 'card' }, h('h2', {}, t('Quiet times')),
      busy.node, calls.node, away.node, awayRow, hours.node, hoursRow,
      h('p', { class: 'hint' }, t('Reminders that come due are held and shown a little later, or when quiet hours end.'))),
    h('div', { class: 'card' }, h('h2', {}, t('Startup')), row('autostart', t(desktopTexts.startWithOs), auto.wrap)),
    h('div', { class: 'card' }, h('h2', {}, t('Updates')), versionLine, updateStatus, updateActions));

  function draw() {
    const s = ctx.settings();
    if (document.activeElement !== name) name.value = s.userName ?? '';
    if (!sliding) {
      size.value = String(s.sizePercent);
      setText(sizeShown, `${s.sizePercent}%`);
    }
    screen.value = s.screen;
    stop.value = s.stopAt;
    wait.value = String(s.waitSeconds);
    snooze.value = String(s.snoozeMinutes);
    chime.input.checked = !!s.chime;
    busy.input.checked = !!s.quietWhenBusy;
    calls.input.checked = !!s.quietDuringCalls;
    away.input.checked = !!s.quietWhenAway;
    // The stored value is offered too when it is none of the usual ones.
    const minutes = Number(s.awayMinutes);
    for (const extra of [...awayAfter.options].filter((o) => !AWAY_MINUTES.includes(Number(o.value)))) extra.remove();
    if (!AWAY_MINUTES.includes(minutes)) {
      const at = AWAY_MINUTES.findIndex((n) => n > minutes);
      const option = h('option', { value: String(minutes) }, minutesText(minutes));
      awayAfter.insertBefore(option, at < 0 ? null : awayAfter.options[at]);
    }
    awayAfter.value = String(minutes);
    awayRow.hidden = !s.quietWhenAway;
    hours.input.checked = !!s.quietHours;
    if (document.activeElement !== quietFrom) quietFrom.value = s.quietFrom ?? '';
    if (document.activeElement !== quietTo) quietTo.value = s.quietTo ?? '';
    hoursRow.hidden = !s.quietHours;
  }

  function onAutostart() {
    const on = auto.input.checked;
    (on ? autostart.enable() : autostart.disable()).then(() => ctx.clearError('autostart'), (e) => {
      auto.input.checked = !on;
      ctx.showError(e, 'autostart');
    });
  }

  // Updates: the available update lives until a later check finds none.
  let available = null;
  let installing = false;

  function showAvailable() {
    const texts = updateTexts(available);
    setText(bannerText, texts.banner);
    banner.hidden = false;
    setText(updateStatus, texts.status);
    setText(updateButton, t('Install and restart'));
  }

  async function check(asked) {
    if (installing) return;
    updateButton.disabled = true;
    if (asked) setText(updateStatus, t('Checking…'));
    try {
      const update = await checkUpdate();
      // An installation that started meanwhile owns the card now.
      if (installing) return;
      if (update) {
        available = update;
        showAvailable();
      } else {
        available = null;
        banner.hidden = true;
        setText(updateButton, t('Check for updates'));
        if (asked) setText(updateStatus, t('You have the latest version.'));
      }
    } catch (e) {
      ctx.logError('update check', e);
      if (asked && !installing) setText(updateStatus, t("Couldn't check for updates. Check your internet connection and try again."));
    } finally {
      if (!installing) updateButton.disabled = false;
    }
  }

  async function install() {
    if (!available || installing) return;
    installing = true;
    updateButton.disabled = true;
    banner.hidden = true;
    const follow = installProgress();
    try {
      await available.downloadAndInstall((event) => {
        const text = follow(event);
        if (text) setText(updateStatus, text);
      });
    } catch (e) {
      installing = false;
      updateButton.disabled = false;
      showAvailable();
      setText(updateStatus, t("The update didn't install: {reason}", { reason: errorText(e) }));
    }
  }

  function onUpdateButton() {
    if (available) install();
    else check(true);
  }

  function startBackground() {
    getVersion().then((version) => setText(versionLine, t('You have Wendo {version}.', { version })), (e) => ctx.logError('version', e));
    autostart.isEnabled().then((on) => {
      auto.input.checked = !!on;
      auto.input.disabled = false;
    }, (e) => {
      ctx.logError('autostart', e);
      auto.input.disabled = true;
    });
    // A copy that nobody updates, or that its package manager does, says so
    // instead of offering a check that could only fail. When the core cannot
    // say, the card checks as it always did.
    getUpdateSource().catch((e) => {
      ctx.logError('update source', e);
      return 'manifest';
    }).then((source) => {
      if (source === 'manifest') {
        setTimeout(() => {
          check(false);
          setInterval(() => check(false), CHECK_EVERY_MS);
        }, FIRST_CHECK_MS);
        return;
      }
      updateActions.hidden = true;
      setText(updateStatus, t(NO_CHECKS[source] ?? NO_CHECKS.none));
    });
  }

  return { panel, banner, draw, save, startBackground };
}
