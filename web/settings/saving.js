// The save line: while the data file is behind (a full disk, a file that
// cannot be read) the core says so in the page's error line, "Your changes
// could not be saved: <reason>. Wendo keeps trying.", and takes it back once a
// save succeeds. The core sends it with "wendo://save-problem" whenever it
// changes, null once the file is up to date; the page asks for it once at start.
import { follow } from './follow.js';

export const SAVE_PROBLEM_EVENT = 'wendo://save-problem';

export const saveProblemText = (payload) => (payload && typeof payload.text === 'string' ? payload.text : '');

export function watchSaveProblem({ invoke, listen, logError, show }) {
  return {
    start: () => follow({
      invoke, listen, logError, event: SAVE_PROBLEM_EVENT, command: 'get_save_problem',
      show: (payload) => show(saveProblemText(payload)),
    }),
  };
}
