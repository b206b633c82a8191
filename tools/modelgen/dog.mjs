// Dog: a tan and white hound with a dark saddle, floppy ears and a wagging tail.
import { blob, tube, chainWeights, clip, TAU } from './kit.mjs';
import { quadrupedRig, legPart, bodyWeights, quadWalk, quadIdle, quadHop, tailWag, mix, weigh, envelope, LEGS } from './quadruped.mjs';

const PREFIX = 'AnimalArmature|AnimalArmature|AnimalArmature|';

export function dog() {
  const Q = {
    ankle: 0.035, upper: 0.19, lower: 0.19, legX: 0.085, frontZ: 0.2, backZ: -0.21, bodyY: 0.5,
    neck: [0, 0.6, 0.28], head: [0, 0.74, 0.33],
    tail: [[0, 0.56, -0.32], [0, 0.66, -0.39], [0, 0.77, -0.43]],
  };
  const rig = quadrupedRig(Q, 'AnimalArmature');
  rig.bone('EyeL', 'Head', [0.062, 0.82, 0.46]);
  rig.bone('EyeR', 'Head', [-0.062, 0.82, 0.46]);
  rig.bone('EarL', 'Head', [0.115, 0.87, 0.33]);
  rig.bone('EarR', 'Head', [-0.115, 0.87, 0.33]);
  const materials = {
    tan: { color: 0xa9601f, roughness: 0.9 },
    saddle: { color: 0x4a2f1d, roughness: 0.85 },
    white: { color: 0xf7f2ea, roughness: 0.85 },
    ear: { color: 0x6e3f1f, roughness: 0.85 },
    nose: { color: 0x1a1616, roughness: 0.25 },
    eye: { color: 0x17130f, roughness: 0.15 },
    shine: { color: 0xffffff, emissive: 0x909090, roughness: 0.2 },
    tongue: { color: 0xe76f86, roughness: 0.5 },
    collar: { color: 0xd62f3c, roughness: 0.45 },
    tag: { color: 0xf2c14e, metallic: 0.9, roughness: 0.3 },
  };
  const bw = bodyWeights(Q);
  const parts = [];
  parts.push(tube([[0, 0.5, -0.28], [0, 0.51, -0.03], [0, 0.52, 0.2]], [[0.13, 0.12], [0.135, 0.125], [0.145, 0.13]], { material: 'tan', weights: bw, segments: 18 }));
  parts.push(blob([0, 0.575, -0.07], [0.118, 0.085, 0.2], { material: 'saddle', weights: bw, segments: 18 }));
  parts.push(blob([0, 0.47, 0.24], [0.1, 0.12, 0.08], { material: 'white', weights: bw, segments: 14 }));
  parts.push(blob([0, 0.42, 0.0], [0.1, 0.06, 0.2], { material: 'white', weights: bw, segments: 14 }));
  // Neck, collar and head.
  const nw = chainWeights([[0, 0.55, 0.22], Q.neck, Q.head, [0, 0.9, 0.4]], ['Chest', 'Neck', 'Head'], 0.04);
  parts.push(tube([[0, 0.54, 0.2], [0, 0.64, 0.28], [0, 0.74, 0.34]], [0.085, 0.08, 0.08], { material: 'tan', weights: nw, segments: 14 }));
  parts.push(tube([[0, 0.6, 0.245], [0, 0.64, 0.29]], [[0.095, 0.095], [0.095, 0.095]], { material: 'collar', bone: 'Neck', segments: 16, capRings: 1, capScale: 0.2 }));
  parts.push(blob([0, 0.575, 0.33], [0.022, 0.022, 0.008], { material: 'tag', bone: 'Neck', segments: 10 }));
  parts.push(blob([0, 0.8, 0.37], [0.13, 0.12, 0.13], { material: 'tan', bone: 'Head', segments: 20 }));
  parts.push(blob([0, 0.755, 0.5], [0.08, 0.065, 0.1], { material: 'white', bone: 'Head', segments: 16 }));
  parts.push(blob([0, 0.87, 0.45], [0.03, 0.05, 0.05], { material: 'white', bone: 'Head', segments: 10 }));
  parts.push(blob([0, 0.785, 0.595], [0.034, 0.026, 0.024], { material: 'nose', bone: 'Head', segments: 12 }));
  parts.push(blob([0, 0.712, 0.55], [0.03, 0.012, 0.03], { material: 'tongue', bone: 'Head', segments: 10 }));
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    parts.push(blob([sx * 0.062, 0.822, 0.468], [0.024, 0.03, 0.014], { material: 'eye', bone: `Eye${side}`, segments: 12 }));
    parts.push(blob([sx * 0.062 + 0.008, 0.832, 0.48], [0.007, 0.007, 0.004], { material: 'shine', bone: `Eye${side}`, segments: 8 }));
    parts.push(blob([sx * 0.15, 0.76, 0.33], [0.03, 0.12, 0.075], { material: 'ear', bone: `Ear${side}`, segments: 14, transform: { rotate: [0.1, 0, sx * 0.18] } }));
  }
  // Legs and paws.
  for (const [name, sx, front] of LEGS) {
    parts.push(legPart(Q, name, front ? [0.068, 0.054, 0.048] : [0.088, 0.058, 0.048], 'tan'));
    const end = Q.leg[name].end;
    parts.push(blob([end[0], 0.032, end[2] + 0.025], [0.056, 0.036, 0.068], { material: 'white', bone: `${name}Paw`, segments: 12 }));
  }
  // Tail with a white tip.
  const tail = [...Q.tail, [0, 0.86, -0.44]];
  parts.push(tube(tail, [0.03, 0.028, 0.024, 0.02], { material: 'tan', weights: chainWeights(tail, ['Tail1', 'Tail2', 'Tail3'], 0.03, 'Hips', 0.02), segments: 10, smooth: 3 }));
  parts.push(blob([0, 0.87, -0.44], [0.028, 0.04, 0.028], { material: 'white', bone: 'Tail3', segments: 10 }));

  // A bigger head than life reads better at a hundred pixels tall.
  const pivot = [0, 0.72, 0.33], grow = 1.18;
  const headBones = new Set(['Head', 'EyeL', 'EyeR', 'EarL', 'EarR']);
  const enlarge = (p) => p.map((c, i) => pivot[i] + (c - pivot[i]) * grow);
  for (const part of parts) if (headBones.has(part.weightRule)) part.positions = part.positions.map(enlarge);
  for (const name of ['EyeL', 'EyeR', 'EarL', 'EarR']) rig.get(name).head = enlarge(rig.get(name).head);

  const ears = (amp, f, ph = 0) => (t) => ({
    EarL: { r: [amp * Math.sin(TAU * f * t + ph), 0, 0.5 * amp * Math.sin(TAU * f * t + ph)] },
    EarR: { r: [amp * Math.sin(TAU * f * t + ph), 0, -0.5 * amp * Math.sin(TAU * f * t + ph)] },
  });
  const clips = (H, walkSpeed) => {
    const walk = quadWalk(Q, walkSpeed * H, { reach: 0.42, extra: (t, ph) => mix(tailWag(0.35, 2, 0.1)(ph), ears(0.12, 2, -1)(ph)) });
    const run = quadWalk(Q, walkSpeed * H * 2, { reach: 0.5, duty: 0.38, lift: 0.3, offsets: { FL: 0, BR: 0, FR: 0.5, BL: 0.5 }, bob: 0.05, extra: (t, ph) => mix(tailWag(0.3, 1, 0.3)(ph), ears(0.3, 2)(ph)) });
    return [
      clip(PREFIX + 'Walk', walk.period, walk.pose),
      clip(PREFIX + 'Idle', 4, quadIdle(Q, 4, { extra: (t) => mix(tailWag(0.3, 1)(t), ears(0.05, 0.5)(t)) })),
      clip(PREFIX + 'Jump_Start', 1.4, quadHop(Q, 1.4, { extra: (t) => weigh(mix(tailWag(0.55, 4 / 1.4, 0.3)(t), ears(0.45, 2 / 1.4)(t)), envelope(t / 1.4, 0.1, 0.2)) })),
      clip(PREFIX + 'Jump_Loop', 0.6, (t) => mix(quadHop(Q, 1.4)(0.56), tailWag(0.4, 1 / 0.6)(t), ears(0.3, 1 / 0.6)(t))),
      clip(PREFIX + 'Gallop', run.period, run.pose),
    ];
  };
  return { name: 'Dog', rig, parts, materials, clips };
}
