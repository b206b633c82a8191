// Demo fox: orange fur (a WebP texture), white chest, muzzle and tail tip,
// dark socks and ear tips, big pointed ears and a bushy tail.
import { blob, tube, lathe, chainWeights, clip, TAU, smoothstep, clamp } from './kit.mjs';
import { quadrupedRig, legPart, bodyWeights, quadWalk, quadIdle, crouchLegs, tailWag, mix, weigh, envelope, LEGS } from './quadruped.mjs';

export function fox() {
  const Q = {
    ankle: 0.03, upper: 0.2, lower: 0.2, legX: 0.07, frontZ: 0.2, backZ: -0.2, bodyY: 0.5,
    neck: [0, 0.6, 0.27], head: [0, 0.7, 0.33],
    tail: [[0, 0.52, -0.3], [0, 0.46, -0.45], [0, 0.43, -0.6]],
  };
  const rig = quadrupedRig(Q, 'FoxArmature');
  rig.bone('EyeL', 'Head', [0.052, 0.77, 0.45]);
  rig.bone('EyeR', 'Head', [-0.052, 0.77, 0.45]);
  rig.bone('EarL', 'Head', [0.07, 0.83, 0.34]);
  rig.bone('EarR', 'Head', [-0.07, 0.83, 0.34]);
  const materials = {
    fur: { color: 0xf07a26, roughness: 0.9, texture: 'fur' },
    white: { color: 0xfbf6ee, roughness: 0.9, texture: 'fur' },
    sock: { color: 0x2a1d17, roughness: 0.85 },
    nose: { color: 0x151212, roughness: 0.25 },
    eye: { color: 0x1a120c, roughness: 0.15 },
    shine: { color: 0xffffff, emissive: 0x909090, roughness: 0.2 },
  };
  const bw = bodyWeights(Q);
  const parts = [];
  parts.push(tube([[0, 0.5, -0.27], [0, 0.505, -0.02], [0, 0.515, 0.2]], [[0.11, 0.1], [0.105, 0.095], [0.12, 0.105]], { material: 'fur', weights: bw, segments: 18 }));
  parts.push(blob([0, 0.47, 0.23], [0.085, 0.11, 0.075], { material: 'white', weights: bw, segments: 14 }));
  // Neck and head with a pointed muzzle.
  const nw = chainWeights([[0, 0.55, 0.22], Q.neck, Q.head, [0, 0.85, 0.4]], ['Chest', 'Neck', 'Head'], 0.04);
  parts.push(tube([[0, 0.52, 0.2], [0, 0.62, 0.27], [0, 0.72, 0.34]], [0.075, 0.07, 0.07], { material: 'fur', weights: nw, segments: 14 }));
  parts.push(blob([0, 0.6, 0.3], [0.07, 0.09, 0.06], { material: 'white', weights: nw, segments: 12 }));
  parts.push(blob([0, 0.75, 0.36], [0.12, 0.1, 0.11], { material: 'fur', bone: 'Head', segments: 20 }));
  for (const sx of [1, -1]) parts.push(blob([sx * 0.085, 0.715, 0.37], [0.06, 0.055, 0.07], { material: 'white', bone: 'Head', segments: 12, transform: { rotate: [0, 0, sx * 0.4] } }));
  parts.push(tube([[0, 0.73, 0.42], [0, 0.715, 0.5], [0, 0.705, 0.575]], [[0.055, 0.06], [0.04, 0.042], [0.018, 0.02]], { material: 'white', bone: 'Head', segments: 14 }));
  parts.push(tube([[0, 0.748, 0.42], [0, 0.735, 0.5], [0, 0.722, 0.56]], [[0.05, 0.055], [0.035, 0.04], [0.015, 0.018]], { material: 'fur', bone: 'Head', segments: 14 }));
  parts.push(blob([0, 0.715, 0.585], [0.022, 0.018, 0.018], { material: 'nose', bone: 'Head', segments: 10 }));
  for (const [side, sx] of [['L', 1], ['R', -1]]) {
    parts.push(blob([sx * 0.052, 0.775, 0.452], [0.021, 0.019, 0.012], { material: 'eye', bone: `Eye${side}`, segments: 12, transform: { rotate: [0, 0, sx * 0.25] } }));
    parts.push(blob([sx * 0.052 + 0.007, 0.782, 0.462], [0.006, 0.006, 0.004], { material: 'shine', bone: `Eye${side}`, segments: 8 }));
    parts.push(lathe([[0, 0], [0.055, 0], [0.04, 0.07], [0, 0.15]], { segments: 12, depth: 0.4, bone: `Ear${side}`, material: 'fur', transform: { rotate: [-0.15, 0, -sx * 0.3], at: [sx * 0.07, 0.82, 0.34] } }));
    parts.push(lathe([[0, 0.1], [0.022, 0.1], [0, 0.155]], { segments: 10, depth: 0.5, bone: `Ear${side}`, material: 'sock', transform: { rotate: [-0.15, 0, -sx * 0.3], at: [sx * 0.07, 0.82, 0.34] } }));
    parts.push(lathe([[0, 0], [0.036, 0], [0.022, 0.05], [0, 0.1]], { segments: 10, depth: 0.3, bone: `Ear${side}`, material: 'white', transform: { rotate: [-0.15, 0, -sx * 0.3], at: [sx * 0.072, 0.83, 0.352] } }));
  }
  // Legs with dark socks.
  for (const [name, , front] of LEGS) {
    parts.push(legPart(Q, name, front ? [0.055, 0.04, 0.034] : [0.072, 0.045, 0.034], 'fur'));
    const { mid, end } = Q.leg[name];
    parts.push(tube([[end[0], mid[1] - 0.03, end[2]], [end[0], (mid[1] + end[1]) / 2, end[2]], end], [0.039, 0.037, 0.037], {
      material: 'sock', weights: chainWeights([mid, end], [`${name}Lower`], 0.02), segments: 12,
    }));
    parts.push(blob([end[0], 0.028, end[2] + 0.02], [0.042, 0.03, 0.055], { material: 'sock', bone: `${name}Paw`, segments: 12 }));
  }
  // Bushy tail with a white tip.
  const tail = [...Q.tail, [0, 0.45, -0.72]];
  const tw = chainWeights(tail, ['Tail1', 'Tail2', 'Tail3'], 0.05, 'Hips', 0.02);
  parts.push(tube([[0, 0.53, -0.25], ...tail], [0.045, 0.07, 0.1, 0.1, 0.06], { material: 'fur', weights: tw, segments: 16, smooth: 3 }));
  parts.push(blob([0, 0.448, -0.715], [0.065, 0.066, 0.07], { material: 'white', weights: tw, segments: 14 }));

  // A bigger head and ears than life reads better at a hundred pixels tall.
  const pivot = [0, 0.7, 0.33], grow = 1.2;
  const headBones = new Set(['Head', 'EyeL', 'EyeR', 'EarL', 'EarR']);
  const enlarge = (p) => p.map((c, i) => pivot[i] + (c - pivot[i]) * grow);
  for (const part of parts) if (headBones.has(part.weightRule)) part.positions = part.positions.map(enlarge);
  for (const name of ['EyeL', 'EyeR', 'EarL', 'EarR']) rig.get(name).head = enlarge(rig.get(name).head);

  const ears = (amp, f) => (t) => ({ EarL: { r: [amp * Math.sin(TAU * f * t), 0, 0] }, EarR: { r: [amp * Math.sin(TAU * f * t + 0.5), 0, 0] } });
  const clips = (H, walkSpeed) => {
    const trot = { FL: 0, BR: 0, FR: 0.5, BL: 0.5 };
    const walk = quadWalk(Q, walkSpeed * H, { reach: 0.42, duty: 0.42, lift: 0.26, offsets: trot, bob: 0.03, extra: (t, ph) => mix(tailWag(0.12, 1, -0.1)(ph), ears(0.06, 2)(ph)) });
    const run = quadWalk(Q, walkSpeed * H * 1.7, { reach: 0.5, duty: 0.36, lift: 0.3, offsets: { BL: 0, BR: 0.1, FL: 0.5, FR: 0.6 }, bob: 0.05, pitch: 0.08 });
    // Look one way, then the other, ears up, a sniff between.
    const survey = (t) => {
      const d = 5;
      const u = t / d;
      const look = 0.55 * (smoothstep(0.08, 0.22, u) - 2 * smoothstep(0.4, 0.55, u) + smoothstep(0.75, 0.9, u));
      const sniff = Math.sin(TAU * 8 * t) * Math.exp(-(((u - 0.64) / 0.05) ** 2));
      return mix(quadIdle(Q, d, { tilt: 0.08 })(t), {
        Neck: { r: [-0.08 * Math.abs(look) / 0.55, look * 0.5, 0] },
        Head: { r: [0.05 * sniff, look * 0.5, 0] },
        EarL: { r: [-0.15 * Math.abs(look) / 0.55, 0, 0] }, EarR: { r: [-0.15 * Math.abs(look) / 0.55, 0, 0] },
      }, tailWag(0.15, 0.4)(t));
    };
    const sit = (t) => {
      const d = 1.4;
      const k = smoothstep(0, 0.8, t / d);
      return mix(weigh(crouchLegs(Q, 0), k), weigh({
        Hips: { t: [0, -0.17, -0.02], r: [-0.55, 0, 0] },
        Spine: { r: [-0.1, 0, 0] },
        BLUpper: { r: [-1.25, 0, 0] }, BRUpper: { r: [-1.25, 0, 0] },
        BLLower: { r: [2.2, 0, 0] }, BRLower: { r: [2.2, 0, 0] },
        BLPaw: { r: [-0.4, 0, 0] }, BRPaw: { r: [-0.4, 0, 0] },
        FLUpper: { r: [0.55, 0, 0] }, FRUpper: { r: [0.55, 0, 0] },
        FLPaw: { r: [-0.55, 0, 0] }, FRPaw: { r: [-0.55, 0, 0] },
        Neck: { r: [0.25, 0, 0] }, Head: { r: [0.35, 0, 0] },
        Tail1: { r: [0.5, 0.6, 0] },
      }, k));
    };
    return [
      clip('Walk', walk.period, walk.pose),
      clip('Survey', 5, survey),
      clip('Run', run.period, run.pose),
      clip('Sit', 1.4, sit),
    ];
  };
  return { name: 'Fox', rig, parts, materials, clips };
}
