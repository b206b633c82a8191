// Two-legged rig, body parts and clips shared by the robot, the worker, the
// business man and the cartoon cat.
import {
  Rig, tube, blob, chainWeights, legIK, footPath, envelope, smoothstep, clamp, TAU, lerp,
} from './kit.mjs';

// The stage turns a walking character 0.35 rad toward the viewer, so only
// cos(0.35) of a stride shows along the screen. Strides are lengthened by the
// inverse so planted feet hold still against the screen's floor.
export const STRIDE_COMPENSATION = 1 / Math.cos(0.35);

// Proportions: ankle height, thigh and shin lengths, hip half-width, the spine
// heights, shoulder place and arm segment lengths, arm spread in radians.
export function humanoidRig(P, armature = 'CharacterArmature') {
  const rig = new Rig(armature);
  const hipY = P.ankle + P.thigh + P.shin;
  P.hipY = hipY;
  rig.bone('Hips', null, [0, hipY, 0]);
  rig.bone('Spine', 'Hips', [0, P.spineY, 0]);
  rig.bone('Chest', 'Spine', [0, P.chestY, 0]);
  rig.bone('Neck', 'Chest', [0, P.neckY, 0]);
  rig.bone('Head', 'Neck', [0, P.headY, 0]);
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    const dir = [sx * Math.sin(P.spread), -Math.cos(P.spread), 0];
    const sh = [sx * P.shoulderX, P.shoulderY, 0];
    const el = sh.map((c, i) => c + dir[i] * P.upperArm);
    const wr = el.map((c, i) => c + dir[i] * P.foreArm);
    const tip = wr.map((c, i) => c + dir[i] * P.hand);
    P[`arm${side}`] = { sh, el, wr, tip, dir };
    rig.bone(`UpperArm${side}`, 'Chest', sh);
    rig.bone(`LowerArm${side}`, `UpperArm${side}`, el);
    rig.bone(`Hand${side}`, `LowerArm${side}`, wr);
    const hip = [sx * P.hipX, hipY, 0];
    const knee = [sx * P.hipX, P.ankle + P.shin, 0];
    const ankle = [sx * P.hipX, P.ankle, 0];
    P[`leg${side}`] = { hip, knee, ankle };
    rig.bone(`UpperLeg${side}`, 'Hips', hip);
    rig.bone(`LowerLeg${side}`, `UpperLeg${side}`, knee);
    rig.bone(`Foot${side}`, `LowerLeg${side}`, ankle);
  }
  return rig;
}

// Smoothly skinned limb tubes. r: radii at the root, the middle joint, the end.
export function legTube(P, side, r, material, opts = {}) {
  const { hip, knee, ankle } = P[`leg${side}`];
  const top = [hip[0], hip[1] + (opts.rise ?? r[0] * 0.6), hip[2]];
  return tube([top, hip, knee, ankle], [r[0], r[0], r[1], r[2]], {
    material, segments: opts.segments ?? 14,
    weights: chainWeights([hip, knee, ankle], [`UpperLeg${side}`, `LowerLeg${side}`], opts.width ?? r[1] * 1.2, 'Hips', r[0] * 0.8),
  });
}

export function armTube(P, side, r, material, opts = {}) {
  const { sh, el, wr, dir } = P[`arm${side}`];
  const inward = opts.inset ?? r[0] * 0.5;
  const top = [sh[0] - Math.sign(sh[0]) * inward, sh[1] + r[0] * 0.2, sh[2]];
  const end = opts.toEnd ? P[`arm${side}`].tip : wr;
  return tube([top, sh, el, end], [r[0], r[0], r[1], r[2]], {
    material, segments: opts.segments ?? 12,
    weights: chainWeights([sh, el, wr], [`UpperArm${side}`, `LowerArm${side}`], opts.width ?? r[1] * 1.3, 'Chest', r[0] * 0.7),
  });
}

// Trunk weights: pelvis, then spine, then chest, blended at the joints.
export function trunkWeights(P, width) {
  return chainWeights([[0, 0, 0], [0, P.spineY, 0], [0, P.chestY, 0], [0, P.neckY, 0]], ['Hips', 'Spine', 'Chest'], width);
}

const add3 = (a, b) => [(a?.[0] ?? 0) + (b?.[0] ?? 0), (a?.[1] ?? 0) + (b?.[1] ?? 0), (a?.[2] ?? 0) + (b?.[2] ?? 0)];

// Sum poses: each is { bone: { r, t, s } }; rotations and offsets add, scales multiply.
export function mix(...poses) {
  const out = {};
  for (const p of poses) {
    if (!p) continue;
    for (const [bone, v] of Object.entries(p)) {
      const o = (out[bone] ??= {});
      if (v.r) o.r = add3(o.r, v.r);
      if (v.t) o.t = add3(o.t, v.t);
      if (v.s) o.s = o.s ? o.s.map((x, i) => x * v.s[i]) : v.s.slice();
    }
  }
  return out;
}

// Scale a pose toward rest by k (0 = rest, 1 = full).
export function weigh(pose, k) {
  const out = {};
  for (const [bone, v] of Object.entries(pose)) {
    out[bone] = {};
    if (v.r) out[bone].r = v.r.map((x) => x * k);
    if (v.t) out[bone].t = v.t.map((x) => x * k);
    if (v.s) out[bone].s = v.s.map((x) => 1 + (x - 1) * k);
  }
  return out;
}

// A blink every so often: the eye bones squash shut for a few frames.
export function blink(t, at, eyes = ['EyeL', 'EyeR']) {
  const d = Math.abs(t - at);
  const s = d < 0.09 ? lerp(0.08, 1, d / 0.09) : 1;
  const out = {};
  for (const e of eyes) out[e] = { s: [1, s, 1] };
  return out;
}

// Walk cycle: feet planted during stance (sliding back at the walking speed),
// hips riding on the stance leg, arms swinging against the legs, a little
// twist and sway. speed is in model units per second.
export function walkPose(P, speed, opts = {}) {
  const legLen = P.thigh + P.shin;
  const reach = (opts.reach ?? 0.36) * legLen;
  const duty = opts.duty ?? 0.5;
  const v = speed * STRIDE_COMPENSATION;
  const period = (2 * reach) / (v * duty);
  const lift = (opts.lift ?? 0.22) * legLen;
  const armSwing = opts.armSwing ?? 0.9;
  const swingL = opts.swingL ?? 1, swingR = opts.swingR ?? 1;
  const crouch = opts.crouch ?? 0.985;
  const pose = (t) => {
    const ph = t / period;
    const feet = { L: footPath(ph, reach, lift, duty), R: footPath(ph + 0.5, reach, lift, duty) };
    // Hips height: the stance leg nearly straight (an inverted pendulum), so
    // the body rises over the planted foot and dips between steps.
    let hipH = legLen * crouch;
    for (const f of Object.values(feet)) {
      if (f.stance) hipH = Math.min(hipH, Math.sqrt(Math.max(0, (legLen * crouch) ** 2 - f.z * f.z)));
    }
    const p = { Hips: { t: [0, hipH - legLen, 0], r: [0, 0, 0.03 * Math.sin(TAU * ph)] } };
    const upper = {};
    for (const side of ['L', 'R']) {
      const f = feet[side];
      const ik = legIK(f.z, f.y - hipH, P.thigh, P.shin, 1);
      upper[side] = ik.upper;
      const toe = f.stance ? 0 : 0.35 * Math.sin(Math.PI * f.swing);
      p[`UpperLeg${side}`] = { r: [ik.upper, 0, 0] };
      p[`LowerLeg${side}`] = { r: [ik.lower, 0, 0] };
      p[`Foot${side}`] = { r: [-(ik.upper + ik.lower) - toe * 0.5, 0, 0] };
    }
    // The left foot is furthest forward at phase 0, so the left arm is
    // furthest back then: arms swing against the legs on the same side.
    const swing = Math.cos(TAU * ph);
    p.UpperArmL = { r: [swingL * armSwing * 0.5 * swing, 0, 0] };
    p.UpperArmR = { r: [swingR * armSwing * -0.5 * swing, 0, 0] };
    p.LowerArmL = { r: [-0.25 - 0.25 * Math.max(0, -swing), 0, 0] };
    p.LowerArmR = { r: [-0.25 - 0.25 * Math.max(0, swing), 0, 0] };
    p.Spine = { r: [opts.lean ?? 0.06, 0.07 * swing, 0] };
    p.Chest = { r: [0, 0.06 * swing, -0.03 * Math.sin(TAU * ph)] };
    p.Head = { r: [-0.04, -0.1 * swing, 0.02 * Math.sin(TAU * ph)] };
    return opts.extra ? mix(p, opts.extra(t, ph)) : p;
  };
  return { period, pose };
}

// Idle: slow breathing in the chest, a weight shift, a glance and two blinks.
export function idlePose(P, opts = {}) {
  const d = opts.duration ?? 4;
  return (t) => {
    const b = Math.sin((TAU * t) / (d / 2));
    const s = Math.sin((TAU * t) / d);
    const look = opts.look ?? 0.18;
    return mix({
      Hips: { t: [0, -0.004 * (1 + b) * P.hipY, 0], r: [0, 0, 0.015 * s] },
      Spine: { r: [0.015 * b, 0, -0.01 * s] },
      Chest: { r: [0.025 * b, 0, 0] },
      Head: { r: [-0.03 * b, look * Math.sin((TAU * t) / d) * smoothstep(0, 0.1, t / d) * (1 - smoothstep(0.9, 1, t / d)), 0.03 * s] },
      UpperArmL: { r: [0.03 * b, 0, 0.04 + 0.02 * b], t: [0, 0.006 * (1 + b) * P.hipY, 0] },
      UpperArmR: { r: [0.03 * b, 0, -0.04 - 0.02 * b], t: [0, 0.006 * (1 + b) * P.hipY, 0] },
      LowerArmL: { r: [-0.12, 0, 0] },
      LowerArmR: { r: [-0.12, 0, 0] },
    }, blink(t, d * 0.3), blink(t, d * 0.82), opts.extra?.(t));
  };
}

// Raise one arm (the right unless side is 'L') and wave the forearm. Starts and ends at rest.
export function wavePose(P, d, opts = {}) {
  const L = opts.side === 'L';
  const m = L ? -1 : 1;
  const arm = L ? 'L' : 'R', other = L ? 'R' : 'L';
  return (t) => {
    const e = envelope(t / d, 0.18, 0.22);
    const w = Math.sin((TAU * 3.5 * t) / d) * smoothstep(0.12, 0.25, t / d);
    return weigh(mix({
      [`UpperArm${arm}`]: { r: [-0.2, 0, m * -2.5] },
      [`LowerArm${arm}`]: { r: [0, 0, m * (-0.5 + 0.45 * w)] },
      [`Hand${arm}`]: { r: [0, 0, m * 0.2 * w] },
      Chest: { r: [0, m * 0.12, m * 0.06] },
      Head: { r: [0.06, m * 0.1, m * 0.12] },
      Hips: { t: [0, -0.01 * P.hipY, 0] },
      [`UpperArm${other}`]: { r: [0, 0, m * 0.15] },
    }, opts.extra?.(t)), e);
  };
}

// Bounce with both fists up: joy. Ends at rest.
export function cheerPose(P, d) {
  return (t) => {
    const e = envelope(t / d, 0.15, 0.2);
    const hop = Math.max(0, Math.sin((TAU * 2 * t) / d));
    return mix(weigh({
      UpperArmL: { r: [-0.4, 0, 2.4] }, UpperArmR: { r: [-0.4, 0, -2.4] },
      LowerArmL: { r: [0, 0, 0.9] }, LowerArmR: { r: [0, 0, -0.9] },
      Head: { r: [-0.2, 0, 0] }, Spine: { r: [-0.08, 0, 0] },
    }, e), { Hips: { t: [0, e * hop * 0.09 * P.hipY, 0] } });
  };
}

// Thumbs up: the right arm bends up in front of the chest, a nod, a bounce.
export function thumbsUpPose(P, d) {
  return (t) => {
    const e = envelope(t / d, 0.2, 0.22);
    const nod = Math.sin((TAU * 2 * t) / d) * smoothstep(0.2, 0.3, t / d);
    return weigh({
      UpperArmR: { r: [-1.1, 0.3, -0.35] },
      LowerArmR: { r: [-1.5, 0, 0] },
      HandR: { r: [0, 0, 0.4] },
      UpperArmL: { r: [0, 0, 0.1] },
      Chest: { r: [-0.05, 0.15, 0] },
      Head: { r: [0.12 * nod, 0.1, 0.1] },
      Hips: { t: [0, 0.025 * Math.abs(nod) * P.hipY, 0] },
    }, e);
  };
}

// Shake the head, shoulders low, arms out a little: no, or a sad slump.
export function noPose(P, d, opts = {}) {
  return (t) => {
    const e = envelope(t / d, 0.2, 0.25);
    const shake = Math.sin((TAU * 3 * t) / d) * smoothstep(0.15, 0.3, t / d) * (1 - smoothstep(0.7, 0.85, t / d));
    return weigh(mix({
      Head: { r: [0.3, 0.45 * shake, 0] },
      Neck: { r: [0.12, 0, 0] },
      Chest: { r: [0.18, 0.05 * shake, 0] },
      Spine: { r: [0.08, 0, 0] },
      UpperArmL: { r: [-0.25, 0, -0.05] }, UpperArmR: { r: [-0.25, 0, 0.05] },
      LowerArmL: { r: [-0.5, 0, 0] }, LowerArmR: { r: [-0.5, 0, 0] },
      Hips: { t: [0, -0.02 * P.hipY, 0] },
    }, opts.extra?.(t)), e);
  };
}

// Nod yes.
export function yesPose(P, d, opts = {}) {
  return (t) => {
    const e = envelope(t / d, 0.15, 0.2);
    const nod = Math.sin((TAU * 3 * t) / d);
    return weigh(mix({
      Head: { r: [0.1 + 0.25 * nod, 0, 0] },
      Neck: { r: [0.08 * nod, 0, 0] },
      Chest: { r: [0.04 * nod, 0, 0] },
      UpperArmL: { r: [0, 0, 0.1] }, UpperArmR: { r: [0, 0, -0.1] },
    }, opts.extra?.(t)), e);
  };
}

// Hit: a jolt backwards, then the head drops and the shoulders sag before
// recovering to rest.
export function hitPose(P, d) {
  return (t) => {
    const u = t / d;
    const jolt = smoothstep(0, 0.08, u) * (1 - smoothstep(0.15, 0.35, u));
    const sag = smoothstep(0.2, 0.4, u) * (1 - smoothstep(0.78, 1, u));
    return mix(weigh({
      Spine: { r: [-0.25, 0, 0.05] }, Chest: { r: [-0.2, 0, 0] }, Head: { r: [-0.35, 0, 0.1] },
      UpperArmL: { r: [-0.4, 0, 0.5] }, UpperArmR: { r: [-0.4, 0, -0.5] },
      LowerArmL: { r: [-0.6, 0, 0] }, LowerArmR: { r: [-0.6, 0, 0] },
      Hips: { t: [0, 0, -0.03 * P.hipY] },
    }, jolt), weigh({
      Spine: { r: [0.12, 0, 0] }, Chest: { r: [0.22, 0, 0] }, Neck: { r: [0.15, 0, 0] }, Head: { r: [0.4, 0, -0.08] },
      UpperArmL: { r: [0.05, 0, -0.04] }, UpperArmR: { r: [0.05, 0, 0.04] },
      LowerArmL: { r: [-0.2, 0, 0] }, LowerArmR: { r: [-0.2, 0, 0] },
      Hips: { t: [0, -0.03 * P.hipY, 0] },
      UpperLegL: { r: [-0.12, 0, 0] }, UpperLegR: { r: [-0.12, 0, 0] },
      LowerLegL: { r: [0.24, 0, 0] }, LowerLegR: { r: [0.24, 0, 0] },
      FootL: { r: [-0.12, 0, 0] }, FootR: { r: [-0.12, 0, 0] },
    }, sag));
  };
}

// Reach forward with one hand to press something, look at it, step back.
export function interactPose(P, d, opts = {}) {
  const L = opts.side === 'L';
  const m = L ? -1 : 1;
  const arm = L ? 'L' : 'R';
  return (t) => {
    const e = envelope(t / d, 0.25, 0.25);
    const press = Math.max(0, Math.sin((TAU * 2 * t) / d)) * smoothstep(0.25, 0.35, t / d) * (1 - smoothstep(0.65, 0.75, t / d));
    return weigh({
      [`UpperArm${arm}`]: { r: [-1.25 - 0.15 * press, m * 0.2, m * 0.1] },
      [`LowerArm${arm}`]: { r: [-0.35 + 0.25 * press, 0, 0] },
      [`Hand${arm}`]: { r: [0.3, 0, 0] },
      Chest: { r: [0.1, m * 0.1, 0] }, Spine: { r: [0.06, 0, 0] },
      Head: { r: [0.22, m * 0.12, m * 0.05] },
      Hips: { t: [0, -0.01 * P.hipY, 0] },
    }, e);
  };
}

// Sit down on the floor and stay there (a play-once clip held on its last frame).
export function sitPose(P, d) {
  return (t) => {
    const k = smoothstep(0, 0.75, t / d);
    const settle = Math.sin(Math.PI * clamp((t / d - 0.65) / 0.35, 0, 1)) * 0.04;
    const drop = P.hipY - P.sitHeight;
    return {
      Hips: { t: [0, -drop * k, -0.05 * P.hipY * k] },
      UpperLegL: { r: [-1.45 * k, 0, 0.08 * k] }, UpperLegR: { r: [-1.45 * k, 0, -0.08 * k] },
      LowerLegL: { r: [0.25 * k, 0, 0] }, LowerLegR: { r: [0.25 * k, 0, 0] },
      FootL: { r: [0.9 * k, 0, 0] }, FootR: { r: [0.9 * k, 0, 0] },
      Spine: { r: [-0.05 * k, 0, 0] }, Chest: { r: [(0.1 + settle) * k, 0, 0] },
      Head: { r: [-0.05 * k, 0, 0.08 * k] },
      UpperArmL: { r: [-0.35 * k, 0, 0.1 * k] }, UpperArmR: { r: [-0.35 * k, 0, -0.1 * k] },
      LowerArmL: { r: [-0.6 * k, 0, 0] }, LowerArmR: { r: [-0.6 * k, 0, 0] },
    };
  };
}

// A hop straight up with a crouch before and after.
export function jumpPose(P, d) {
  return (t) => {
    const u = t / d;
    const crouch = Math.sin(Math.PI * clamp(u / 0.3, 0, 1)) + Math.sin(Math.PI * clamp((u - 0.7) / 0.3, 0, 1));
    const air = Math.sin(Math.PI * clamp((u - 0.25) / 0.5, 0, 1));
    const legLen = P.thigh + P.shin;
    const ik = legIK(0, -legLen * (1 - 0.12 * crouch), P.thigh, P.shin, 1);
    return {
      Hips: { t: [0, -legLen * 0.12 * crouch + air * 0.35 * legLen + (ik ? 0 : 0), 0] },
      UpperLegL: { r: [ik.upper - 0.2 * air, 0, 0] }, UpperLegR: { r: [ik.upper - 0.2 * air, 0, 0] },
      LowerLegL: { r: [ik.lower + 0.4 * air, 0, 0] }, LowerLegR: { r: [ik.lower + 0.4 * air, 0, 0] },
      FootL: { r: [-(ik.upper + ik.lower) - 0.2 * air, 0, 0] }, FootR: { r: [-(ik.upper + ik.lower) - 0.2 * air, 0, 0] },
      UpperArmL: { r: [-0.3 * air, 0, 1.8 * air + 0.2 * crouch] }, UpperArmR: { r: [-0.3 * air, 0, -1.8 * air - 0.2 * crouch] },
      Spine: { r: [0.1 * crouch, 0, 0] }, Head: { r: [-0.15 * air, 0, 0] },
    };
  };
}

// Side-to-side dance with arms pumping; loops.
export function dancePose(P, d, opts = {}) {
  return (t) => {
    const e = opts.once ? envelope(t / d, 0.1, 0.15) : 1;
    const b = Math.sin((TAU * 4 * t) / d);
    const s = Math.sin((TAU * 2 * t) / d);
    const legLen = P.thigh + P.shin;
    const dip = 0.06 * legLen * (1 - Math.abs(b));
    const ik = legIK(0, -(legLen - dip * e), P.thigh, P.shin, 1);
    return mix({
      Hips: { t: [0, -dip * e, 0], r: [0, 0, 0.1 * s * e] },
      UpperLegL: { r: [ik.upper, 0, -0.1 * s * e] }, UpperLegR: { r: [ik.upper, 0, -0.1 * s * e] },
      LowerLegL: { r: [ik.lower, 0, 0] }, LowerLegR: { r: [ik.lower, 0, 0] },
      FootL: { r: [-(ik.upper + ik.lower), 0, 0] }, FootR: { r: [-(ik.upper + ik.lower), 0, 0] },
    }, weigh({
      Chest: { r: [0, 0.25 * s, -0.12 * s] },
      Head: { r: [0.1 * b, 0, 0.25 * s] },
      UpperArmL: { r: [-0.4, 0, 1.3 + 0.6 * b] }, UpperArmR: { r: [-0.4, 0, -1.3 + 0.6 * b] },
      LowerArmL: { r: [0, 0, 1.0] }, LowerArmR: { r: [0, 0, -1.0] },
    }, e), opts.extra?.(t));
  };
}
