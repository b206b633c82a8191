// Small builders for the settings page's markup.

const SVG = 'http://www.w3.org/2000/svg';

export const ICONS = {
  play: 'M8 5l11 7-11 7z',
  delete: 'M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13',
  add: 'M12 5v14M5 12h14',
  edit: 'M4 20h4L19 9l-4-4L4 16v4zM13 6l4 4',
  checkAgain: 'M20 11a8 8 0 0 0-14-4M4 5v4h4M4 13a8 8 0 0 0 14 4M20 19v-4h-4',
};

// h('button', { class: 'btn', onclick }, 'text', child): attributes whose
// name starts with "on" become listeners, `hidden`/`disabled`/... booleans
// become properties, everything else an attribute.
export function h(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key === 'value') node.value = value;
    else if (value === true) node.setAttribute(key, '');
    else node.setAttribute(key, String(value));
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function icon(name) {
  const svg = document.createElementNS(SVG, 'svg');
  for (const [k, v] of Object.entries({
    width: 16, height: 16, viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor',
    'stroke-width': 2, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
    'aria-hidden': 'true', focusable: 'false', class: 'icon',
  })) svg.setAttribute(k, String(v));
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', ICONS[name]);
  svg.append(path);
  return svg;
}

// An icon-only button: the tooltip is what shows on hover, the label what
// assistive technology reads.
export function iconButton(name, tooltip, label, onclick, extraClass = '') {
  return h('button', { type: 'button', class: `btn icon-btn ${extraClass}`.trim(), title: tooltip, 'aria-label': label, onclick }, icon(name));
}

// A switch is a real check box (so it is focusable and reads as a switch),
// drawn as a track with a knob.
export function switchControl({ id, label, onchange }) {
  const input = h('input', { type: 'checkbox', role: 'switch', id, 'aria-label': label, onchange });
  const wrap = h('span', { class: 'switch' }, input, h('span', { class: 'track', 'aria-hidden': 'true' }));
  return { wrap, input };
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
}

// Sets a text only when it differs, so live regions do not repeat themselves.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}
