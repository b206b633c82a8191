// The one way pages reach the desktop shell and the core: commands, events,
// window operations, the version, start with the OS and updates. Nothing else
// touches the bridge the shell injects (window.__wendo), so page tests run the
// real module over a fake bridge; keep it small.
//
// Positions and sizes are physical pixels. A monitor is
//   { name, position: {x, y}, size: {width, height},
//     workArea: { position: {x, y}, size: {width, height} }, scaleFactor }.

import { N_ } from './translate.js';

const bridge = () => {
  if (!window.__wendo) throw new Error('wendo: the shell bridge is missing');
  return window.__wendo;
};

// Calls a core command; resolves with its result, rejects with the user
// sentence (or the shell's "not found" or argument error) as a string.
export function invoke(command, args = {}) {
  return bridge().invoke(command, args).catch((e) => {
    throw typeof e === 'string' ? e : (e && e.message) || String(e);
  });
}

export const RETRY_ATTEMPTS = 30;
export const RETRY_DELAY_MS = 150;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The core may not have registered its commands when a page starts, so the
// first call is retried for a while before the page gives up.
export async function invokeWithRetry(command, args, attempts = RETRY_ATTEMPTS) {
  const tries = Math.max(1, Math.floor(Number(attempts)) || 1);
  let lastError;
  for (let attempt = 1; attempt <= tries; attempt++) {
    try {
      return await invoke(command, args);
    } catch (error) {
      lastError = error;
      await sleep(RETRY_DELAY_MS);
    }
  }
  throw lastError;
}

// Listens for a core event; the handler gets { event, payload }. Resolves with
// a function that stops listening.
export async function listen(event, handler) {
  return bridge().listen(event, handler);
}

const shell = (op, args) => invoke(`shell:${op}`, args);

// Operations on the calling page's own window.
export const currentWindow = {
  cursorPosition: () => shell('cursor_position'),
  innerPosition: () => shell('inner_position'),
  monitorFromPoint: (x, y) => shell('monitor_from_point', { x, y }),
  primaryMonitor: () => shell('primary_monitor'),
  setPosition: (x, y) => shell('set_position', { x, y }),
  setSize: (width, height) => shell('set_size', { width, height }),
  show: () => shell('show'),
  hide: () => shell('hide'),
  setIgnoreCursorEvents: (ignore) => shell('set_ignore_cursor_events', { ignore: !!ignore }),
  // Only these rectangles take clicks (page pixels, { x, y, width, height });
  // `shown`, a rectangle or null, holds everything the page draws, so that a
  // shell may make the window no larger than that.
  setInputRegion: (rects, shown = null) => shell('input_region', { rects, shown }),
};

export const getVersion = () => shell('version');

// Who brings this copy its new versions: "manifest" (the checks below),
// "package" (the package manager that installed it) or "none".
export const getUpdateSource = () => shell('update_source');

// The desktop this build runs on, for the few texts that name it.
export const platform = (typeof window !== 'undefined' && window.__wendo?.platform) || 'windows';
export const desktopTexts =
  platform === 'linux'
    ? { startWithOs: N_('Start Wendo when I log in'), onThisComputer: 'on this computer' }
    : { startWithOs: N_('Start Wendo with Windows'), onThisComputer: 'on this PC' };

export const autostart = {
  isEnabled: () => shell('autostart_is_enabled'),
  enable: () => shell('autostart_enable'),
  disable: () => shell('autostart_disable'),
};

// Resolves with null or { version, date, body, currentVersion,
// downloadAndInstall(onEvent) }, where onEvent gets
// { event: "Started", data: { contentLength } }, { event: "Progress",
// data: { chunkLength } } and { event: "Finished" }.
export async function checkUpdate() {
  const found = await shell('update_check');
  if (!found) return null;
  return {
    ...found,
    async downloadAndInstall(onEvent = () => {}) {
      const stop = await listen('wendo://update-progress', ({ payload }) => onEvent(payload));
      try {
        await shell('update_install');
      } finally {
        stop();
      }
    },
  };
}
