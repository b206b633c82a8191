// The settings page: start-up, header and status line, tabs, footer, the
// shared error line and the redraw after every data change. The tabs live in
// their own modules and share one context object with this one.
import { invoke, listen, getVersion, autostart, checkUpdate } from '../shared/shell.js';
import { invokeWithRetry, listPacks, setInvoke } from '../shared/packs.js';
import { errorText, isPaused, statusLine } from './format.js';
import { h, icon, setText } from './dom.js';
import { buildReminders } from './reminders.js';
import { buildUpcoming } from './upcoming.js';
import { buildCharacters } from './characters.js';
import { buildPrefs } from './prefs.js';

const TABS = [
  ['upcoming', 'Upcoming'],
  ['reminders', 'Reminders'],
  ['characters', 'Characters'],
  ['settings', 'Settings'],
];
const TAB_KEY = 'wendo.tab';
const STATUS_EVERY_MS = 30_000;

const logError = (what, error) => console.error(`wendo: ${what}: ${errorText(error)}`);

const ctx = {
  data: null,
  packs: [],
  agenda: [],
  tab: 'upcoming',
  shell: { invoke, getVersion, autostart, checkUpdate },
  locale: undefined,
  now: () => new Date(),
  logError,
  // A command's answer or an event's payload replaces the whole data.
  setData(data) {
    ctx.data = data;
  },
  apply(data) {
    ctx.setData(data);
    draw();
  },
  draw: () => draw(),
  loadAgenda: () => loadAgenda(),
  showError(error) {
    setText(errorLine, errorText(error));
  },
  clearError() {
    setText(errorLine, '');
  },
};

let statusNode;
let errorLine;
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
  return h('header', { class: 'top' }, mark, h('div', { class: 'top-text' }, h('h1', {}, 'Wendo'), statusNode));
}

function tabList() {
  const list = h('div', { class: 'tabs', role: 'tablist', 'aria-label': 'Wendo', onkeydown: onTabKey });
  for (const [id, label] of TABS) {
    tabButtons[id] = h('button', {
      type: 'button', role: 'tab', class: 'tab', id: `tab-${id}`, 'aria-controls': `panel-${id}`,
      'aria-selected': 'false', tabindex: '-1', onclick: () => selectTab(id),
    }, label);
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

function footer() {
  const test = h('button', { type: 'button', class: 'btn primary', id: 'test-now', onclick: testNow }, icon('play'), 'Test a reminder now');
  pauseButton = h('button', { type: 'button', class: 'btn', id: 'pause', onclick: togglePause });
  return h('footer', { class: 'foot' }, test, pauseButton);
}

function testNow() {
  invoke('test_reminder', { id: null, character: null }).catch((e) => ctx.showError(e));
}

function togglePause() {
  const paused = isPaused(ctx.data.settings, ctx.now());
  invoke('pause', { minutes: paused ? null : 60 })
    .then((data) => ctx.apply(data))
    .catch((e) => logError('pause', e));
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

function drawStatus() {
  setText(statusNode, statusLine(ctx.data, ctx.now(), ctx.locale));
}

function draw() {
  drawStatus();
  reminders.drawList();
  setText(pauseButton, isPaused(ctx.data.settings, ctx.now()) ? 'Resume reminders' : 'Pause for 1 hour');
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
  errorLine = h('p', { class: 'error', id: 'error', role: 'alert' });
  app.replaceChildren(header(), prefs.banner, tabs, ...TABS.map(([id]) => panels[id]), footer(), errorLine);
}

async function start() {
  const app = document.getElementById('app');
  setInvoke(invoke);
  try {
    ctx.data = await invokeWithRetry('get_data', {});
    build(app);
    selectTab(storedTab(), { load: false });
    draw();
  } catch (e) {
    logError('start', e);
    app.textContent = `Wendo couldn't start: ${errorText(e)}`;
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
    drawStatus();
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
