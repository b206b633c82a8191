// The settings page: start-up, header and status line, tabs, footer, the
// shared error line and the redraw after every data change. The tabs live in
// their own modules and share one context object with this one.
import { invoke, invokeWithRetry, listen, getVersion, getUpdateSource, autostart, checkUpdate } from '/shared/shell.js';
import { listPacks } from '/shared/packs.js';
import { errorText, isPaused, statusLine } from './format.js';
import { h, icon, setText } from './dom.js';
import { buildReminders } from './reminders.js';
import { buildUpcoming } from './upcoming.js';
import { buildCharacters } from './characters.js';
import { buildPrefs } from './prefs.js';
import { changeQueues } from './changes.js';
import { buildWaiting } from './waiting.js';
import { buildTrayHost } from './tray_host.js';
import { watchSaveProblem } from './saving.js';
import { N_, loadCatalogue, locale, t } from '/shared/translate.js';

const TABS = [
  ['upcoming', N_('Upcoming')],
  ['reminders', N_('Reminders')],
  ['characters', N_('Characters')],
  ['settings', N_('Settings')],
];
const TAB_KEY = 'wendo.tab';
const STATUS_EVERY_MS = 30_000;

const logError = (what, error) => console.error(`wendo: ${what}: ${errorText(error)}`);

const ctx = {
  data: null,
  changes: changeQueues(),
  packs: [],
  agenda: [],
  tab: 'upcoming',
  shell: { invoke, getVersion, getUpdateSource, autostart, checkUpdate },
  locale: undefined,
  now: () => new Date(),
  logError,
  // A command's answer or an event's payload replaces the whole data.
  setData(data) {
    ctx.data = data;
  },
  // The settings with the changes that still wait for an answer.
  settings: () => ctx.changes.view('settings', ctx.data.settings),
  apply(data) {
    ctx.setData(data);
    draw();
  },
  draw: () => draw(),
  loadAgenda: () => loadAgenda(),
  // The page's error line; `kind` names the action, and only a later success
  // of the same kind takes its sentence away, giving the line back to the
  // save line when the file is behind.
  showError(error, kind = '') {
    errorKind = kind;
    setText(errorLine, errorText(error));
  },
  clearError(kind = '') {
    if (errorKind !== kind) return;
    errorKind = SAVE_KIND;
    setText(errorLine, saveLine);
  },
};

// The save line takes the error line whenever it changes; once the file is
// saved it leaves the line to whatever error came after it.
const SAVE_KIND = 'save-problem';
let saveLine = '';
function showSaveLine(text) {
  if (text === saveLine) return;
  saveLine = text;
  if (text) {
    errorKind = SAVE_KIND;
    setText(errorLine, text);
  } else if (errorKind === SAVE_KIND) {
    setText(errorLine, '');
  }
}

let statusNode;
const waiting = buildWaiting({ invoke, listen, logError });
const trayHost = buildTrayHost({ invoke, listen, logError });
const saving = watchSaveProblem({ invoke, listen, logError, show: showSaveLine });
let errorLine;
let errorKind = '';
let pauseEndTimer = 0;
let pauseButton;
let tabButtons = {};
let panels = {};
let parts = [];
let reminders;
let upcoming;

function header() {
  statusNode = h('p', { class: 'status', id: 'status', 'aria-live': 'polite' });
  const mark = h('div', { class: 'mark', 'aria-hidden': 'true' });
  // The mark's glyph: a small bell.
  mark.innerHTML = '<svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#0b0b0d" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"><path d="M6 16V11a6 6 0 0 1 12 0v5l1.5 2h-15zM10 20.5a2.2 2.2 0 0 0 4 0"/></svg>';
  return h('header', { class: 'top' }, mark, h('div', { class: 'top-text' }, h('h1', {}, 'Wendo'), statusNode, waiting.node, trayHost.node));
}

function tabList() {
  const list = h('div', { class: 'tabs', role: 'tablist', 'aria-label': 'Wendo', onkeydown: onTabKey });
  for (const [id, label] of TABS) {
    tabButtons[id] = h('button', {
      type: 'button', role: 'tab', class: 'tab', id: `tab-${id}`, 'aria-controls': `panel-${id}`,
      'aria-selected': 'false', tabindex: '-1', onclick: () => selectTab(id),
    }, t(label));
    list.append(tabButtons[id]);
  }
  return list;
}

function onTabKey(event) {
  const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
  const index = TABS.findIndex(([id]) => tabButtons[id] === event.target);
  if (!step || index < 0) return;
  event.preventDefault();
  const [next] = TABS[(index + step + TABS.length) % TABS.length];
  selectTab(next);
  tabButtons[next].focus();
}

function selectTab(id, { load = true } = {}) {
  ctx.tab = id;
  for (const [tab] of TABS) {
    const on = tab === id;
    tabButtons[tab].setAttribute('aria-selected', String(on));
    tabButtons[tab].tabIndex = on ? 0 : -1;
    panels[tab].hidden = !on;
  }
  try {
    localStorage.setItem(TAB_KEY, id);
  } catch {
    // Storage may be off; the tab simply is not remembered.
  }
  if (id === 'upcoming' && load) loadAgenda();
}

function storedTab() {
  let id = null;
  try {
    id = localStorage.getItem(TAB_KEY);
  } catch {
    id = null;
  }
  return TABS.some(([tab]) => tab === id) ? id : 'upcoming';
}

// The footer stays at the bottom of the window, with the error line over its
// buttons, so both are in sight however far the tab scrolls.
function footer() {
  const test = h('button', { type: 'button', class: 'btn primary', id: 'test-now', 'data-test': true, onclick: testNow },
    icon('play'), t('Test a reminder now'));
  pauseButton = h('button', { type: 'button', class: 'btn', id: 'pause', onclick: togglePause });
  errorLine = h('p', { class: 'error', id: 'error', role: 'alert' });
  const foot = h('footer', { class: 'foot' }, errorLine, h('div', { class: 'foot-actions' }, test, pauseButton));
  // Whatever scrolls into view (a focused control, the edited form) stops
  // above the footer rather than under it.
  new ResizeObserver(() => {
    document.documentElement.style.setProperty('--foot-height', `${foot.offsetHeight}px`);
  }).observe(foot);
  return foot;
}

// A test button under the pointer or the focus is likely pressed next: the
// core has the overlay's page made ahead, so the character shows sooner. The
// page is kept a while, so asking again within that while is not needed.
const PREPARE_EVERY_MS = 10000;
let preparedAt = -Infinity;
function prepareTest(event) {
  if (!(event.target instanceof Element) || !event.target.closest('[data-test]:not(:disabled)')) return;
  const now = performance.now();
  if (now - preparedAt < PREPARE_EVERY_MS) return;
  preparedAt = now;
  invoke('prepare_test').catch((e) => logError('prepare_test', e));
}
document.addEventListener('pointerover', prepareTest);
document.addEventListener('focusin', prepareTest);

function testNow() {
  invoke('test_reminder', { id: null, character: null })
    .then(() => ctx.clearError('test'), (e) => ctx.showError(e, 'test'));
}

// Decided when clicked, by the rule that draws the button and the status line,
// from the settings as the changes still on their way will leave them.
function togglePause() {
  const minutes = isPaused(ctx.settings(), ctx.now()) ? null : 60;
  const until = minutes === null ? null : Math.floor(ctx.now().getTime() / 1000) + minutes * 60;
  ctx.changes.push('settings', {
    apply: (s) => ({ ...s, pausedUntil: until }),
    send: () => invoke('pause', { minutes }),
    done: (data) => ctx.apply(data),
    failed: (e) => {
      logError('pause', e);
      draw();
    },
  });
  drawClock();
}

// Several loads may overlap; only the latest answer is drawn.
let agendaSeq = 0;
async function loadAgenda() {
  const seq = ++agendaSeq;
  let items;
  try {
    items = await invoke('agenda', { days: 14 });
  } catch (e) {
    logError('agenda', e);
    items = [];
  }
  if (seq !== agendaSeq) return;
  ctx.agenda = Array.isArray(items) ? items : [];
  upcoming.drawAgenda();
}

// The status line and the pause button follow one clock: both are redrawn
// together, every 30 seconds and at the moment a pause runs out.
function drawClock() {
  const settings = ctx.settings();
  const now = ctx.now();
  setText(statusNode, statusLine({ ...ctx.data, settings }, now, ctx.locale));
  const paused = isPaused(settings, now);
  setText(pauseButton, paused ? t('Resume reminders') : t('Pause for 1 hour'));
  clearTimeout(pauseEndTimer);
  if (paused) {
    const left = settings.pausedUntil * 1000 - now.getTime();
    pauseEndTimer = setTimeout(drawClock, Math.min(left + 20, STATUS_EVERY_MS));
  }
}

function draw() {
  drawClock();
  reminders.drawList();
  for (const part of parts) part.draw();
  reminders.drawCharacterChoices();
}

function build(app) {
  reminders = buildReminders(ctx);
  upcoming = buildUpcoming(ctx);
  const characters = buildCharacters(ctx);
  const prefs = buildPrefs(ctx);
  parts = [prefs, characters, upcoming];
  ctx.prefs = prefs;

  const content = { upcoming: upcoming.panel, reminders: reminders.panel, characters: characters.panel, settings: prefs.panel };
  const tabs = tabList();
  for (const [id] of TABS) {
    panels[id] = h('section', { role: 'tabpanel', id: `panel-${id}`, class: 'panel', 'aria-labelledby': `tab-${id}`, hidden: true }, content[id]);
  }
  app.replaceChildren(header(), prefs.banner, tabs, ...TABS.map(([id]) => panels[id]), footer());
}

async function start() {
  const app = document.getElementById('app');
  try {
    ctx.data = await invokeWithRetry('get_data', {});
    // The core answers by now, so one ask is enough.
    await loadCatalogue(invoke);
    ctx.locale = locale();
    build(app);
    selectTab(storedTab(), { load: false });
    draw();
  } catch (e) {
    logError('start', e);
    app.textContent = t("Wendo couldn't start: {reason}", { reason: errorText(e) });
    app.removeAttribute('aria-busy');
    return;
  }
  loadAgenda();
  app.removeAttribute('aria-busy');

  listen('wendo://data-changed', ({ payload }) => {
    ctx.setData(payload);
    upcoming.settlePending();
    draw();
    loadAgenda();
  }).catch((e) => logError('listen', e));
  waiting.start();
  trayHost.start();
  saving.start();

  listPacks()
    .then((packs) => {
      ctx.packs = Array.isArray(packs) ? packs : [];
      draw();
    })
    .catch((e) => logError('packs', e));
  ctx.prefs.startBackground();

  keepStatusFresh();
}

// The status line and the agenda follow the clock only while the window is
// shown: a hidden page runs no timer, and catches up as soon as it is shown.
function keepStatusFresh() {
  const refresh = () => {
    drawClock();
    if (ctx.tab === 'upcoming') loadAgenda();
  };
  let timer = 0;
  const follow = () => {
    clearInterval(timer);
    timer = 0;
    if (document.visibilityState === 'hidden') return;
    timer = setInterval(refresh, STATUS_EVERY_MS);
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'hidden') refresh();
    follow();
  });
  follow();
}

start();
