// The line under the status line that says why a due reminder waits ("Waiting:
// Do Not Disturb is on, Drink water"). The core sends it with
// "wendo://waiting" whenever it changes, null once nothing waits; the page asks
// for it once at start.
import { h, setText } from './dom.js';
import { follow } from './follow.js';

export const WAITING_EVENT = 'wendo://waiting';

export const waitingText = (payload) => (payload && typeof payload.text === 'string' ? payload.text : '');

export function buildWaiting({ invoke, listen, logError }) {
  const node = h('p', { class: 'waiting', id: 'waiting', 'aria-live': 'polite' });
  const show = (payload) => setText(node, waitingText(payload));
  return {
    node,
    start: () => follow({ invoke, listen, logError, event: WAITING_EVENT, command: 'get_waiting', show }),
  };
}
