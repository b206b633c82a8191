// A fake of the object the desktop shell injects as window.__wendo, for page
// tests in a plain browser. The pages import the real web/shared/shell.js,
// which talks to this object, so a change to that module is tested in the
// pages too.
//
// The fake knows no command: it answers with the replies the test sets. A
// reply is { value } or { error: "sentence" }, optionally with
//   events: [{ event, payload }]  sent to the page just before the answer, as
//                                 the core emits "wendo://data-changed" while
//                                 it runs the command that changed the data
//   held: true                    the answer waits until release()
// or { argsOf: command }, answering the arguments of that command's last call.
// A command answers with its queued replies first, one per call in order, then
// with its standing reply; a command with neither is not found.
//
// Installed before the page's scripts with window.__fakeConfig (see
// fake-bridge.mjs): { platform, replies: { command: reply },
// queued: { command: [reply, ...] }, slow }. Tests drive it afterwards through
// window.__fake: reply(), queue(), calls, emit(), and with `slow` set every
// answer waits in `held` until release().
(() => {
  const config = window.__fakeConfig ?? {};
  const clone = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
  const listeners = new Map();
  const standing = new Map(Object.entries(clone(config.replies ?? {})));
  const queued = new Map(Object.entries(clone(config.queued ?? {})));

  const fake = {
    calls: [],
    // While set, every answer waits in `held` until release(): a core whose
    // disk makes each change wait, while commands still run in the order sent.
    slow: !!config.slow,
    held: [],
    reply(command, reply) {
      if (reply === undefined) standing.delete(command);
      else standing.set(command, clone(reply));
    },
    queue(command, ...replies) {
      queued.set(command, [...(queued.get(command) ?? []), ...clone(replies)]);
    },
    listening: (event) => (listeners.get(event)?.size ?? 0) > 0,
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn({ event, payload: clone(payload) });
    },
    // Delivers the first `count` held answers (all by default), oldest first.
    release(count = Infinity) {
      const due = fake.held.splice(0, count);
      for (const deliver of due) deliver();
      return due.length;
    },
  };

  // The reply is taken when the command arrives, as the core runs commands in
  // order; only its delivery may wait.
  function replyFor(command) {
    const waiting = queued.get(command);
    if (waiting?.length) return waiting.shift();
    const reply = standing.get(command) ?? { error: `command ${command} not found` };
    if (!reply.argsOf) return reply;
    // { argsOf: command }: the arguments of that command's last call.
    return { value: fake.calls.findLast((c) => c.command === reply.argsOf)?.args ?? null };
  }

  function deliver(reply) {
    return new Promise((resolve, reject) => {
      const send = () => {
        for (const { event, payload } of reply.events ?? []) fake.emit(event, payload);
        if (Object.hasOwn(reply, 'error')) reject(clone(reply.error));
        else resolve(clone(reply.value ?? null));
      };
      if (fake.slow || reply.held) fake.held.push(send);
      else Promise.resolve().then(send);
    });
  }

  const bridge = {
    platform: config.platform ?? 'windows',
    invoke(command, args) {
      fake.calls.push({ command, args: clone(args ?? {}), t: performance.now() });
      return deliver(replyFor(command));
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
