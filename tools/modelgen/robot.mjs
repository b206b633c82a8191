// Robot: a friendly boxy bot with a screen face and an antenna.
import { roundedBox, blob, tube, clip, TAU } from './kit.mjs';
import {
  humanoidRig, legTube, armTube, trunkWeights, walkPose, idlePose, wavePose, thumbsUpPose,
  noPose, sitPose, jumpPose, dancePose, mix,
} from './humanoid.mjs';

export function robot() {
  const P = {
    ankle: 0.075, thigh: 0.15, shin: 0.14, hipX: 0.085,
    spineY: 0.43, chestY: 0.53, neckY: 0.66, headY: 0.69,
    shoulderX: 0.205, shoulderY: 0.6, upperArm: 0.12, foreArm: 0.11, hand: 0.05, spread: 0.16,
    sitHeight: 0.09,
  };
  const rig = humanoidRig(P);
  rig.bone('EyeL', 'Head', [0.066, 0.86, 0.15]);
  rig.bone('EyeR', 'Head', [-0.066, 0.86, 0.15]);
  rig.bone('Antenna', 'Head', [0, 0.985, 0]);

  const materials = {
    shell: { color: 0xe9eef4, roughness: 0.32, metallic: 0.25 },
    accent: { color: 0xff7a2f, roughness: 0.45 },
    joint: { color: 0x4b5668, roughness: 0.5, metallic: 0.4 },
    screen: { color: 0x121826, roughness: 0.18 },
    glow: { color: 0x6ff6ff, emissive: 0x3fe6ff, roughness: 0.3 },
    bulb: { color: 0xff5a4d, emissive: 0xc82010, roughness: 0.3 },
    button: { color: 0x3fd07a, emissive: 0x0a5a25, roughness: 0.4 },
  };
  const parts = [];
  // Trunk and pelvis.
  parts.push(roundedBox([0, 0.385, 0], [0.125, 0.06, 0.095], { material: 'joint', bone: 'Hips' }));
  parts.push(roundedBox([0, 0.535, 0], [0.18, 0.135, 0.13], { material: 'shell', weights: trunkWeights(P, 0.04) }));
  parts.push(roundedBox([0, 0.55, 0.122], [0.105, 0.07, 0.022], { material: 'accent', bone: 'Chest' }));
  [[-0.05, 0xff5a4d], [0, 0xffd23f], [0.05, 0x3fd07a]].forEach(([x], i) => {
    parts.push(blob([x, 0.56, 0.142], [0.017, 0.017, 0.01], { material: i === 1 ? 'glow' : i === 0 ? 'bulb' : 'button', bone: 'Chest', segments: 10 }));
  });
  // Neck and head.
  parts.push(tube([[0, 0.645, 0], [0, 0.72, 0]], [0.045, 0.045], { material: 'joint', bone: 'Neck' }));
  parts.push(roundedBox([0, 0.845, 0], [0.2, 0.15, 0.15], { material: 'shell', bone: 'Head' }));
  parts.push(roundedBox([0, 0.845, 0.128], [0.158, 0.112, 0.03], { material: 'screen', bone: 'Head', power: 0.3 }));
  parts.push(blob([0.066, 0.862, 0.158], [0.027, 0.038, 0.012], { material: 'glow', bone: 'EyeL', segments: 12 }));
  parts.push(blob([-0.066, 0.862, 0.158], [0.027, 0.038, 0.012], { material: 'glow', bone: 'EyeR', segments: 12 }));
  const smile = [];
  for (let i = 0; i <= 8; i++) {
    const x = -0.048 + (0.096 * i) / 8;
    smile.push([x, 0.788 + 0.022 * (x / 0.048) ** 2, 0.157]);
  }
  parts.push(tube(smile, smile.map(() => 0.008), { material: 'glow', bone: 'Head', segments: 8, capRings: 2 }));
  for (const sx of [1, -1]) {
    parts.push(blob([sx * 0.205, 0.845, 0], [0.03, 0.055, 0.055], { material: 'accent', bone: 'Head' }));
  }
  parts.push(tube([[0, 0.99, 0], [0, 1.07, 0]], [0.012, 0.012], { material: 'joint', bone: 'Antenna', segments: 8 }));
  parts.push(blob([0, 1.085, 0], [0.032, 0.032, 0.032], { material: 'bulb', bone: 'Antenna', segments: 12 }));
  // Limbs.
  for (const side of ['L', 'R']) {
    const sx = side === 'L' ? 1 : -1;
    parts.push(armTube(P, side, [0.04, 0.036, 0.034], 'joint'));
    parts.push(blob(P[`arm${side}`].sh, [0.062, 0.062, 0.062], { material: 'accent', bone: `UpperArm${side}` }));
    const tip = P[`arm${side}`].tip;
    parts.push(blob([tip[0], tip[1] + 0.01, tip[2]], [0.05, 0.055, 0.05], { material: 'shell', bone: `Hand${side}` }));
    parts.push(legTube(P, side, [0.048, 0.044, 0.044], 'joint'));
    parts.push(blob(P[`leg${side}`].knee, [0.05, 0.05, 0.05], { material: 'shell', bone: `LowerLeg${side}` }));
    parts.push(roundedBox([sx * P.hipX, 0.04, 0.03], [0.068, 0.04, 0.1], { material: 'shell', bone: `Foot${side}` }));
    parts.push(roundedBox([sx * P.hipX, 0.02, 0.03], [0.07, 0.02, 0.102], { material: 'accent', bone: `Foot${side}` }));
  }

  const antennaWobble = (amp, f) => (t) => ({ Antenna: { r: [amp * Math.sin(TAU * f * t), 0, amp * 0.6 * Math.sin(TAU * 2 * f * t)] } });
  const clips = (H, walkSpeed) => {
    const walk = walkPose(P, walkSpeed * H, { reach: 0.4, lift: 0.3, armSwing: 1.1, extra: (t, ph) => ({ Antenna: { r: [-0.18 * Math.sin(TAU * 2 * ph), 0, 0] } }) });
    const run = walkPose(P, walkSpeed * H * 1.8, { reach: 0.5, duty: 0.4, lift: 0.4, armSwing: 1.6, lean: 0.15 });
    return [
      clip('Walking', walk.period, walk.pose),
      clip('Idle', 4, idlePose(P, { extra: antennaWobble(0.08, 0.5) })),
      clip('Sitting', 1.6, sitPose(P, 1.6)),
      clip('ThumbsUp', 2.0, (t) => mix(thumbsUpPose(P, 2.0)(t), antennaWobble(0.15, 2)(t))),
      clip('No', 2.0, noPose(P, 2.0)),
      clip('Wave', 2.4, wavePose(P, 2.4, { extra: antennaWobble(0.12, 1.25) })),
      clip('Dance', 2.4, dancePose(P, 2.4, { extra: antennaWobble(0.2, 4 / 2.4) })),
      clip('Jump', 1.2, jumpPose(P, 1.2)),
      clip('Running', run.period, run.pose),
    ];
  };
  return { name: 'Robot', rig, parts, materials, clips };
}
