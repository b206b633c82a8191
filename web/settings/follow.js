// A line the core keeps up to date: it sends `event` whenever the value
// changes and answers `command` with the value now. Listening comes first, so
// an event that overtakes the answer wins over it.
export async function follow({ invoke, listen, logError, event, command, show }) {
  let heard = false;
  await listen(event, ({ payload }) => {
    heard = true;
    show(payload);
  }).catch((e) => logError('listen', e));
  try {
    const payload = await invoke(command, {});
    if (!heard) show(payload);
  } catch (e) {
    logError(command, e);
  }
}
