// The page half of the bridge: the desktop shell injects this script into
// each of its pages before anything else runs. Pages never use it directly;
// they import shell.js, which reaches it as window.__wendo. A call carries a
// command name and its argument object and settles once, with the command's
// value or its error text; events come in through emit().
(() => {
  const listeners = new Map();
  const bridge = {
    platform: 'linux',
    invoke(command, args) {
      return window.webkit.messageHandlers.wendo.postMessage({ command, args: args ?? null });
    },
    listen(event, fn) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(fn);
      return () => listeners.get(event)?.delete(fn);
    },
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) {
        try { fn({ event, payload }); } catch (e) { console.error('wendo: listener failed', e); }
      }
    },
  };
  Object.defineProperty(window, '__wendo', { value: Object.freeze(bridge) });
})();
