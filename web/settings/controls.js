// Controls that more than one tab builds: rows that keep the focus across a
// redraw, buttons that stay focusable while busy, and buttons that ask again.
import { h, icon } from './dom.js';

const CONFIRM_MS = 3000;

// Keeps the keyboard focus on the "same" control when a list is rebuilt.
// When its row has gone, the focus goes to the same control of the next row
// (else of the row before), else to `fallback`, the list's heading.
export function keepFocus(container, rebuild, fallback) {
  const active = document.activeElement;
  const inside = !!active && active !== container && container.contains(active);
  const key = inside ? active.dataset.key ?? '' : '';
  const rows = inside ? [...container.querySelectorAll(':scope > [data-id]')].map((li) => li.dataset.id) : [];
  const at = inside ? rows.indexOf(active.closest('[data-id]')?.dataset.id) : -1;
  rebuild();
  if (!inside) return;
  const focus = (el) => {
    el.focus({ preventScroll: true });
    return true;
  };
  const same = key && container.querySelector(`[data-key="${CSS.escape(key)}"]`);
  if (same) return focus(same);
  const kind = key.slice(0, key.indexOf(':') + 1);
  const neighbours = at < 0 ? [] : [...rows.slice(at + 1), ...rows.slice(0, at).reverse()];
  for (const id of neighbours) {
    const row = container.querySelector(`:scope > [data-id="${CSS.escape(id)}"]`);
    const target = row && ((kind && row.querySelector(`[data-key="${CSS.escape(kind + id)}"]`)) || row.querySelector('button, input, select'));
    if (target) return focus(target);
  }
  if (fallback) focus(fallback);
}

// A button that stays in the Tab order while its action cannot run, so the
// keyboard focus does not fall to the page; clicks check `isBusy` themselves.
export function setBusy(button, busy) {
  if (busy) button.setAttribute('aria-disabled', 'true');
  else button.removeAttribute('aria-disabled');
}

// A button that asks once more before it acts: the first click turns it into
// a text button for 3 seconds; a second click within them acts.
export function confirmButton({ key, iconName, tooltip, label, confirmText, armed, onConfirm }) {
  const button = h('button', { type: 'button', 'data-key': key });
  const show = () => {
    button.replaceChildren();
    if (armed.has(key)) {
      button.className = 'btn small danger confirm';
      button.removeAttribute('title');
      button.setAttribute('aria-label', confirmText);
      button.textContent = confirmText;
    } else {
      button.className = 'btn icon-btn danger';
      button.title = tooltip;
      button.setAttribute('aria-label', label);
      button.append(icon(iconName));
    }
  };
  button.addEventListener('click', () => {
    if (armed.has(key)) {
      clearTimeout(armed.get(key));
      armed.delete(key);
      onConfirm();
      return;
    }
    armed.set(key, setTimeout(() => {
      armed.delete(key);
      // The list may have been redrawn meanwhile: restore the button on the page.
      const current = document.querySelector(`button[data-key="${CSS.escape(key)}"]`);
      current?.dispatchEvent(new CustomEvent('wendo-disarm'));
    }, CONFIRM_MS));
    show();
  });
  button.addEventListener('wendo-disarm', show);
  show();
  return button;
}
