// Test double of web/shared/shell.js, served in its place. It forwards to
// window.__fakeShell, which the test installs before the page loads.
const fake = () => window.__fakeShell;

export function invoke(command, args = {}) {
  return fake().invoke(command, args);
}

export async function listen(event, handler) {
  return fake().listen(event, handler);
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

export const autostart = {
  isEnabled: () => shell('autostart_is_enabled'),
  enable: () => shell('autostart_enable'),
  disable: () => shell('autostart_disable'),
};

export async function checkUpdate() {
  return null;
}
