// The speech bubble with its answer buttons (two, or three with "Join" for a
// meeting that has a link), and the hearts.
//
// For screen readers the bubble is an alert dialog that never takes the focus
// (the overlay must not steal the keyboard): named by the reminder's title,
// described by the note, greeting and text as shown, its answers real buttons.
// No live region as well, or the bubble would be read twice.
import { bubblePlacement, hearts } from './rules.js';

const SVG = 'http://www.w3.org/2000/svg';
const HEART_PATH = 'M12 21C5 15 1 11.5 1 7c0-3.5 2.7-6 6-6 2.2 0 4 1.2 5 3 1-1.8 2.8-3 5-3 3.3 0 6 2.5 6 6 0 4.5-4 8-11 14z';

export class SpeechBubble {
  constructor(layer, win = window) {
    const doc = layer.ownerDocument;
    const make = (tag, cls) => {
      const el = doc.createElement(tag);
      if (cls) el.className = cls;
      return el;
    };
    this.win = win;
    this.layer = layer;
    this.el = make('div', 'bubble');
    this.el.setAttribute('role', 'alertdialog');
    this.el.setAttribute('aria-modal', 'false');
    this.el.hidden = true;
    // Hidden, yet it names the dialog: aria-labelledby reads hidden elements.
    this.title = make('div', 'bubble-title');
    this.title.hidden = true;
    this.note = make('div', 'bubble-note');
    this.hi = make('div', 'bubble-hi');
    this.text = make('div', 'bubble-text');
    for (const [el, id] of [[this.title, 'title'], [this.note, 'note'], [this.hi, 'hi'], [this.text, 'text']]) {
      el.id = `bubble-${id}`;
    }
    this.el.setAttribute('aria-labelledby', this.title.id);
    const actions = make('div', 'bubble-actions');
    this.actions = actions;
    // In the row only while a meeting with a link is shown.
    this.join = make('button', 'btn primary join');
    this.join.type = 'button';
    this.primary = make('button', 'btn primary');
    this.primary.type = 'button';
    this.secondary = make('button', 'btn');
    this.secondary.type = 'button';
    actions.append(this.primary, this.secondary);
    this.tail = make('div', 'bubble-tail');
    this.tail.setAttribute('aria-hidden', 'true');
    this.el.append(this.title, this.note, this.hi, this.text, actions, this.tail);
    layer.append(this.el);
    this.handlers = null;
    this.visible = false;
    this.hideTimer = 0;
    this.join.addEventListener('click', () => this.answer('join'));
    this.primary.addEventListener('click', () => this.answer('primary'));
    this.secondary.addEventListener('click', () => this.answer('secondary'));
  }

  answer(which) {
    const handlers = this.handlers;
    this.handlers = null; // a second click does nothing
    if (handlers) handlers[which]();
  }

  // `join`, when given, is { label, onJoin }: a first button in the accent
  // style, the other two plain so that one action stands out. `title`, the
  // reminder's own, names the dialog.
  show(greeting, text, primaryLabel, secondaryLabel, note, onPrimary, onSecondary, join = null, title = text) {
    this.title.textContent = title || text;
    this.note.textContent = note ?? '';
    this.note.hidden = !note;
    this.hi.textContent = greeting;
    this.text.textContent = text;
    // A hidden element named here would still be read, so the note only when shown.
    const described = note ? [this.note, this.hi, this.text] : [this.hi, this.text];
    this.el.setAttribute('aria-describedby', described.map((el) => el.id).join(' '));
    this.primary.textContent = primaryLabel;
    this.secondary.textContent = secondaryLabel;
    this.el.classList.toggle('with-join', !!join);
    if (join) {
      this.join.textContent = join.label;
      this.actions.prepend(this.join);
    } else {
      this.join.remove();
    }
    this.primary.classList.toggle('primary', !join);
    this.handlers = { primary: onPrimary, secondary: onSecondary, join: join ? join.onJoin : () => {} };
    this.win.clearTimeout(this.hideTimer);
    this.el.hidden = false;
    this.visible = true;
    this.win.requestAnimationFrame(() => {
      if (this.visible) this.el.classList.add('show');
    });
  }

  hide() {
    this.handlers = null;
    this.visible = false;
    this.el.classList.remove('show');
    this.win.clearTimeout(this.hideTimer);
    this.hideTimer = this.win.setTimeout(() => {
      if (!this.visible) this.el.hidden = true;
    }, 250);
  }

  place(anchor, pageWidth) {
    if (this.el.hidden) return;
    const w = this.el.offsetWidth;
    const h = this.el.offsetHeight;
    const p = bubblePlacement(anchor, w, h, pageWidth);
    this.el.style.left = `${p.left}px`;
    this.el.style.top = `${p.top}px`;
    this.tail.style.left = `${p.tail}px`;
  }

  rect() {
    if (!this.visible) return null;
    const r = this.el.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  }
}

// Hearts rising from (x, y) in page pixels; each removes itself.
export function showHearts(layer, x, y, count = 5, win = window) {
  const doc = layer.ownerDocument;
  for (const h of hearts(x, y, count)) {
    const svg = doc.createElementNS(SVG, 'svg');
    svg.setAttribute('viewBox', '0 0 24 22');
    svg.setAttribute('class', 'heart');
    svg.setAttribute('aria-hidden', 'true');
    const path = doc.createElementNS(SVG, 'path');
    path.setAttribute('d', HEART_PATH);
    path.setAttribute('fill', h.fill);
    svg.append(path);
    svg.style.left = `${h.left}px`;
    svg.style.top = `${h.top}px`;
    svg.style.setProperty('--drift', `${h.drift}px`);
    svg.style.animationDelay = `${h.delayMs}ms`;
    layer.append(svg);
    win.setTimeout(() => svg.remove(), h.removeAfterMs);
  }
}
