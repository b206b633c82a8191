// A stand-in for web/shared/shell.js, served at the same URL by the test
// server. It holds fake data, answers the commands the settings page uses the
// way the core would (roughly), and records every call in window.__fake.calls.
//
// Tests set it up before the page loads with window.__fakeConfig:
//   { data, agenda, update, autostart, version, fail: { command: error } }
// and drive it afterwards through window.__fake (emit events, finish an
// installation, change answers).

const config = window.__fakeConfig ?? {};
const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

const fake = {
  data: clone(config.data),
  agenda: clone(config.agenda ?? []),
  update: clone(config.update ?? null),
  waiting: clone(config.waiting ?? null),
  autostart: config.autostart ?? false,
  version: config.version ?? '0.1.1',
  // command to an error (string, or { message }); "always" failures stay.
  fail: { ...(config.fail ?? {}) },
  calls: [],
  listeners: new Map(),
  install: null,
  emit(event, payload) {
    for (const handler of fake.listeners.get(event) ?? []) handler({ event, payload: clone(payload) });
  },
  // The data as the core would publish it after a change made elsewhere.
  publish(data) {
    fake.data = clone(data);
    fake.emit('wendo://data-changed', fake.data);
  },
};
window.__fake = fake;

let nextId = 1;
const nowSeconds = () => Math.floor(Date.now() / 1000);

const handlers = {
  get_data: () => fake.data,
  agenda: () => fake.agenda,
  set_enabled: ({ id, enabled }) => {
    const r = fake.data.reminders.find((x) => x.id === id);
    if (r) {
      r.enabled = enabled;
      if (!enabled) r.nextDue = null;
    }
    return fake.data;
  },
  delete_reminder: ({ id }) => {
    fake.data.reminders = fake.data.reminders.filter((r) => r.id !== id);
    return fake.data;
  },
  upsert_reminder: ({ reminder }) => {
    const r = { nextDue: null, source: null, eventStart: null, ...clone(reminder) };
    if (!r.id) r.id = `r${Date.now()}${nextId++}`;
    const i = fake.data.reminders.findIndex((x) => x.id === r.id);
    if (i >= 0) fake.data.reminders[i] = r;
    else fake.data.reminders.push(r);
    return fake.data;
  },
  save_settings: ({ settings }) => {
    fake.data.settings = { ...clone(settings), pausedUntil: fake.data.settings.pausedUntil };
    return fake.data;
  },
  pause: ({ minutes }) => {
    fake.data.settings.pausedUntil = minutes == null ? null : nowSeconds() + minutes * 60;
    return fake.data;
  },
  get_waiting: () => fake.waiting,
  test_reminder: () => null,
  play_chime: () => null,
  add_calendar: ({ url, name, leadMinutes }) => {
    fake.data.calendars.push({
      id: `c${nextId++}`, name: name || 'Calendar', url, leadMinutes, enabled: true,
      lastSync: null, lastError: null, meetings: 0,
    });
    return fake.data;
  },
  update_calendar: ({ id, name, leadMinutes, enabled }) => {
    const c = fake.data.calendars.find((x) => x.id === id);
    if (!c) throw "That calendar isn't connected any more.";
    Object.assign(c, { name, leadMinutes, enabled });
    return fake.data;
  },
  remove_calendar: ({ id }) => {
    fake.data.calendars = fake.data.calendars.filter((c) => c.id !== id);
    return fake.data;
  },
  sync_calendars: () => null,
  'shell:version': () => fake.version,
  'shell:autostart_is_enabled': () => fake.autostart,
  'shell:autostart_enable': () => { fake.autostart = true; return null; },
  'shell:autostart_disable': () => { fake.autostart = false; return null; },
  'shell:update_check': () => fake.update,
};

export async function invoke(command, args = {}) {
  fake.calls.push({ command, args: clone(args) });
  await Promise.resolve();
  if (Object.prototype.hasOwnProperty.call(fake.fail, command)) {
    const error = fake.fail[command];
    throw typeof error === 'string' ? error : error?.message ?? error;
  }
  const handler = handlers[command];
  if (!handler) throw `command ${command} not found`;
  return clone(handler(args ?? {}));
}

export async function listen(event, handler) {
  if (!fake.listeners.has(event)) fake.listeners.set(event, []);
  fake.listeners.get(event).push(handler);
  return () => {
    const list = fake.listeners.get(event) ?? [];
    const i = list.indexOf(handler);
    if (i >= 0) list.splice(i, 1);
  };
}

const shell = (op, args) => invoke(`shell:${op}`, args);

export const currentWindow = {
  cursorPosition: () => shell('cursor_position'),
  monitorFromPoint: (x, y) => shell('monitor_from_point', { x, y }),
  primaryMonitor: () => shell('primary_monitor'),
  setPosition: (x, y) => shell('set_position', { x, y }),
  setSize: (width, height) => shell('set_size', { width, height }),
  show: () => shell('show'),
  hide: () => shell('hide'),
  setIgnoreCursorEvents: (ignore) => shell('set_ignore_cursor_events', { ignore: !!ignore }),
};

export const getVersion = () => shell('version');

// The fake plays the Windows build unless a test sets window.__fakePlatform.
export const platform = (typeof window !== 'undefined' && window.__fakePlatform) || 'windows';
export const desktopTexts =
  platform === 'linux'
    ? { startWithOs: 'Start Wendo when I log in', onThisComputer: 'on this computer' }
    : { startWithOs: 'Start Wendo with Windows', onThisComputer: 'on this PC' };

export const autostart = {
  isEnabled: () => shell('autostart_is_enabled'),
  enable: () => shell('autostart_enable'),
  disable: () => shell('autostart_disable'),
};

// The installation is driven by the test: fake.install.send(event) passes an
// installer event to the page, fake.install.finish(error) ends it.
export async function checkUpdate() {
  const found = await shell('update_check');
  if (!found) return null;
  return {
    ...found,
    downloadAndInstall(onEvent = () => {}) {
      fake.calls.push({ command: 'downloadAndInstall', args: {} });
      return new Promise((resolve, reject) => {
        fake.install = {
          send: (event) => onEvent(clone(event)),
          finish: (error) => (error === undefined ? resolve() : reject(error)),
        };
      });
    },
  };
}
