// The overlay's rules as plain functions: no DOM, no three.js, no shell, so
// node's test runner checks them directly.
import { t, tn } from '../shared/translate.js';

export const BASE_WINDOW_HEIGHT = 460;
export const SLEEP_AT = 0.4;
export const POLL_MS = 60;
// Where the shell takes an input region: the page's rectangles are sent at
// most this often while they move.
export const REGION_MS = 100;
// Around what takes clicks, what the page may still draw: the bubble's shadow
// and the hearts rising over the character.
export const SHOWN_MARGIN = 48;
export const HEARTS_RISE = 90;
// The shown rectangle snaps outward to this grid, so a character's animation
// does not move the window's edges every frame.
export const SHOWN_GRID = 32;
export const DEFAULT_PACK = 'cat';

const num = (v, fallback) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
};
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Size of the character in percent, as the page accepts it.
export function sizePercent(value) {
  return clamp(num(value, 100), 25, 400);
}

// Waiting time in milliseconds. The upper bound keeps setTimeout's 32-bit
// delay from wrapping into an immediate time-out on absurd settings.
export function waitMs(waitSeconds) {
  return clamp(num(waitSeconds, 60), 10, 600) * 1000;
}

// Window box in physical pixels along the bottom of the work area.
export function windowBox(monitor, percent) {
  const wa = monitor.workArea;
  const scale = num(monitor.scaleFactor, 1) > 0 ? num(monitor.scaleFactor, 1) : 1;
  const wanted = Math.round(BASE_WINDOW_HEIGHT * Math.max(1, sizePercent(percent) / 100) * scale);
  const height = Math.min(wanted, wa.size.height);
  return {
    x: wa.position.x,
    y: wa.position.y + wa.size.height - height,
    width: wa.size.width,
    height,
    scale,
  };
}

// Stop x in page pixels for a stage of width w.
export function stopX(stopAt, w, cursorX) {
  switch (stopAt) {
    case 'left': return 0.2 * w;
    case 'center': return 0.5 * w;
    case 'right': return 0.8 * w;
    default:
      if (Number.isFinite(cursorX) && cursorX >= 0 && cursorX <= w) return clamp(cursorX, 0.15 * w, 0.85 * w);
      return 0.5 * w;
  }
}

// Where the character starts, out of sight on the side nearer its stop.
export function entry(stop, w, lengthPx) {
  const fromLeft = stop < w / 2;
  return { fromLeft, x: fromLeft ? -(lengthPx + 40) : w + lengthPx + 40, facing: fromLeft ? 'right' : 'left' };
}

// Walking off: after "done" on the way it came, otherwise back where it came from.
export function exit(answer, rootX, w, lengthPx) {
  const leftHalf = rootX < w / 2;
  const right = answer === 'done' ? leftHalf : !leftHalf;
  return right ? { facing: 'right', x: w + lengthPx + 60 } : { facing: 'left', x: -(lengthPx + 60) };
}

// The meeting's line as one sentence, so that each language orders it.
export function meetingText(title, eventStartSeconds, nowMs) {
  const minutes = Math.round((eventStartSeconds * 1000 - nowMs) / 60000);
  if (minutes <= 0) return t('{title} is starting now', { title });
  return tn('{title} starts in {n} minute', '{title} starts in {n} minutes', minutes, { title });
}

export function timePhrase(eventStartSeconds, nowMs) {
  const minutes = Math.round((eventStartSeconds * 1000 - nowMs) / 60000);
  if (minutes <= 0) return 'is starting now';
  if (minutes === 1) return 'starts in 1 minute';
  return `starts in ${minutes} minutes`;
}

// The core sends a meeting's link only when it is https; the page checks again.
export function hasJoinLink(payload) {
  return payload.kind === 'meeting' && typeof payload.joinUrl === 'string' && /^https:\/\//i.test(payload.joinUrl);
}

// Greeting, text and button labels of the bubble for a fire payload.
export function wording(payload, nowMs) {
  const name = typeof payload.userName === 'string' ? payload.userName.trim() : '';
  const title = typeof payload.title === 'string' ? payload.title : String(payload.title ?? '');
  if (payload.kind === 'meeting' && Number.isFinite(payload.eventStart)) {
    return {
      hi: name ? t('Heads up {name},', { name }) : t('Heads up,'),
      text: meetingText(title, payload.eventStart, nowMs),
      primary: t('Got it'),
      secondary: t('Remind me again'),
      ...(hasJoinLink(payload) ? { join: t('Join') } : {}),
    };
  }
  if (payload.kind === 'water') {
    return {
      hi: name ? t('Hey {name},', { name }) : t('Hey there,'), text: t('did you drink water?'),
      primary: t('Yes, done'), secondary: t('Remind me later'),
    };
  }
  return {
    hi: name ? t('Hey {name}, reminder:', { name }) : t('Reminder:'), text: title,
    primary: t('Done'), secondary: t('Remind me later'),
  };
}

export function requestedPack(payload) {
  return typeof payload.character === 'string' && payload.character !== '' ? payload.character : DEFAULT_PACK;
}

// The note line above the greeting, or null for none.
export function note(payload, loaded) {
  const parts = [];
  if (payload.test === true) parts.push(t('Test reminder'));
  if (loaded && loaded.usedFallback) parts.push(t('"{pack}" has no model yet, so the demo fox is standing in', { pack: requestedPack(payload) }));
  if (!loaded) parts.push(t('No character model found'));
  return parts.length ? parts.join(' · ') : null;
}

// Bubble's left and top edges and the tail's x inside it, whole pixels.
export function bubblePlacement(anchor, w, h, pageWidth) {
  const left = clamp(anchor.x - w / 2, 8, Math.max(8, pageWidth - w - 8));
  const top = Math.max(8, anchor.top - h - 10);
  const tail = clamp(anchor.x - left, 22, w - 22);
  return { left: Math.round(left), top: Math.round(top), tail: Math.round(tail) };
}

// Anchor of the bubble: over the character, or bottom middle without one.
export function bubbleAnchor(rect, pageWidth, pageHeight) {
  if (!rect) return { x: pageWidth / 2, top: pageHeight - 20 };
  return { x: (rect.left + rect.right) / 2, top: rect.top };
}

export function inside(point, rect, margin) {
  return !!rect && point.x >= rect.left - margin && point.x <= rect.right + margin &&
    point.y >= rect.top - margin && point.y <= rect.bottom + margin;
}

// The rectangles that take clicks, whole page pixels { x, y, width, height }:
// the bubble and the character, with the margins the pointer poll allows them.
export function inputRects(characterRect, bubbleRect) {
  const out = [];
  for (const [r, m] of [[bubbleRect, 6], [characterRect, 4]]) {
    if (!r || !(r.right > r.left) || !(r.bottom > r.top)) continue;
    const x = Math.floor(r.left - m);
    const y = Math.floor(r.top - m);
    out.push({ x, y, width: Math.ceil(r.right + m) - x, height: Math.ceil(r.bottom + m) - y });
  }
  return out;
}

// One rectangle { x, y, width, height } holding everything drawn around the
// given { left, top, right, bottom } rectangles, inside the page; null when
// nothing is drawn.
export function shownRect(rects, pageWidth, pageHeight) {
  const live = rects.filter((r) => r && r.right > r.left && r.bottom > r.top);
  if (!live.length) return null;
  const snapDown = (v) => Math.floor(v / SHOWN_GRID) * SHOWN_GRID;
  const snapUp = (v) => Math.ceil(v / SHOWN_GRID) * SHOWN_GRID;
  const left = clamp(snapDown(Math.min(...live.map((r) => r.left)) - SHOWN_MARGIN), 0, pageWidth);
  const right = clamp(snapUp(Math.max(...live.map((r) => r.right)) + SHOWN_MARGIN), 0, pageWidth);
  const top = clamp(snapDown(Math.min(...live.map((r) => r.top)) - SHOWN_MARGIN - HEARTS_RISE), 0, pageHeight);
  const bottom = clamp(snapUp(Math.max(...live.map((r) => r.bottom)) + SHOWN_MARGIN), 0, pageHeight);
  if (right <= left || bottom <= top) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

// Hearts: place, drift, delay, lifetime and colour of heart i of count.
export function hearts(x, y, count = 5) {
  return Array.from({ length: count }, (_, i) => {
    const k = i - (count - 1) / 2;
    return {
      left: x - 11 + 14 * k,
      top: y - 10,
      drift: 10 * k,
      delayMs: 70 * i,
      removeAfterMs: 1600 + 70 * i,
      fill: i % 2 === 1 ? '#14b8a6' : '#5eead4',
    };
  });
}

// The roles tried, in order, when a role itself gives no clip.
export const ROLE_FALLBACKS = {
  walk: [],
  idle: [],
  sit: ['idle'],
  happy: ['pet', 'idle'],
  sad: ['idle'],
  sleep: ['sit', 'idle'],
  pet: ['happy', 'idle'],
};

// The manifest's own entry for a role, when the model has its clip.
export function lookupRole(animations, hasClip, role) {
  const entry = animations && typeof animations === 'object' ? animations[role] : undefined;
  let found = null;
  if (typeof entry === 'string') found = { clip: entry, loop: true, speed: 1 };
  else if (entry && typeof entry === 'object' && typeof entry.clip === 'string') {
    found = { clip: entry.clip, loop: entry.loop !== false, speed: Number.isFinite(entry.speed) ? entry.speed : 1 };
  }
  return found && hasClip(found.clip) ? found : null;
}

// The clip a role plays, with fallbacks; clipNames is in load order.
export function resolveRole(animations, clipNames, role) {
  const has = (name) => clipNames.includes(name);
  const own = lookupRole(animations, has, role);
  if (own) return own;
  for (const next of ROLE_FALLBACKS[role] ?? []) {
    const found = lookupRole(animations, has, next);
    if (found) return found;
  }
  if (role === 'walk' || clipNames.length === 0) return null;
  const walk = lookupRole(animations, has, 'walk');
  const other = clipNames.find((n) => !walk || n !== walk.clip);
  return { clip: other ?? clipNames[0], loop: true, speed: 1 };
}

export function facingYaw(direction, turnToViewer) {
  const turn = Number.isFinite(turnToViewer) ? turnToViewer : 0.35;
  if (direction === 'right') return Math.PI / 2 - turn;
  if (direction === 'left') return -Math.PI / 2 + turn;
  return 0;
}

// One frame of turning at most 5 rad/s toward the wanted yaw.
export function stepYaw(yaw, target, dt) {
  const step = 5 * dt;
  const diff = target - yaw;
  return Math.abs(diff) <= step ? target : yaw + Math.sign(diff) * step;
}

export function shadowWidth(baseLength, baseDepth, yaw) {
  return 1.1 * Math.max(baseDepth, Math.abs(baseLength * Math.sin(yaw)) + Math.abs(baseDepth * Math.cos(yaw)));
}

export function alignmentYaw(forward) {
  switch (forward) {
    case '-z': return Math.PI;
    case '+x': return -Math.PI / 2;
    case '-x': return Math.PI / 2;
    default: return 0;
  }
}

// Ids to preload from the settings: the default character and the chosen ones.
export function preloadIds(settings) {
  const s = settings && typeof settings === 'object' ? settings : {};
  const ids = [typeof s.character === 'string' && s.character !== '' ? s.character : DEFAULT_PACK];
  if (Array.isArray(s.characters)) for (const id of s.characters) if (typeof id === 'string' && id !== '') ids.push(id);
  return [...new Set(ids)];
}

// WebGL renderers that rasterise on the CPU (Chromium's SwiftShader, Mesa's
// llvmpipe and softpipe, Windows' basic render driver).
export function isSoftwareRenderer(name) {
  return /swiftshader|llvmpipe|softpipe|software|basic render/i.test(String(name ?? ''));
}
