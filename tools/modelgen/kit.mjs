// Geometry, skeleton and clip helpers for the character generator.
//
// Every bone rests with an identity rotation, so a bone's local axes are the
// model's axes: +y up, +z the way the character faces, +x its left. That keeps
// posing readable (a negative x turn swings a hanging limb forward) and makes
// the inverse bind matrices plain translations.
//
// Nothing here reads the clock or a random source: the same call gives the
// same bytes.

export const TAU = Math.PI * 2;
export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const lerp = (a, b, t) => a + (b - a) * t;
export const smoothstep = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
};
// 0 -> 1 -> 0 over [0, 1] with flat ends, for clips that start and end at rest.
export const envelope = (t, rise = 0.2, fall = 0.25) =>
  smoothstep(0, rise, t) * (1 - smoothstep(1 - fall, 1, t));

// ---------- small vector and matrix helpers ----------
const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const len = (a) => Math.hypot(a[0], a[1], a[2]);
const norm = (a) => {
  const l = len(a) || 1;
  return [a[0] / l, a[1] / l, a[2] / l];
};
export const v3 = { add, sub, scale, dot, cross, len, norm };

// Rotation matrix (3x3, row-major) from Euler angles applied x, then y, then z.
export function rotMatrix([rx = 0, ry = 0, rz = 0]) {
  const cx = Math.cos(rx), sx = Math.sin(rx);
  const cy = Math.cos(ry), sy = Math.sin(ry);
  const cz = Math.cos(rz), sz = Math.sin(rz);
  const X = [[1, 0, 0], [0, cx, -sx], [0, sx, cx]];
  const Y = [[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]];
  const Z = [[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]];
  return mul3(Z, mul3(Y, X));
}
function mul3(a, b) {
  const r = [[0, 0, 0], [0, 0, 0], [0, 0, 0]];
  for (let i = 0; i < 3; i++) for (let j = 0; j < 3; j++) for (let k = 0; k < 3; k++) r[i][j] += a[i][k] * b[k][j];
  return r;
}
const apply3 = (m, p) => [
  m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2],
  m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2],
  m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2],
];

export function quatFromEuler([rx = 0, ry = 0, rz = 0]) {
  // q = qz * qy * qx, matching rotMatrix.
  const qx = [Math.sin(rx / 2), 0, 0, Math.cos(rx / 2)];
  const qy = [0, Math.sin(ry / 2), 0, Math.cos(ry / 2)];
  const qz = [0, 0, Math.sin(rz / 2), Math.cos(rz / 2)];
  return quatMul(qz, quatMul(qy, qx));
}
function quatMul(a, b) {
  const [ax, ay, az, aw] = a, [bx, by, bz, bw] = b;
  return [
    aw * bx + ax * bw + ay * bz - az * by,
    aw * by - ax * bz + ay * bw + az * bx,
    aw * bz + ax * by - ay * bx + az * bw,
    aw * bw - ax * bx - ay * by - az * bz,
  ];
}

// ---------- meshes ----------
// A part is an indexed triangle list in model space with one material name
// and a weight rule: either a bone name (rigid) or a function of the rest
// position that gives [[bone, weight], ...].
export class Builder {
  constructor() {
    this.parts = [];
  }
  add(part) {
    this.parts.push(part);
    return part;
  }
}

function makePart(positions, uvs, indices, opts) {
  const { material, bone, weights, transform } = opts;
  let pos = positions;
  if (transform) pos = pos.map((p) => transformPoint(transform, p));
  return { positions: pos, uvs, indices, material, weightRule: weights ?? bone, flipWinding: transform?.flip ?? false };
}

export function transformPoint(t, p) {
  let q = p;
  if (t.scale) q = [q[0] * t.scale[0], q[1] * t.scale[1], q[2] * t.scale[2]];
  if (t.rotate) q = apply3(rotMatrix(t.rotate), q);
  if (t.at) q = add(q, t.at);
  return q;
}

// Surface of revolution around +y: profile is [[radius, y], ...] from bottom to
// top; a radius of 0 closes the surface at that end. rz squashes depth.
export function lathe(profile, opts = {}) {
  const seg = opts.segments ?? 16;
  const rz = opts.depth ?? 1;
  const positions = [], uvs = [], indices = [];
  const n = profile.length;
  for (let i = 0; i < n; i++) {
    const [r, y] = profile[i];
    for (let s = 0; s <= seg; s++) {
      const a = (s / seg) * TAU;
      positions.push([Math.sin(a) * r, y, Math.cos(a) * r * rz]);
      uvs.push([s / seg, i / (n - 1)]);
    }
  }
  const row = seg + 1;
  for (let i = 0; i < n - 1; i++) {
    for (let s = 0; s < seg; s++) {
      const a = i * row + s, b = a + 1, c = a + row, d = c + 1;
      // Skip triangles that collapse on a closed pole.
      if (profile[i][0] > 0) indices.push(a, b, d);
      if (profile[i + 1][0] > 0) indices.push(a, d, c);
      if (profile[i][0] === 0 && profile[i + 1][0] > 0) continue;
    }
  }
  return makePart(positions, uvs, indices, opts);
}

// Ellipsoid (or a superellipsoid when `power` < 1: boxier, still smooth).
export function blob(center, radii, opts = {}) {
  const seg = opts.segments ?? 16;
  const rings = opts.rings ?? Math.max(6, Math.round(seg * 0.6));
  const pw = opts.power ?? 1;
  const f = (c) => Math.sign(c) * Math.pow(Math.abs(c), pw);
  const positions = [], uvs = [], indices = [];
  for (let i = 0; i <= rings; i++) {
    const v = i / rings;
    const phi = -Math.PI / 2 + v * Math.PI;
    for (let s = 0; s <= seg; s++) {
      const theta = (s / seg) * TAU;
      const cp = f(Math.cos(phi)), sp = f(Math.sin(phi));
      const x = cp * f(Math.sin(theta)), z = cp * f(Math.cos(theta));
      positions.push([x * radii[0], sp * radii[1], z * radii[2]]);
      uvs.push([s / seg, v]);
    }
  }
  const row = seg + 1;
  for (let i = 0; i < rings; i++) {
    for (let s = 0; s < seg; s++) {
      const a = i * row + s, b = a + 1, c = a + row, d = c + 1;
      if (i > 0) indices.push(a, b, d);
      if (i < rings - 1) indices.push(a, d, c);
    }
  }
  const t = { ...(opts.transform ?? {}), at: add(center, opts.transform?.at ?? [0, 0, 0]) };
  return makePart(positions, uvs, indices, { ...opts, transform: t });
}

// A rounded box: superellipsoid with flat-ish faces.
export const roundedBox = (center, half, opts = {}) =>
  blob(center, half, { power: opts.power ?? 0.35, segments: opts.segments ?? 20, rings: opts.rings ?? 14, ...opts });

// A tube through points with a radius per point ([rx, rz] or a number),
// closed with rounded caps. Rings are perpendicular to the path.
export function tube(points, radii, opts = {}) {
  if (opts.smooth) ({ points, radii } = smoothPath(points, radii, opts.smooth));
  const seg = opts.segments ?? 12;
  const capRings = opts.capRings ?? 3;
  const rr = radii.map((r) => (Array.isArray(r) ? r : [r, r]));
  const n = points.length;
  const tangents = points.map((p, i) => norm(sub(points[Math.min(n - 1, i + 1)], points[Math.max(0, i - 1)])));
  // A stable side vector: prefer +x, fall back to +z for paths along x.
  const frame = (t) => {
    let ref = Math.abs(t[0]) < 0.9 ? [1, 0, 0] : [0, 0, 1];
    const b = norm(cross(t, ref));
    const nrm = norm(cross(b, t));
    return [nrm, b];
  };
  const ringsDef = [];
  const startCap = [], endCap = [];
  for (let k = capRings; k >= 1; k--) {
    const a = (k / (capRings + 1)) * (Math.PI / 2);
    startCap.push({ i: 0, off: -Math.sin(a), s: Math.cos(a) });
    endCap.unshift({ i: n - 1, off: Math.sin(a), s: Math.cos(a) });
  }
  for (const c of startCap) ringsDef.push(c);
  for (let i = 0; i < n; i++) ringsDef.push({ i, off: 0, s: 1 });
  for (const c of endCap) ringsDef.push(c);
  const positions = [], uvs = [], indices = [];
  const capLen = (i) => Math.min(rr[i][0], rr[i][1]) * (opts.capScale ?? 1);
  // Pole at the start.
  positions.push(add(points[0], scale(tangents[0], -capLen(0))));
  uvs.push([0.5, 0]);
  ringsDef.forEach((rd, ri) => {
    const [u, b] = frame(tangents[rd.i]);
    const c = add(points[rd.i], scale(tangents[rd.i], rd.off * capLen(rd.i)));
    for (let s = 0; s <= seg; s++) {
      const a = (s / seg) * TAU;
      const p = add(c, add(scale(b, Math.sin(a) * rr[rd.i][0] * rd.s), scale(u, Math.cos(a) * rr[rd.i][1] * rd.s)));
      positions.push(p);
      uvs.push([s / seg, (ri + 1) / (ringsDef.length + 1)]);
    }
  });
  positions.push(add(points[n - 1], scale(tangents[n - 1], capLen(n - 1))));
  uvs.push([0.5, 1]);
  const row = seg + 1;
  const last = positions.length - 1;
  for (let s = 0; s < seg; s++) indices.push(0, 1 + s + 1, 1 + s);
  for (let r = 0; r < ringsDef.length - 1; r++) {
    for (let s = 0; s < seg; s++) {
      const a = 1 + r * row + s, b = a + 1, c = a + row, d = c + 1;
      indices.push(a, b, d, a, d, c);
    }
  }
  const lastRing = 1 + (ringsDef.length - 1) * row;
  for (let s = 0; s < seg; s++) indices.push(lastRing + s, lastRing + s + 1, last);
  return makePart(positions, uvs, indices, opts);
}

// Catmull-Rom through the points, `steps` pieces per span, radii eased along.
function smoothPath(points, radii, steps) {
  const n = points.length;
  const at = (i) => points[clamp(i, 0, n - 1)];
  const outP = [], outR = [];
  const rAt = (i) => (Array.isArray(radii[i]) ? radii[i] : [radii[i], radii[i]]);
  for (let i = 0; i < n - 1; i++) {
    const [p0, p1, p2, p3] = [at(i - 1), at(i), at(i + 1), at(i + 2)];
    for (let k = 0; k < steps; k++) {
      const t = k / steps, t2 = t * t, t3 = t2 * t;
      outP.push([0, 1, 2].map((c) => 0.5 * (2 * p1[c] + (-p0[c] + p2[c]) * t + (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * t2 + (-p0[c] + 3 * p1[c] - 3 * p2[c] + p3[c]) * t3)));
      const r1 = rAt(i), r2 = rAt(i + 1);
      outR.push([lerp(r1[0], r2[0], t), lerp(r1[1], r2[1], t)]);
    }
  }
  outP.push(points[n - 1]);
  outR.push(rAt(n - 1));
  return { points: outP, radii: outR };
}

// ---------- weights ----------
// Weights along a chain of joints: points[0..k] are joint positions, bones[i]
// covers points[i]..points[i+1]; near each inner joint the weight blends
// smoothly over +-width. An optional parent takes the start of the chain.
export function chainWeights(points, bones, width, parent = null, parentWidth = width) {
  const segs = [];
  let total = 0;
  for (let i = 0; i < points.length - 1; i++) {
    const l = len(sub(points[i + 1], points[i]));
    segs.push({ a: points[i], b: points[i + 1], s0: total, l });
    total += l;
  }
  return (p) => {
    // Arc length of the closest point on the polyline.
    let best = Infinity, s = 0;
    for (const seg of segs) {
      const ab = sub(seg.b, seg.a);
      const t = clamp(dot(sub(p, seg.a), ab) / (seg.l * seg.l || 1), 0, 1);
      const d = len(sub(p, add(seg.a, scale(ab, t))));
      if (d < best - 1e-9) {
        best = d;
        s = seg.s0 + t * seg.l;
      }
    }
    // Unnormalised projection before the chain start counts as the start.
    const ws = new Map();
    let remaining = 1;
    const out = [];
    if (parent) {
      const f = smoothstep(-parentWidth, parentWidth, s);
      out.push([parent, 1 - f]);
      remaining = f;
    }
    for (let i = 0; i < bones.length; i++) {
      const end = i + 1 < bones.length ? segs[i].s0 + segs[i].l : Infinity;
      const f = end === Infinity ? 0 : smoothstep(end - width, end + width, s);
      out.push([bones[i], remaining * (1 - f)]);
      remaining *= f;
    }
    for (const [b, w] of out) ws.set(b, (ws.get(b) ?? 0) + w);
    return [...ws.entries()];
  };
}

// Blend between two bones by a coordinate: below lo all `a`, above hi all `b`.
export function axisBlend(a, b, axis, lo, hi) {
  return (p) => {
    const f = smoothstep(lo, hi, p[axis]);
    return [[a, 1 - f], [b, f]];
  };
}

// ---------- skeleton and clips ----------
export class Rig {
  constructor(armatureName) {
    this.armatureName = armatureName;
    this.bones = [];
    this.byName = new Map();
  }
  bone(name, parent, head) {
    if (this.byName.has(name)) throw new Error(`duplicate bone ${name}`);
    const b = { name, parent, head, index: this.bones.length };
    this.bones.push(b);
    this.byName.set(name, b);
    return name;
  }
  get(name) {
    const b = this.byName.get(name);
    if (!b) throw new Error(`no bone ${name}`);
    return b;
  }
}

// A clip is sampled from a pose function: pose(t) gives
// { bone: { r: [x, y, z] euler, t: [dx, dy, dz] offset, s: [sx, sy, sz] } }.
export function clip(name, duration, pose, opts = {}) {
  return { name, duration, pose, fps: opts.fps ?? 30 };
}

// Two-bone leg in the y-z plane: angles that put the end of a chain of
// lengths l1, l2 at (dz, dy) from its root. bend +1 keeps the middle joint
// forward (a knee), -1 backward (a hock).
export function legIK(dz, dy, l1, l2, bend = 1) {
  let d = Math.hypot(dz, dy);
  // Out of reach (or just at it): a straight leg pointing at the target, so
  // that a clip asking for full length gets exactly the rest pose.
  if (d >= (l1 + l2) * 0.9995) return { upper: Math.atan2(-dz, -dy), lower: 0 };
  d = Math.max(d, Math.abs(l1 - l2) + 1e-4);
  const target = Math.atan2(-dz, -dy);
  const alpha = Math.acos(clamp((l1 * l1 + d * d - l2 * l2) / (2 * l1 * d), -1, 1));
  const inner = Math.acos(clamp((l1 * l1 + l2 * l2 - d * d) / (2 * l1 * l2), -1, 1));
  const knee = Math.PI - inner;
  return bend > 0 ? { upper: target - alpha, lower: knee } : { upper: target + alpha, lower: -knee };
}

// Where a planted foot is along a step cycle: phase in [0, 1), stance over the
// first `duty` of it sliding back from +reach to -reach at constant speed (the
// ground moves under the body at the walking speed), then a lifted swing.
export function footPath(phase, reach, lift, duty = 0.5) {
  const p = ((phase % 1) + 1) % 1;
  if (p < duty) {
    const s = p / duty;
    return { z: reach - 2 * reach * s, y: 0, stance: true };
  }
  const s = (p - duty) / (1 - duty);
  const e = s * s * (3 - 2 * s);
  return { z: -reach + 2 * reach * e, y: lift * Math.sin(Math.PI * s), stance: false, swing: s };
}
