// Changes to one record (the settings, one calendar, one reminder's switch)
// go to the core one at a time, each built from the data that the answer to
// the one before brought, so a quick second change never carries the values
// that the first one replaced. Until a change is answered the page draws the
// record with it applied, so a redraw does not flip a control back meanwhile.
//
// A change is { apply(record) -> record, send() -> Promise, done(answer),
// failed(error) }; send runs when its turn comes.
export function changeQueues() {
  const queues = new Map();

  function next(key) {
    const change = queues.get(key)[0];
    Promise.resolve()
      .then(() => change.send())
      .then((answer) => settle(key, () => change.done(answer)), (error) => settle(key, () => change.failed(error)));
  }

  function settle(key, outcome) {
    const queue = queues.get(key);
    queue.shift();
    if (queue.length === 0) queues.delete(key);
    try {
      outcome();
    } finally {
      if (queue.length > 0) next(key);
    }
  }

  return {
    push(key, change) {
      if (!queues.has(key)) queues.set(key, []);
      const queue = queues.get(key);
      queue.push(change);
      if (queue.length === 1) next(key);
    },
    // The record as it will be once every change waiting for it is made.
    view(key, record) {
      const queue = queues.get(key);
      return queue && record ? queue.reduce((r, change) => change.apply(r), record) : record;
    },
    pending: (key) => queues.has(key),
  };
}
