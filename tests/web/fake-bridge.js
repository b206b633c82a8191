// A fake of the object the desktop shell injects as window.__wendo, for page
// tests in a plain browser. The pages import the real web/shared/shell.js,
// which talks to this object, so a change to that module is tested in the
// pages too. Installed before the page's scripts with the configuration in
// window.__fakeConfig (see fake-bridge.mjs):
//   data, agenda, update, waiting, autostart, version, platform, fail: { command: error },
//   cursor, monitors, primary (the overlay's window operations),
//   fireOnFirstCall (a fire payload sent when the page first calls)
// Tests drive it afterwards through window.__fake: they read `calls`, change
// answers, emit events, and with `slow` set hold every answer until release().
(() => {
  const config = window.__fakeConfig ?? {};
  const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
  const listeners = new Map();
  const inside = (m, x, y) => x >= m.position.x && x < m.position.x + m.size.width
    && y >= m.position.y && y < m.position.y + m.size.height;
  let nextId = 1;
  const nowSeconds = () => Math.floor(Date.now() / 1000);

  const fake = {
    data: clone(config.data),
    agenda: clone(config.agenda ?? []),
    update: clone(config.update ?? null),
    waiting: clone(config.waiting ?? null),
    autostart: config.autostart ?? false,
    version: config.version ?? '0.1.1',
    cursor: clone(config.cursor ?? { x: 0, y: 0 }),
    monitors: clone(config.monitors ?? []),
    primary: config.primary ?? 0,
    // command to an error (a string, or { message }); failures stay until removed.
    fail: { ...(config.fail ?? {}) },
    calls: [],
    // While set, every answer waits in `held` until release(): a core whose
    // disk makes each change wait, while commands still run in the order sent.
    slow: !!config.slow,
    held: [],
    install: null,
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn({ event, payload: clone(payload) });
    },
    // The data as the core publishes it after a change made elsewhere.
    publish(data) {
      fake.data = clone(data);
      fake.emit('wendo://data-changed', fake.data);
    },
    // Delivers the first `count` held answers (all by default), oldest first.
    release(count = Infinity) {
      const due = fake.held.splice(0, count);
      for (const deliver of due) deliver();
      return due.length;
    },
  };

  // The core's commands, roughly as the core answers them.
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
    join_meeting: () => null,
    test_reminder: () => null,
    prepare_test: () => null,
    play_chime: () => null,
    respond: () => fake.data,
    overlay_finished: () => null,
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
    // Ends when the test says: fake.install.send(event) passes an installer
    // event to the page, fake.install.finish(error) ends the installation.
    'shell:update_install': () => new Promise((resolve, reject) => {
      fake.install = {
        send: (event) => fake.emit('wendo://update-progress', event),
        finish: (error) => (error === undefined ? resolve(null) : reject(error)),
      };
    }),
    'shell:cursor_position': () => ({ ...fake.cursor }),
    'shell:monitor_from_point': ({ x, y }) => fake.monitors.find((m) => inside(m, x, y)) ?? null,
    'shell:primary_monitor': () => (fake.primary === null ? null : fake.monitors[fake.primary] ?? null),
    'shell:set_position': () => null,
    'shell:set_size': () => null,
    'shell:show': () => null,
    'shell:hide': () => null,
    'shell:set_ignore_cursor_events': () => null,
  };
  fake.handlers = handlers;

  // The answer is worked out when the command arrives, as the core runs
  // commands in order; only its delivery waits while `slow` is set.
  function answer(command, args) {
    if (Object.prototype.hasOwnProperty.call(fake.fail, command)) {
      const error = fake.fail[command];
      return Promise.reject(typeof error === 'string' ? error : error?.message ?? error);
    }
    const handler = handlers[command];
    if (!handler) return Promise.reject(`command ${command} not found`);
    try {
      return Promise.resolve(handler(args ?? {})).then(clone);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  const bridge = {
    platform: config.platform ?? 'windows',
    invoke(command, args) {
      fake.calls.push({ command, args: clone(args ?? {}), t: performance.now() });
      // Like the desktop shell with a page made for a reminder: the held fire
      // event goes out when the page first calls, before the answer.
      if (config.fireOnFirstCall && fake.calls.length === 1) fake.emit('wendo://fire', config.fireOnFirstCall);
      const result = answer(command, clone(args));
      if (!fake.slow) return result;
      return new Promise((resolve, reject) => {
        fake.held.push(() => result.then(resolve, reject));
      });
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(fn);
      return () => listeners.get(event)?.delete(fn);
    },
    emit: (event, payload) => fake.emit(event, payload),
  };

  window.__fake = fake;
  Object.defineProperty(window, '__wendo', { value: Object.freeze(bridge) });
})();
