// The line under the status line on a desktop with no tray to show Wendo's
// icon in (GNOME without its AppIndicator extension): starting Wendo again
// from the applications opens this window, so that is the way in. The core
// answers "tray_host" with null (not known yet) or { present }, and sends
// "wendo://tray-host" when a tray comes or goes.
import { h, setText } from './dom.js';
import { follow } from './follow.js';
import { N_, t } from '../shared/translate.js';

export const TRAY_HOST_EVENT = 'wendo://tray-host';
export const NO_TRAY_TEXT = N_("There's no tray on this desktop: open Wendo from your applications to change reminders.");

export const noTrayText = (payload) => (payload && payload.present === false ? t(NO_TRAY_TEXT) : '');

export function buildTrayHost({ invoke, listen, logError }) {
  const node = h('p', { class: 'no-tray', id: 'no-tray', 'aria-live': 'polite' });
  const show = (payload) => setText(node, noTrayText(payload));
  return {
    node,
    start: () => follow({ invoke, listen, logError, event: TRAY_HOST_EVENT, command: 'tray_host', show }),
  };
}
