// The default cat: a round, soft tuxedo cat on four legs. Black coat, white
// bib, muzzle, belly and socks, amber eyes, pink nose and ear insides, white
// whiskers, and a long tail carried high with a curl at the tip.
import { blob, tube, lathe, chainWeights, clip, TAU, smoothstep, clamp } from './kit.mjs';
import { quadrupedRig, legPart, bodyWeights, quadWalk, crouchLegs, mix, weigh, envelope, LEGS } from './quadruped.mjs';
import { blink } from './humanoid.mjs';

export function tuxedoCat() {
  const Q = {
    ankle: 0.03, upper: 0.13, lower: 0.13, legX: 0.068, frontZ: 0.15, backZ: -0.16, bodyY: 0.31,
    neck: [0, 0.39, 0.22], head: [0, 0.47, 0.25],
    tail: [[0, 0.34, -0.25], [0, 0.43, -0.32], [0, 0.56, -0.35]],
  };
  const rig = quadrupedRig(Q, 'CatArmature');
  const tailTip = [0, 0.66, -0.31];
  rig.bone('Tail4', 'Tail3', tailTip);
  // The belly breathes and swells on its own bone, a leaf, so that scaling it
  // moves nothing else.
  const belly = [0, Q.bodyY - 0.01, -0.01];
  rig.bone('Belly', 'Spine', belly);
  rig.bone('EyeL', 'Head', [0.05, 0.5, 0.335]);
  rig.bone('EyeR', 'Head', [-0.05, 0.5, 0.335]);
  rig.bone('EarL', 'Head', [0.062, 0.565, 0.25]);
  rig.bone('EarR', 'Head', [-0.062, 0.565, 0.25]);

  const materials = {
    coat: { color: 0x26252b, roughness: 0.88 },
    white: { color: 0xf8f5ef, roughness: 0.85 },
    pink: { color: 0xf19aa8, roughness: 0.6 },
    iris: { color: 0xf0b534, roughness: 0.25 },
    pupil: { color: 0x0d0d10, roughness: 0.15 },
    shine: { color: 0xffffff, emissive: 0x909090, roughness: 0.2 },
    whisker: { color: 0xe9e6df, roughness: 0.5 },
  };

  // Body weights with a share for the belly bone, most in the middle of the
  // trunk and nothing at the ends.
  const bw = bodyWeights(Q);
  const trunk = (p) => {
    const k = 0.55 * (1 - smoothstep(0.05, 0.17, Math.abs(p[2] - belly[2]))) * smoothstep(Q.bodyY + 0.09, Q.bodyY - 0.02, p[1]);
    return [...bw(p).map(([b, w]) => [b, w * (1 - k)]), ['Belly', k]];
  };
  const parts = [];
  // A plump trunk, wider at the haunches, and the white bib and belly.
  parts.push(tube([[0, 0.31, -0.22], [0, 0.315, -0.1], [0, 0.32, 0.05], [0, 0.33, 0.17]],
    [[0.105, 0.1], [0.118, 0.108], [0.112, 0.104], [0.098, 0.095]], { material: 'coat', weights: trunk, segments: 20, smooth: 3 }));
  parts.push(blob([0, 0.25, -0.01], [0.085, 0.05, 0.15], { material: 'white', weights: trunk, segments: 20 }));
  parts.push(blob([0, 0.335, 0.19], [0.072, 0.09, 0.06], { material: 'white', weights: bw, segments: 18 }));
  // Neck and head.
  const nw = chainWeights([[0, 0.34, 0.15], Q.neck, Q.head, [0, 0.6, 0.3]], ['Chest', 'Neck', 'Head'], 0.035);
  parts.push(tube([[0, 0.34, 0.15], [0, 0.4, 0.21], [0, 0.47, 0.25]], [0.075, 0.07, 0.07], { material: 'coat', weights: nw, segments: 16 }));
  parts.push(blob([0, 0.395, 0.255], [0.058, 0.06, 0.04], { material: 'white', weights: nw, segments: 14 }));
  parts.push(blob([0, 0.49, 0.265], [0.112, 0.095, 0.092], { material: 'coat', bone: 'Head', segments: 24, rings: 16 }));
  // Cheek fluff and the white muzzle with a blaze up the nose.
  for (const sx of [1, -1]) {
    parts.push(blob([sx * 0.07, 0.455, 0.29], [0.052, 0.045, 0.05], { material: 'coat', bone: 'Head', segments: 14, transform: { rotate: [0, 0, sx * 0.3] } }));
    parts.push(blob([sx * 0.026, 0.452, 0.34], [0.034, 0.027, 0.028], { material: 'white', bone: 'Head', segments: 14 }));
  }
  parts.push(blob([0, 0.435, 0.33], [0.03, 0.02, 0.025], { material: 'white', bone: 'Head', segments: 12 }));
  parts.push(blob([0, 0.49, 0.345], [0.014, 0.04, 0.012], { material: 'white', bone: 'Head', segments: 10, transform: { rotate: [-0.35, 0, 0] } }));
  parts.push(blob([0, 0.468, 0.36], [0.013, 0.009, 0.008], { material: 'pink', bone: 'Head', segments: 10 }));
  const mouth = (sx) => [[0, 0.457, 0.362], [sx * 0.011, 0.447, 0.36], [sx * 0.024, 0.452, 0.354]];
  for (const sx of [1, -1]) parts.push(tube(mouth(sx), [0.0026, 0.0026, 0.0026], { material: 'pupil', bone: 'Head', segments: 5, capRings: 1 }));
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    // Eyes: amber, a tall pupil and a catch light.
    parts.push(blob([sx * 0.05, 0.5, 0.332], [0.029, 0.032, 0.014], { material: 'iris', bone: `Eye${side}`, segments: 14, transform: { rotate: [0, sx * 0.3, 0] } }));
    parts.push(blob([sx * 0.052, 0.5, 0.343], [0.009, 0.024, 0.006], { material: 'pupil', bone: `Eye${side}`, segments: 10, transform: { rotate: [0, sx * 0.3, 0] } }));
    parts.push(blob([sx * 0.05 + 0.009, 0.511, 0.347], [0.006, 0.006, 0.003], { material: 'shine', bone: `Eye${side}`, segments: 8 }));
    // Ears: tall rounded triangles with pink insides, turned a little out.
    const ear = { rotate: [-0.1, sx * 0.35, -sx * 0.28], at: [sx * 0.062, 0.545, 0.25] };
    parts.push(lathe([[0, 0], [0.05, 0], [0.036, 0.05], [0.012, 0.09], [0, 0.1]], { segments: 14, depth: 0.4, bone: `Ear${side}`, material: 'coat', transform: ear }));
    parts.push(lathe([[0, 0.008], [0.033, 0.008], [0.02, 0.05], [0, 0.078]], { segments: 12, depth: 0.25, bone: `Ear${side}`, material: 'pink', transform: { ...ear, at: [ear.at[0] + sx * 0.002, ear.at[1], ear.at[2] + 0.012] } }));
    // Three whiskers a side, fanning out from the muzzle.
    for (const [dy, ey] of [[0.006, 0.03], [0, 0], [-0.006, -0.028]]) {
      const a = [sx * 0.045, 0.452 + dy, 0.348];
      parts.push(tube([a, [sx * 0.1, 0.452 + dy + ey * 0.5, 0.33], [sx * 0.16, 0.45 + dy + ey, 0.3]], [0.0022, 0.0018, 0.0014], { material: 'whisker', bone: 'Head', segments: 5, capRings: 1 }));
    }
  }
  // Legs with white socks, taller behind; round paws.
  for (const [name, , front] of LEGS) {
    parts.push(legPart(Q, name, front ? [0.05, 0.036, 0.032] : [0.07, 0.044, 0.032], 'coat'));
    const { mid, end } = Q.leg[name];
    const top = front ? end[1] + 0.05 : (mid[1] + end[1]) / 2 + 0.02;
    parts.push(tube([[end[0], top, end[2]], [end[0], (top + end[1]) / 2, end[2]], end], [0.035, 0.034, 0.034], {
      material: 'white', weights: chainWeights([mid, end], [`${name}Lower`], 0.02), segments: 12,
    }));
    parts.push(blob([end[0], 0.026, end[2] + 0.018], [0.04, 0.026, 0.05], { material: 'white', bone: `${name}Paw`, segments: 14 }));
  }
  // The tail: up from the rump, a question-mark curl at the tip.
  const tail = [...Q.tail, tailTip, [0, 0.68, -0.25]];
  const tw = chainWeights(tail.slice(0, 4).concat([tailTip]), ['Tail1', 'Tail2', 'Tail3', 'Tail4'], 0.035, 'Hips', 0.02);
  parts.push(tube([[0, 0.33, -0.21], ...tail], [0.04, 0.034, 0.031, 0.029, 0.027, 0.022], { material: 'coat', weights: tw, segments: 14, smooth: 4 }));

  // A bigger head reads better at a hundred and forty pixels tall.
  const pivot = [0, 0.44, 0.24], grow = 1.25;
  const headBones = new Set(['Head', 'EyeL', 'EyeR', 'EarL', 'EarR']);
  const enlarge = (p) => p.map((c, i) => pivot[i] + (c - pivot[i]) * grow);
  for (const part of parts) if (headBones.has(part.weightRule)) part.positions = part.positions.map(enlarge);
  for (const name of ['EyeL', 'EyeR', 'EarL', 'EarR']) rig.get(name).head = enlarge(rig.get(name).head);

  // Tail carried high; `amp` sways it, `curl` deepens the hook at the tip.
  const tailPose = (t, { lift = 0, amp = 0.1, f = 0.5, curl = 0 } = {}) => {
    const w = (k) => amp * Math.sin(TAU * f * t - k * 0.7);
    return {
      Tail1: { r: [-lift, w(0), 0] },
      Tail2: { r: [-lift * 0.4, w(1), w(1) * 0.3] },
      Tail3: { r: [curl * 0.4, w(2), 0] },
      Tail4: { r: [curl, w(3) * 1.2, 0] },
    };
  };
  const ears = (t, at, side = 'L') => {
    const k = Math.exp(-(((t - at) / 0.07) ** 2));
    return { [`Ear${side}`]: { r: [0.3 * k, 0, (side === 'L' ? -0.35 : 0.35) * k] } };
  };
  const eyesHalf = (k) => ({ EyeL: { s: [1, 1 - k, 1] }, EyeR: { s: [1, 1 - k, 1] } });
  const breathe = (t, period, amount) => {
    const b = 0.5 - 0.5 * Math.cos((TAU * t) / period);
    return { Belly: { s: [1 + amount * b, 1 + amount * 1.2 * b, 1 + amount * 0.5 * b] } };
  };

  // Seated: haunches down, front legs straight, the chest up.
  const legLen = Q.upper + Q.lower;
  const seated = {
    Hips: { t: [0, -0.19, 0.03], r: [-0.6, 0, 0] },
    Spine: { r: [-0.1, 0, 0] },
    BLUpper: { r: [-1.0, 0, 0] }, BRUpper: { r: [-1.0, 0, 0] },
    BLLower: { r: [2.55, 0, 0] }, BRLower: { r: [2.55, 0, 0] },
    BLPaw: { r: [-0.95, 0, 0] }, BRPaw: { r: [-0.95, 0, 0] },
    FLUpper: { r: [0.7, 0, 0] }, FRUpper: { r: [0.7, 0, 0] },
    FLPaw: { r: [0, 0, 0] }, FRPaw: { r: [0, 0, 0] },
    Neck: { r: [0.3, 0, 0] }, Head: { r: [0.32, 0, 0] },
    Tail1: { r: [-0.75, -1.2, 0] }, Tail2: { r: [0, -1.0, 0] }, Tail3: { r: [0, -1.0, 0] }, Tail4: { r: [0, -0.8, 0] },
  };
  // Lying curled on its side of the floor: trunk down and bent, legs tucked,
  // chin on the front paws, tail wrapped round to the nose.
  const curled = {
    Hips: { t: [-0.1, -0.2, 0], r: [0, 0.25, 0] },
    Spine: { r: [0, 0.3, 0] }, Chest: { r: [0.05, 0.35, 0] },
    Neck: { r: [1.2, 0.1, 0.1] }, Head: { r: [-0.9, -0.35, 0.3] },
    BLUpper: { r: [-1.35, 0, 0.25] }, BRUpper: { r: [-1.35, 0, -0.25] },
    BLLower: { r: [2.6, 0, 0] }, BRLower: { r: [2.6, 0, 0] },
    BLPaw: { r: [-1.2, 0, 0] }, BRPaw: { r: [-1.2, 0, 0] },
    FLUpper: { r: [-1.25, 0, 0] }, FRUpper: { r: [-1.25, 0, 0] },
    FLLower: { r: [-0.2, 0, 0] }, FRLower: { r: [-0.2, 0, 0] },
    FLPaw: { r: [1.4, 0, 0] }, FRPaw: { r: [1.4, 0, 0] },
    Tail1: { r: [-1.3, -1.1, 0] }, Tail2: { r: [0, -1.2, 0] }, Tail3: { r: [0, -1.1, 0] }, Tail4: { r: [0, -0.9, 0] },
    EarL: { r: [0.25, 0, 0] }, EarR: { r: [0.25, 0, 0] },
    EyeL: { s: [1, 0.05, 1] }, EyeR: { s: [1, 0.05, 1] },
  };

  const clips = (H, walkSpeed) => {
    const walk = quadWalk(Q, walkSpeed * H, {
      reach: 0.46, duty: 0.55, lift: 0.3, bob: 0.015,
      extra: (t, ph) => mix(tailPose(ph, { lift: 0.1, amp: 0.12, f: 1, curl: 0.25 }), { Neck: { r: [0.08, 0, 0] } }),
    });
    const trot = quadWalk(Q, walkSpeed * H * 1.8, {
      reach: 0.5, duty: 0.4, lift: 0.32, offsets: { FL: 0, BR: 0, FR: 0.5, BL: 0.5 }, bob: 0.03,
      extra: (t, ph) => tailPose(ph, { lift: 0.2, amp: 0.08, f: 1, curl: 0.4 }),
    });
    const idle = (t) => {
      const d = 4;
      const b = Math.sin((TAU * t) / (d / 2));
      const s = Math.sin((TAU * t) / d);
      // The legs stand still; the breath shows in the belly.
      return mix({
        Neck: { r: [-0.03 * b, 0.18 * s, 0] },
        Head: { r: [0.03 * b, 0.12 * s, 0.1 * Math.sin((TAU * 2 * t) / d)] },
      }, breathe(t, d / 2, 0.03), tailPose(t, { amp: 0.22, f: 1 / d, curl: 0.2 }), ears(t, 1.3), ears(t, 3.1, 'R'), blink(t, 0.9), blink(t, 2.6));
    };
    // Seated and staying: the crossfade on the stage brings it down; the loop
    // breathes, blinks slowly and flicks the tip of its tail.
    const sit = (t) => {
      const d = 4;
      return mix(seated, breathe(t, d / 2, 0.035), tailPose(t, { amp: 0.15, f: 2 / d }),
        { Head: { r: [0, 0.12 * Math.sin((TAU * t) / d), 0] } }, eyesHalf(0.25), blink(t, 1.4), ears(t, 3.2));
    };
    const sleep = (t) => {
      const d = 4;
      return mix(curled, breathe(t, d / 2, 0.07), {
        Chest: { r: [0.02 * Math.sin((TAU * t) / (d / 2)), 0, 0] },
        Tail4: { r: [0, -0.12 * Math.sin((TAU * t) / d), 0] },
      }, ears(t, 2.9));
    };
    // Happy: crouch, hop with the tail straight up, land and settle.
    const happy = (t) => {
      const d = 1.6;
      const u = t / d;
      const load = Math.sin(Math.PI * clamp(u / 0.22, 0, 1));
      const air = Math.sin(Math.PI * clamp((u - 0.2) / 0.3, 0, 1));
      const land = Math.sin(Math.PI * clamp((u - 0.48) / 0.22, 0, 1));
      const crouch = 0.15 * legLen * (load + 0.6 * land);
      const up = envelope(u, 0.12, 0.25);
      return mix(crouchLegs(Q, crouch * (1 - air)), {
        Hips: { t: [0, -crouch * (1 - air) + air * 0.4 * legLen, 0], r: [-0.2 * air, 0, 0] },
        Neck: { r: [-0.15 * air, 0, 0] }, Head: { r: [-0.1 * air + 0.08 * load, 0, 0] },
        FLUpper: { r: [-0.55 * air, 0, 0] }, FRUpper: { r: [-0.55 * air, 0, 0] },
        FLLower: { r: [1.0 * air, 0, 0] }, FRLower: { r: [1.0 * air, 0, 0] },
        BLUpper: { r: [0.35 * air, 0, 0] }, BRUpper: { r: [0.35 * air, 0, 0] },
        EarL: { r: [-0.15 * up, 0, 0] }, EarR: { r: [-0.15 * up, 0, 0] },
      }, weigh(tailPose(t, { lift: 0.45, amp: 0.12, f: 3 / d, curl: 0.5 }), up), weigh(eyesHalf(0.35), land));
    };
    // Sad: head and tail sink, ears flatten, a slow sigh, then back up.
    const sad = (t) => {
      const d = 2.4;
      const k = envelope(t / d, 0.25, 0.3);
      const sigh = Math.sin(Math.PI * clamp((t / d - 0.3) / 0.35, 0, 1));
      // The crouch is solved at each depth so the paws stay on the floor.
      return mix(crouchLegs(Q, 0.035 * k), { Hips: { t: [0, -0.035 * k, 0] } }, weigh(mix({
        Neck: { r: [0.32, 0, 0] }, Head: { r: [0.3, -0.15, 0.12] },
        EarL: { r: [0.35, 0, -0.55] }, EarR: { r: [0.35, 0, 0.55] },
        Tail1: { r: [1.5, 0, 0] }, Tail2: { r: [0.5, 0, 0] }, Tail3: { r: [0.2, 0, 0] }, Tail4: { r: [-0.4, 0, 0] },
      }, eyesHalf(0.4)), k), weigh(breathe(0.5, 1, 0.05), sigh));
    };
    // Purr: leans into the hand, eyes narrowing to slits, the body swelling
    // slowly with a fine purring shiver, tail up and quivering.
    const purr = (t) => {
      const d = 3.2;
      const k = envelope(t / d, 0.2, 0.25);
      const swell = 0.5 - 0.5 * Math.cos((TAU * t) / (d / 2));
      const shiver = 0.012 * Math.sin(TAU * 5 * t);
      return mix(crouchLegs(Q, 0.02 * k), { Hips: { t: [0, -0.02 * k, 0] } }, weigh(mix({
        Neck: { r: [-0.1, 0, 0.2 * Math.sin((TAU * t) / d)] },
        Head: { r: [-0.2, 0.15 * Math.sin((TAU * t) / (d / 2)), 0.3] },
        Belly: { s: [1.03 + 0.05 * swell + shiver, 1.04 + 0.06 * swell + shiver, 1.02 + shiver] },
        EarL: { r: [-0.12, 0, 0.1] }, EarR: { r: [-0.12, 0, -0.1] },
      }, tailPose(t, { lift: 0.35, amp: 0.04, f: 6, curl: 0.5 }), eyesHalf(0.8)), k));
    };
    return [
      clip('Walk', walk.period, walk.pose),
      clip('Idle', 4, idle),
      clip('Sit', 4, sit),
      clip('Happy', 1.6, happy),
      clip('Sad', 2.4, sad),
      clip('Sleep', 4, sleep),
      clip('Purr', 3.2, purr),
      clip('Trot', trot.period, trot.pose),
    ];
  };
  return { name: 'Cat', rig, parts, materials, clips };
}
