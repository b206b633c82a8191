// The worker (hard hat, high-visibility vest) and the business man (suit,
// tie, briefcase): one body, two outfits, the same clip names.
import { roundedBox, blob, tube, lathe, chainWeights, clip } from './kit.mjs';
import {
  humanoidRig, legTube, armTube, trunkWeights, walkPose, idlePose, wavePose, hitPose,
  interactPose, yesPose, mix,
} from './humanoid.mjs';

const PREFIX = 'CharacterArmature|';

// Shoulders wider than the waist, seen from the front; flatter front to back.
function torso(grow, drop, material, weights, top = 0.742) {
  const prof = [[0, 0.45], [0.1, 0.455], [0.116, 0.5], [0.11, 0.56], [0.122, 0.63], [0.132, 0.68], [0.112, 0.718], [0.06, top - 0.004], [0, top]]
    .map(([r, y]) => [r === 0 ? 0 : r + grow * 0.008, y - (y < 0.6 ? drop : 0)]);
  const part = lathe(prof, { segments: 22, depth: 0.66 + grow * 0.03 });
  part.material = material;
  part.weightRule = weights;
  return part;
}

function body(opts) {
  const P = {
    ankle: 0.045, thigh: 0.2, shin: 0.19, hipX: 0.07,
    spineY: 0.5, chestY: 0.6, neckY: 0.715, headY: 0.745,
    shoulderX: 0.13, shoulderY: 0.69, upperArm: 0.15, foreArm: 0.135, hand: 0.05, spread: 0.11,
    sitHeight: 0.08,
  };
  const rig = humanoidRig(P);
  rig.bone('EyeL', 'Head', [0.036, 0.842, 0.085]);
  rig.bone('EyeR', 'Head', [-0.036, 0.842, 0.085]);
  const parts = [];
  const c = opts.colors;
  // Head and face.
  parts.push(tube([[0, 0.69, 0], [0, 0.745, 0], [0, 0.79, 0]], [0.042, 0.04, 0.04], {
    material: 'skin', weights: chainWeights([[0, 0.7, 0], [0, 0.745, 0], [0, 0.8, 0]], ['Neck', 'Head'], 0.02, 'Chest', 0.02),
  }));
  parts.push(blob([0, 0.832, 0.004], [0.094, 0.104, 0.098], { material: 'skin', bone: 'Head', segments: 20 }));
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    parts.push(blob([sx * 0.036, 0.842, 0.087], [0.0155, 0.021, 0.011], { material: 'eye', bone: `Eye${side}`, segments: 12 }));
    parts.push(blob([sx * 0.036 + 0.005, 0.849, 0.097], [0.0048, 0.0048, 0.003], { material: 'shine', bone: `Eye${side}`, segments: 8 }));
    parts.push(blob([sx * 0.094, 0.83, 0], [0.016, 0.027, 0.02], { material: 'skin', bone: 'Head', segments: 10 }));
    if (opts.brows) parts.push(roundedBox([sx * 0.037, 0.874, 0.091], [0.017, 0.004, 0.005], { material: 'hair', bone: 'Head', transform: { rotate: [0, 0, sx * 0.12] }, segments: 10, rings: 6 }));
  }
  parts.push(blob([0, 0.815, 0.101], [0.015, 0.017, 0.015], { material: 'skin', bone: 'Head', segments: 10 }));
  const smile = [];
  for (let i = 0; i <= 6; i++) {
    const x = -0.026 + (0.052 * i) / 6;
    smile.push([x, 0.786 + 0.011 * (x / 0.026) ** 2, 0.094 - 0.25 * Math.abs(x) ** 1.5 * 3]);
  }
  parts.push(tube(smile, smile.map(() => 0.0042), { material: 'mouth', bone: 'Head', segments: 6, capRings: 2 }));
  // Trunk.
  const tw = trunkWeights(P, 0.045);
  parts.push(blob([0, 0.475, 0], [0.118, 0.075, 0.082], { material: 'trousers', weights: tw }));
  parts.push(torso(1, 0, 'top', tw));
  // Limbs.
  for (const side of ['L', 'R']) {
    const sx = side === 'L' ? 1 : -1;
    parts.push(legTube(P, side, [0.058, 0.048, 0.042], 'trousers', { rise: 0.04 }));
    parts.push(armTube(P, side, [0.044, 0.038, 0.034], 'sleeve'));
    const { tip, wr } = P[`arm${side}`];
    parts.push(blob([(tip[0] + wr[0]) / 2, (tip[1] + wr[1]) / 2, 0.004], [0.03, 0.042, 0.036], { material: 'skin', bone: `Hand${side}`, segments: 12 }));
    parts.push(roundedBox([sx * P.hipX, 0.036, 0.022], [0.048, 0.036, 0.082], { material: 'shoe', bone: `Foot${side}`, power: 0.5 }));
    parts.push(roundedBox([sx * P.hipX, 0.008, 0.022], [0.05, 0.008, 0.084], { material: 'sole', bone: `Foot${side}`, power: 0.4 }));
  }
  return { P, rig, parts };
}

function clips(P, opts) {
  return (H, walkSpeed) => {
    const walk = walkPose(P, walkSpeed * H, { reach: 0.36, lift: 0.2, swingR: opts.swingR ?? 1 });
    const run = walkPose(P, walkSpeed * H * 2.2, { reach: 0.5, duty: 0.38, lift: 0.35, armSwing: 1.6, lean: 0.18 });
    const side = opts.handSide;
    return [
      clip(PREFIX + 'Walk', walk.period, walk.pose),
      clip(PREFIX + 'Idle_Neutral', 4, idlePose(P, { look: 0.12 })),
      clip(PREFIX + 'Wave', 2.4, wavePose(P, 2.4, { side })),
      clip(PREFIX + 'HitRecieve', 2.0, hitPose(P, 2.0)),
      clip(PREFIX + 'Interact', 2.2, interactPose(P, 2.2, { side })),
      clip(PREFIX + 'Idle', 6, idlePose(P, { duration: 6, look: 0.45 })),
      clip(PREFIX + 'Yes', 1.6, yesPose(P, 1.6)),
      clip(PREFIX + 'Run', run.period, run.pose),
    ];
  };
}

export function worker() {
  const { P, rig, parts } = body({ brows: false });
  const materials = {
    skin: { color: 0xa8663a, roughness: 0.65 },
    eye: { color: 0x1b1b22, roughness: 0.15 },
    shine: { color: 0xffffff, emissive: 0x808080, roughness: 0.2 },
    mouth: { color: 0x5a2a1a, roughness: 0.6 },
    hair: { color: 0x2b1d14, roughness: 0.8 },
    trousers: { color: 0x284a7a, roughness: 0.9 },
    top: { color: 0x2f5f96, roughness: 0.85 },
    sleeve: { color: 0x2f5f96, roughness: 0.85 },
    vest: { color: 0xff5f00, emissive: 0x4a1800, roughness: 0.7 },
    stripe: { color: 0xe6eaef, metallic: 0.5, roughness: 0.25 },
    hat: { color: 0xffb000, roughness: 0.5 },
    shoe: { color: 0x6b4226, roughness: 0.7 },
    sole: { color: 0x2b211b, roughness: 0.9 },
    belt: { color: 0x3b2a1d, roughness: 0.6 },
    glove: { color: 0xc9a45e, roughness: 0.9 },
  };
  const tw = trunkWeights(P, 0.045);
  // Vest over the shirt, open at the neck, with two reflective bands.
  const vest = torso(1, 0, 'vest', tw, 0.7);
  vest.positions = vest.positions.map(([x, y, z]) => [x, y < 0.5 ? 0.5 + (y - 0.5) * 0.2 : y, z]);
  parts.push(vest);
  for (const y of [0.565, 0.625]) {
    const band = lathe([[0, y - 0.012], [0.128, y - 0.012], [0.131, y], [0.128, y + 0.012], [0, y + 0.012]], { segments: 22, depth: 0.7 });
    band.positions = band.positions.map(([x, yy, z]) => [x * (y > 0.6 ? 1.02 : 0.99), yy, z]);
    band.material = 'stripe';
    band.weightRule = tw;
    parts.push(band);
  }
  for (const sx of [1, -1]) {
    parts.push(tube([[sx * 0.05, 0.55, 0.082], [sx * 0.055, 0.62, 0.085], [sx * 0.07, 0.69, 0.07]], [[0.004, 0.012], [0.004, 0.012], [0.004, 0.012]], { material: 'stripe', weights: tw, segments: 8, capRings: 1 }));
  }
  parts.push(blob([0, 0.522, 0], [0.121, 0.016, 0.085], { material: 'belt', weights: tw, segments: 18, rings: 6 }));
  // Hard hat with a brim and a ridge.
  const hat = lathe([[0, 0.862], [0.132, 0.862], [0.134, 0.874], [0.106, 0.878], [0.106, 0.9], [0.099, 0.934], [0.08, 0.962], [0.05, 0.982], [0, 0.99]], { segments: 24, depth: 1.06 });
  hat.material = 'hat';
  hat.weightRule = 'Head';
  hat.positions = hat.positions.map((p) => [p[0], p[1], p[2] + 0.006]);
  parts.push(hat);
  parts.push(blob([0, 0.962, 0.004], [0.018, 0.03, 0.104], { material: 'hat', bone: 'Head', segments: 12 }));
  // A moustache, and gloves over the hands.
  parts.push(blob([0, 0.797, 0.099], [0.036, 0.011, 0.012], { material: 'hair', bone: 'Head', segments: 12 }));
  for (const side of ['L', 'R']) {
    const { tip, wr } = P[`arm${side}`];
    parts.push(blob([(tip[0] + wr[0]) / 2, (tip[1] + wr[1]) / 2, 0.004], [0.033, 0.045, 0.039], { material: 'glove', bone: `Hand${side}`, segments: 12 }));
  }
  // The gloves replace the bare hands drawn by the shared body.
  const bare = parts.filter((p) => p.material === 'skin' && typeof p.weightRule === 'string' && p.weightRule.startsWith('Hand'));
  for (const p of bare) parts.splice(parts.indexOf(p), 1);
  return { name: 'Worker', rig, parts, materials, clips: clips(P, {}) };
}

export function businessMan() {
  const { P, rig, parts } = body({ brows: true });
  const materials = {
    skin: { color: 0xe8b48e, roughness: 0.65 },
    eye: { color: 0x1b1b22, roughness: 0.15 },
    shine: { color: 0xffffff, emissive: 0x808080, roughness: 0.2 },
    mouth: { color: 0x7a3326, roughness: 0.6 },
    hair: { color: 0x3a2618, roughness: 0.75 },
    trousers: { color: 0x1f2940, roughness: 0.75 },
    top: { color: 0x243150, roughness: 0.7 },
    sleeve: { color: 0x243150, roughness: 0.7 },
    shirt: { color: 0xf4f6f8, roughness: 0.6 },
    tie: { color: 0xc8323a, roughness: 0.45 },
    shoe: { color: 0x1a1a1e, roughness: 0.25 },
    sole: { color: 0x0e0e10, roughness: 0.6 },
    case: { color: 0x7a4a26, roughness: 0.45 },
    metal: { color: 0xd8b25a, metallic: 0.9, roughness: 0.3 },
  };
  const tw = trunkWeights(P, 0.045);
  // Jacket hem over the hips, shirt front, collar and tie.
  parts.push(torso(1.2, 0.035, 'top', tw));
  parts.push(blob([0, 0.668, 0.078], [0.04, 0.052, 0.03], { material: 'shirt', bone: 'Chest', segments: 12 }));
  parts.push(blob([0, 0.71, 0.006], [0.055, 0.017, 0.05], { material: 'shirt', bone: 'Chest', segments: 14, rings: 6 }));
  parts.push(blob([0, 0.697, 0.102], [0.012, 0.011, 0.008], { material: 'tie', bone: 'Chest', segments: 8 }));
  parts.push(tube([[0, 0.69, 0.106], [0, 0.63, 0.108], [0, 0.565, 0.1]], [[0.005, 0.012], [0.006, 0.021], [0.004, 0.005]], { material: 'tie', bone: 'Chest', segments: 8, capRings: 1 }));
  // Lapels: two slim dark flaps either side of the shirt.
  for (const sx of [1, -1]) {
    parts.push(blob([sx * 0.046, 0.66, 0.088], [0.02, 0.058, 0.012], { material: 'top', bone: 'Chest', transform: { rotate: [0, 0, sx * 0.35] }, segments: 10 }));
  }
  // Hair with a side part.
  parts.push(blob([0, 0.866, -0.014], [0.1, 0.082, 0.1], { material: 'hair', bone: 'Head', segments: 20 }));
  parts.push(blob([0.02, 0.918, 0.03], [0.075, 0.03, 0.06], { material: 'hair', bone: 'Head', segments: 14, transform: { rotate: [0, 0, -0.15] } }));
  // White cuffs, and the briefcase in the right hand.
  for (const side of ['L', 'R']) {
    const { wr } = P[`arm${side}`];
    parts.push(blob([wr[0], wr[1] + 0.008, 0], [0.036, 0.012, 0.036], { material: 'shirt', bone: `LowerArm${side}`, segments: 12, rings: 6 }));
  }
  const { tip } = P.armR;
  const cx = tip[0] - 0.012, top = tip[1] - 0.035;
  parts.push(roundedBox([cx, top - 0.075, 0], [0.026, 0.075, 0.1], { material: 'case', bone: 'HandR', power: 0.3 }));
  parts.push(tube([[cx, top - 0.002, -0.03], [cx, top + 0.022, -0.022], [cx, top + 0.028, 0], [cx, top + 0.022, 0.022], [cx, top - 0.002, 0.03]], [0.007, 0.007, 0.007, 0.007, 0.007], { material: 'case', bone: 'HandR', segments: 8 }));
  parts.push(roundedBox([cx, top - 0.03, 0], [0.029, 0.008, 0.02], { material: 'metal', bone: 'HandR', segments: 10, rings: 6 }));
  return { name: 'BusinessMan', rig, parts, materials, clips: clips(P, { swingR: 0.45, handSide: 'L' }) };
}
