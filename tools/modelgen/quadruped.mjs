// Four-legged rig and clips shared by the dog and the fox. The body runs along
// z (the animal faces +z); legs hang from the hips (rear) and the chest (front).
import { Rig, tube, chainWeights, legIK, footPath, envelope, smoothstep, clamp, TAU, lerp } from './kit.mjs';
import { mix, weigh, blink, STRIDE_COMPENSATION } from './humanoid.mjs';

export const LEGS = [
  // name, side sign, front?
  ['FL', 1, true], ['FR', -1, true], ['BL', 1, false], ['BR', -1, false],
];

// Q: ankle, upper, lower (leg segment lengths), legX, frontZ, backZ, body y at
// the leg tops (legTop), neck and head places, tail points.
export function quadrupedRig(Q, armature) {
  const rig = new Rig(armature);
  const legTop = Q.ankle + Q.upper + Q.lower;
  Q.legTop = legTop;
  rig.bone('Hips', null, [0, Q.bodyY, Q.backZ]);
  rig.bone('Spine', 'Hips', [0, Q.bodyY + 0.01, (Q.backZ + Q.frontZ) / 2]);
  rig.bone('Chest', 'Spine', [0, Q.bodyY + 0.02, Q.frontZ]);
  rig.bone('Neck', 'Chest', Q.neck);
  rig.bone('Head', 'Neck', Q.head);
  Q.leg = {};
  for (const [name, sx, front] of LEGS) {
    const z = front ? Q.frontZ : Q.backZ;
    const top = [sx * Q.legX, legTop, z];
    const mid = [sx * Q.legX, Q.ankle + Q.lower, z];
    const end = [sx * Q.legX, Q.ankle, z];
    Q.leg[name] = { top, mid, end, front, sx };
    rig.bone(`${name}Upper`, front ? 'Chest' : 'Hips', top);
    rig.bone(`${name}Lower`, `${name}Upper`, mid);
    rig.bone(`${name}Paw`, `${name}Lower`, end);
  }
  rig.bone('Tail1', 'Hips', Q.tail[0]);
  rig.bone('Tail2', 'Tail1', Q.tail[1]);
  rig.bone('Tail3', 'Tail2', Q.tail[2]);
  return rig;
}

export function legPart(Q, name, r, material) {
  const { top, mid, end, front } = Q.leg[name];
  const rise = [top[0] * 0.8, top[1] + r[0] * 1.1, top[2]];
  return tube([rise, top, mid, end], [r[0], r[0], r[1], r[2]], {
    material, segments: 12,
    weights: chainWeights([top, mid, end], [`${name}Upper`, `${name}Lower`], r[1] * 1.2, front ? 'Chest' : 'Hips', r[0] * 0.8),
  });
}

export function bodyWeights(Q) {
  const y = Q.bodyY;
  return chainWeights([[0, y, Q.backZ - 0.4], [0, y, (Q.backZ + Q.frontZ) / 2], [0, y, Q.frontZ], [0, y, Q.frontZ + 0.4]], ['Hips', 'Spine', 'Chest'], 0.06);
}

// Walk or trot. offsets: phase of each leg in the cycle. bend: the middle
// joint of front legs forward (+1), of hind legs back (-1).
export function quadWalk(Q, speed, opts = {}) {
  const legLen = Q.upper + Q.lower;
  const reach = (opts.reach ?? 0.4) * legLen;
  const duty = opts.duty ?? 0.5;
  const v = speed * STRIDE_COMPENSATION;
  const period = (2 * reach) / (v * duty);
  const lift = (opts.lift ?? 0.25) * legLen;
  const offsets = opts.offsets ?? { BL: 0, FL: 0.25, BR: 0.5, FR: 0.75 };
  const crouch = opts.crouch ?? 0.97;
  const pose = (t) => {
    const ph = t / period;
    const bob = (opts.bob ?? 0.02) * legLen * (0.5 + 0.5 * Math.cos(TAU * 2 * ph));
    const pitch = (opts.pitch ?? 0.03) * Math.sin(TAU * 2 * ph);
    const bodyDrop = legLen * (1 - crouch) + bob;
    const p = {
      // No yaw on the trunk: it would slide the planted paws sideways.
      Hips: { t: [0, -bodyDrop, 0] },
      Spine: { r: [pitch * 0.5, 0, 0] },
      Chest: { r: [-pitch * 0.5, 0, 0] },
      Neck: { r: [0.04 * Math.sin(TAU * 2 * ph + 0.8), 0.04 * Math.sin(TAU * ph), 0] },
      Head: { r: [-0.04 * Math.sin(TAU * 2 * ph + 0.8), 0, 0] },
    };
    for (const [name, , front] of LEGS) {
      const f = footPath(ph + offsets[name], reach, lift, duty);
      const ik = legIK(f.z, f.y - legLen + bodyDrop, Q.upper, Q.lower, front ? 1 : -1);
      p[`${name}Upper`] = { r: [ik.upper, 0, 0] };
      p[`${name}Lower`] = { r: [ik.lower, 0, 0] };
      const curl = f.stance ? 0 : (front ? 0.6 : -0.3) * Math.sin(Math.PI * f.swing);
      p[`${name}Paw`] = { r: [-(ik.upper + ik.lower) + curl, 0, 0] };
    }
    return opts.extra ? mix(p, opts.extra(t, ph)) : p;
  };
  return { period, pose };
}

// Legs bent to lower the body by `drop`, paws kept where they stand.
export function crouchLegs(Q, drop, lean = 0) {
  const legLen = Q.upper + Q.lower;
  const p = {};
  for (const [name, , front] of LEGS) {
    const d = drop + (front ? -lean : lean);
    const ik = legIK(0, -(legLen - d), Q.upper, Q.lower, front ? 1 : -1);
    p[`${name}Upper`] = { r: [ik.upper, 0, 0] };
    p[`${name}Lower`] = { r: [ik.lower, 0, 0] };
    p[`${name}Paw`] = { r: [-(ik.upper + ik.lower), 0, 0] };
  }
  return p;
}

export function quadIdle(Q, d, opts = {}) {
  return (t) => {
    const b = Math.sin((TAU * t) / (d / 2));
    const s = Math.sin((TAU * t) / d);
    return mix(
      crouchLegs(Q, 0.004 * (1 + b)),
      {
        Hips: { t: [0, -0.004 * (1 + b), 0] },
        Chest: { r: [0.015 * b, 0, 0] },
        Neck: { r: [-0.03 * b, 0.12 * s, 0] },
        Head: { r: [0.04 * b, 0.15 * s, (opts.tilt ?? 0.12) * Math.sin((TAU * 2 * t) / d) * smoothstep(0.3, 0.45, t / d) * (1 - smoothstep(0.6, 0.75, t / d))] },
      },
      blink(t, d * 0.27), blink(t, d * 0.85),
      opts.extra?.(t),
    );
  };
}

// Happy hop: crouch, spring up with the front high, land, settle to rest.
export function quadHop(Q, d, opts = {}) {
  return (t) => {
    const u = t / d;
    const load = Math.sin(Math.PI * clamp(u / 0.25, 0, 1));
    const air = Math.sin(Math.PI * clamp((u - 0.22) / 0.36, 0, 1));
    const land = Math.sin(Math.PI * clamp((u - 0.55) / 0.3, 0, 1));
    const legLen = Q.upper + Q.lower;
    const crouch = 0.16 * legLen * (load + 0.7 * land);
    const p = mix(crouchLegs(Q, crouch * (1 - air)), {
      Hips: { t: [0, -crouch * (1 - air) + air * 0.45 * legLen, 0], r: [-0.25 * air, 0, 0] },
      Chest: { r: [-0.1 * air, 0, 0] },
      Neck: { r: [-0.2 * air, 0, 0] }, Head: { r: [-0.15 * air + 0.1 * load, 0, 0] },
      FLUpper: { r: [-0.6 * air, 0, 0] }, FRUpper: { r: [-0.6 * air, 0, 0] },
      FLLower: { r: [1.1 * air, 0, 0] }, FRLower: { r: [1.1 * air, 0, 0] },
      BLUpper: { r: [0.4 * air, 0, 0] }, BRUpper: { r: [0.4 * air, 0, 0] },
    }, opts.extra?.(t));
    return p;
  };
}

export function tailWag(amp, f, lift = 0) {
  return (t) => ({
    Tail1: { r: [-lift, amp * Math.sin(TAU * f * t), 0] },
    Tail2: { r: [0, amp * 0.9 * Math.sin(TAU * f * t - 0.7), 0] },
    Tail3: { r: [0, amp * 0.8 * Math.sin(TAU * f * t - 1.4), 0] },
  });
}

export { mix, weigh, envelope, smoothstep, lerp };
