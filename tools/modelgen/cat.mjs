// Cartoon cat: a grey tabby standing on two legs, big head, pointed ears,
// green eyes, whiskers and a curling tail.
import { blob, tube, lathe, chainWeights, clip, TAU, envelope } from './kit.mjs';
import {
  humanoidRig, legTube, armTube, trunkWeights, walkPose, idlePose, wavePose, noPose, yesPose,
  dancePose, jumpPose, mix, weigh,
} from './humanoid.mjs';

const PREFIX = 'CharacterArmature|';

export function cartoonCat() {
  const P = {
    ankle: 0.035, thigh: 0.115, shin: 0.1, hipX: 0.07,
    spineY: 0.3, chestY: 0.38, neckY: 0.46, headY: 0.48,
    shoulderX: 0.115, shoulderY: 0.43, upperArm: 0.085, foreArm: 0.075, hand: 0.035, spread: 0.4,
    sitHeight: 0.06,
  };
  const rig = humanoidRig(P);
  rig.bone('EyeL', 'Head', [0.085, 0.66, 0.175]);
  rig.bone('EyeR', 'Head', [-0.085, 0.66, 0.175]);
  rig.bone('EarL', 'Head', [0.14, 0.78, -0.01]);
  rig.bone('EarR', 'Head', [-0.14, 0.78, -0.01]);
  const tail = [[0, 0.27, -0.12], [0, 0.33, -0.24], [0, 0.45, -0.3], [0, 0.58, -0.27], [0.02, 0.64, -0.2]];
  rig.bone('Tail1', 'Hips', tail[0]);
  rig.bone('Tail2', 'Tail1', tail[1]);
  rig.bone('Tail3', 'Tail2', tail[2]);

  const materials = {
    fur: { color: 0x65707f, roughness: 0.9 },
    stripe: { color: 0x3e4550, roughness: 0.9 },
    white: { color: 0xf6f2ea, roughness: 0.85 },
    pink: { color: 0xf28da0, roughness: 0.6 },
    iris: { color: 0x7fc43c, roughness: 0.25 },
    pupil: { color: 0x121214, roughness: 0.15 },
    shine: { color: 0xffffff, emissive: 0x909090, roughness: 0.2 },
    whisker: { color: 0x3a3f47, roughness: 0.6 },
    collar: { color: 0xd8343f, roughness: 0.45 },
    bell: { color: 0xf2c14e, metallic: 0.9, roughness: 0.25 },
  };
  const parts = [];
  // Head.
  parts.push(blob([0, 0.64, 0], [0.25, 0.2, 0.2], { material: 'fur', bone: 'Head', segments: 24, rings: 16 }));
  parts.push(tube([[0, 0.45, 0], [0, 0.5, 0], [0, 0.56, 0]], [0.07, 0.07, 0.07], {
    material: 'fur', weights: chainWeights([[0, 0.44, 0], [0, 0.48, 0], [0, 0.56, 0]], ['Neck', 'Head'], 0.03, 'Chest', 0.02),
  }));
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    const ear = lathe([[0, 0], [0.085, 0], [0.06, 0.07], [0, 0.17]], { segments: 14, depth: 0.45, bone: `Ear${side}`, material: 'fur', transform: { rotate: [0, 0, -sx * 0.38], at: [sx * 0.14, 0.76, -0.01] } });
    parts.push(ear);
    parts.push(lathe([[0, 0], [0.055, 0], [0.035, 0.06], [0, 0.12]], { segments: 12, depth: 0.3, bone: `Ear${side}`, material: 'pink', transform: { rotate: [0, 0, -sx * 0.38], at: [sx * 0.143, 0.775, 0.012] } }));
    parts.push(blob([sx * 0.085, 0.665, 0.17], [0.047, 0.06, 0.03], { material: 'iris', bone: `Eye${side}`, segments: 14 }));
    parts.push(blob([sx * 0.083, 0.663, 0.195], [0.021, 0.043, 0.012], { material: 'pupil', bone: `Eye${side}`, segments: 12 }));
    parts.push(blob([sx * 0.085 + 0.016, 0.688, 0.204], [0.011, 0.011, 0.005], { material: 'shine', bone: `Eye${side}`, segments: 8 }));
    // Whiskers.
    for (const [dy, ey] of [[0.0, 0.6], [-0.02, 0.55]]) {
      parts.push(tube([[sx * 0.07, 0.575 + dy, 0.205], [sx * 0.16, ey + dy * 0.5, 0.2], [sx * 0.25, ey - 0.01 + dy, 0.17]], [0.0032, 0.003, 0.0025], { material: 'whisker', bone: 'Head', segments: 5, capRings: 1 }));
    }
  }
  parts.push(blob([0, 0.572, 0.16], [0.095, 0.06, 0.055], { material: 'white', bone: 'Head', segments: 16 }));
  parts.push(blob([0, 0.605, 0.212], [0.022, 0.015, 0.012], { material: 'pink', bone: 'Head', segments: 10 }));
  const mouth = (sx) => [[0, 0.588, 0.214], [sx * 0.015, 0.572, 0.212], [sx * 0.032, 0.58, 0.206]];
  for (const sx of [1, -1]) parts.push(tube(mouth(sx), [0.004, 0.004, 0.004], { material: 'whisker', bone: 'Head', segments: 6, capRings: 1 }));
  // Tabby stripes on the forehead.
  for (const [x, h] of [[0, 0.05], [0.055, 0.038], [-0.055, 0.038]]) {
    const y = 0.8 - (0.05 - h);
    const z = 0.2 * Math.sqrt(Math.max(0, 1 - ((y - 0.64) / 0.2) ** 2 - (x / 0.25) ** 2)) - 0.004;
    parts.push(blob([x, y, z], [0.012, h, 0.012], { material: 'stripe', bone: 'Head', segments: 8, transform: { rotate: [-0.9, 0, -x * 3] } }));
  }
  // A red collar with a little bell.
  parts.push(blob([0, 0.452, 0.01], [0.1, 0.02, 0.092], { material: 'collar', bone: 'Neck', segments: 18, rings: 8 }));
  parts.push(blob([0, 0.428, 0.1], [0.022, 0.022, 0.022], { material: 'bell', bone: 'Neck', segments: 12 }));
  // Body, belly, legs, arms and the tail.
  const tw = trunkWeights(P, 0.04);
  const bodyPart = lathe([[0, 0.19], [0.12, 0.2], [0.155, 0.26], [0.145, 0.34], [0.11, 0.42], [0.06, 0.47], [0, 0.48]], { segments: 20, depth: 0.85, material: 'fur', weights: tw });
  parts.push(bodyPart);
  parts.push(blob([0, 0.31, 0.075], [0.1, 0.11, 0.065], { material: 'white', weights: tw, segments: 16 }));
  for (const side of ['L', 'R']) {
    const sx = side === 'L' ? 1 : -1;
    parts.push(legTube(P, side, [0.062, 0.05, 0.045], 'fur', { rise: 0.03 }));
    parts.push(blob([sx * P.hipX, 0.03, 0.03], [0.055, 0.035, 0.07], { material: 'white', bone: `Foot${side}`, segments: 14 }));
    parts.push(armTube(P, side, [0.042, 0.036, 0.033], 'fur'));
    const { tip } = P[`arm${side}`];
    parts.push(blob(tip, [0.038, 0.038, 0.038], { material: 'white', bone: `Hand${side}`, segments: 12 }));
  }
  parts.push(tube(tail, [0.034, 0.036, 0.034, 0.032, 0.028], {
    material: 'stripe', segments: 12, smooth: 4,
    weights: chainWeights(tail.slice(0, 4), ['Tail1', 'Tail2', 'Tail3'], 0.04, 'Hips', 0.02),
  }));

  const tailSway = (amp, f, ph = 0) => (t) => ({
    Tail1: { r: [0.05 * Math.sin(TAU * f * t + ph), amp * Math.sin(TAU * f * t + ph), 0] },
    Tail2: { r: [0, amp * 0.8 * Math.sin(TAU * f * t + ph - 0.6), 0] },
    Tail3: { r: [0.1 * Math.sin(TAU * f * t + ph - 1.2), amp * 0.7 * Math.sin(TAU * f * t + ph - 1.2), 0] },
  });
  const earTwitch = (t, at) => {
    const k = Math.exp(-(((t - at) / 0.08) ** 2));
    return { EarL: { r: [0.25 * k, 0, -0.3 * k] } };
  };
  const clips = (H, walkSpeed) => {
    const walk = walkPose(P, walkSpeed * H, {
      reach: 0.48, lift: 0.35, armSwing: 1.2,
      extra: (t, ph) => mix(tailSway(0.25, 1, 0)(ph), { Head: { r: [0, 0, 0.05 * Math.sin(TAU * ph)] } }),
    });
    return [
      clip(PREFIX + 'Walk', walk.period, walk.pose),
      clip(PREFIX + 'Idle', 4, idlePose(P, { look: 0.2, extra: (t) => mix(tailSway(0.3, 0.5)(t), earTwitch(t, 2.6)) })),
      clip(PREFIX + 'Dance', 2.4, dancePose(P, 2.4, { once: true, extra: (t) => weigh(tailSway(0.5, 5 / 2.4)(t), envelope(t / 2.4)) })),
      clip(PREFIX + 'No', 2.0, noPose(P, 2.0, { extra: (t) => weigh({ EarL: { r: [0, 0, 0.5] }, EarR: { r: [0, 0, -0.5] }, Tail1: { r: [0.6, 0, 0] } }, envelope(t / 2)) })),
      clip(PREFIX + 'Yes', 1.6, yesPose(P, 1.6, { extra: (t) => weigh(tailSway(0.4, 2.5)(t), envelope(t / 1.6)) })),
      clip(PREFIX + 'Wave', 2.4, wavePose(P, 2.4)),
      clip(PREFIX + 'Jump', 1.2, jumpPose(P, 1.2)),
    ];
  };
  return { name: 'CartoonCat', rig, parts, materials, clips };
}
