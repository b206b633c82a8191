// Turns a character description (rig, parts, materials, clips) into a glTF
// document: one skinned mesh with a primitive per material, one skin, and one
// animation per clip.
import { Document, Logger } from '@gltf-transform/core';
import { resample, dedup, prune } from '@gltf-transform/functions';
import { quatFromEuler, v3 } from './kit.mjs';

const MAX_INFLUENCES = 4;

export function srgbToLinear(hex) {
  const c = [(hex >> 16) & 255, (hex >> 8) & 255, hex & 255].map((v) => {
    const s = v / 255;
    return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
  });
  return c;
}

function vertexWeights(rule, p, rig) {
  let list = typeof rule === 'function' ? rule(p) : [[rule, 1]];
  list = list.filter(([, w]) => w > 1e-4).sort((a, b) => b[1] - a[1] || rig.get(a[0]).index - rig.get(b[0]).index);
  list = list.slice(0, MAX_INFLUENCES);
  const sum = list.reduce((s, [, w]) => s + w, 0);
  if (!(sum > 0)) throw new Error('vertex with no weight');
  // Weights are stored as normalized bytes: whole 255ths summing to exactly
  // 255, the rounding left on the largest. A weight that rounds to nothing
  // leaves its slot empty.
  const joints = [0, 0, 0, 0], weights = [0, 0, 0, 0];
  list.forEach(([bone, w], i) => {
    weights[i] = Math.round((w / sum) * 255);
    joints[i] = weights[i] > 0 ? rig.get(bone).index : 0;
  });
  weights[0] = 255 - weights[1] - weights[2] - weights[3];
  return { joints, weights };
}

// Smooth normals, welded by position inside one part so seams do not show.
function partNormals(positions, indices) {
  const key = (p) => p.map((c) => Math.round(c * 1e5)).join(',');
  const acc = new Map();
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, c] = [positions[indices[i]], positions[indices[i + 1]], positions[indices[i + 2]]];
    const n = v3.cross(v3.sub(b, a), v3.sub(c, a)); // area weighted
    for (const p of [a, b, c]) {
      const k = key(p);
      const cur = acc.get(k) ?? [0, 0, 0];
      acc.set(k, v3.add(cur, n));
    }
  }
  return positions.map((p) => {
    const n = acc.get(key(p));
    if (!n || v3.len(n) < 1e-12) return [0, 1, 0];
    return v3.norm(n);
  });
}

function orientOutward(positions, indices) {
  const c = positions.reduce((s, p) => v3.add(s, p), [0, 0, 0]).map((x) => x / positions.length);
  let vol = 0;
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, d] = [positions[indices[i]], positions[indices[i + 1]], positions[indices[i + 2]]];
    vol += v3.dot(v3.sub(a, c), v3.cross(v3.sub(b, a), v3.sub(d, a)));
  }
  if (vol < 0) {
    for (let i = 0; i < indices.length; i += 3) {
      const t = indices[i + 1];
      indices[i + 1] = indices[i + 2];
      indices[i + 2] = t;
    }
  }
}

export function buildDocument(desc) {
  const { name, rig, parts, materials, clips } = desc;
  const doc = new Document().setLogger(new Logger(Logger.Verbosity.WARN));
  doc.getRoot().getAsset().generator = 'Wendo modelgen';
  const buffer = doc.createBuffer();
  const scene = doc.createScene('Scene');
  doc.getRoot().setDefaultScene(scene);

  // Skeleton. The armature node is the skeleton root; the mesh node sits
  // beside it at the scene root, as skinned meshes ignore their own transform.
  const armature = doc.createNode(rig.armatureName);
  scene.addChild(armature);
  const nodes = new Map();
  for (const b of rig.bones) {
    const parentHead = b.parent ? rig.get(b.parent).head : [0, 0, 0];
    const node = doc.createNode(b.name).setTranslation(v3.sub(b.head, parentHead));
    nodes.set(b.name, node);
    (b.parent ? nodes.get(b.parent) : armature).addChild(node);
  }
  const ibm = new Float32Array(rig.bones.length * 16);
  rig.bones.forEach((b, i) => {
    const m = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -b.head[0], -b.head[1], -b.head[2], 1];
    ibm.set(m, i * 16);
  });
  const skin = doc.createSkin(name).setSkeleton(armature)
    .setInverseBindMatrices(doc.createAccessor('inverseBind').setType('MAT4').setArray(ibm).setBuffer(buffer));
  for (const b of rig.bones) skin.addJoint(nodes.get(b.name));

  // Textures, then materials.
  const textures = {};
  for (const [key, img] of Object.entries(desc.images ?? {})) {
    textures[key] = doc.createTexture(key).setImage(img.bytes).setMimeType(img.mimeType).setURI(`${key}.${img.mimeType.split('/')[1]}`);
  }
  const mats = new Map();
  for (const [key, m] of Object.entries(materials)) {
    const mat = doc.createMaterial(key)
      .setBaseColorFactor([...srgbToLinear(m.color), 1])
      .setRoughnessFactor(m.roughness ?? 0.7)
      .setMetallicFactor(m.metallic ?? 0);
    if (m.emissive !== undefined) mat.setEmissiveFactor(srgbToLinear(m.emissive));
    if (m.texture) mat.setBaseColorTexture(textures[m.texture]);
    mats.set(key, { mat, textured: !!m.texture });
  }

  // Geometry grouped by material, in first-use order.
  const groups = new Map();
  for (const part of parts) {
    if (!mats.has(part.material)) throw new Error(`${name}: no material ${part.material}`);
    if (!groups.has(part.material)) groups.set(part.material, []);
    groups.get(part.material).push(part);
  }
  const mesh = doc.createMesh(name);
  for (const [matName, list] of groups) {
    const pos = [], nrm = [], uv = [], jnt = [], wgt = [], idx = [];
    for (const part of list) {
      const indices = part.indices.slice();
      orientOutward(part.positions, indices);
      const normals = partNormals(part.positions, indices);
      const base = pos.length / 3;
      part.positions.forEach((p, i) => {
        pos.push(...p);
        nrm.push(...normals[i]);
        uv.push(...part.uvs[i]);
        const w = vertexWeights(part.weightRule, p, rig);
        jnt.push(...w.joints);
        wgt.push(...w.weights);
      });
      for (const i of indices) idx.push(base + i);
    }
    const count = pos.length / 3;
    const prim = doc.createPrimitive()
      .setMaterial(mats.get(matName).mat)
      .setAttribute('POSITION', doc.createAccessor().setType('VEC3').setArray(new Float32Array(pos)).setBuffer(buffer))
      .setAttribute('NORMAL', doc.createAccessor().setType('VEC3').setArray(new Float32Array(nrm)).setBuffer(buffer))
      .setAttribute('JOINTS_0', doc.createAccessor().setType('VEC4').setArray(new Uint8Array(jnt)).setBuffer(buffer))
      .setAttribute('WEIGHTS_0', doc.createAccessor().setType('VEC4').setArray(new Uint8Array(wgt)).setNormalized(true).setBuffer(buffer))
      .setIndices(doc.createAccessor().setType('SCALAR')
        .setArray(count > 65535 ? new Uint32Array(idx) : new Uint16Array(idx)).setBuffer(buffer));
    if (mats.get(matName).textured) {
      prim.setAttribute('TEXCOORD_0', doc.createAccessor().setType('VEC2').setArray(new Float32Array(uv)).setBuffer(buffer));
    }
    mesh.addPrimitive(prim);
  }
  scene.addChild(doc.createNode(name).setMesh(mesh).setSkin(skin));

  // Clips: every bone gets a rotation track; translation and scale tracks only
  // where the clip moves them. Redundant keys are dropped afterwards.
  for (const c of clips) {
    const frames = Math.max(2, Math.round(c.duration * c.fps) + 1);
    const times = new Float32Array(frames);
    const poses = [];
    for (let i = 0; i < frames; i++) {
      const t = (i / (frames - 1)) * c.duration;
      times[i] = t;
      poses.push(c.pose(t) ?? {});
    }
    const input = doc.createAccessor().setType('SCALAR').setArray(times).setBuffer(buffer);
    const anim = doc.createAnimation(c.name);
    const track = (node, path, data, type) => {
      const sampler = doc.createAnimationSampler().setInput(input).setInterpolation('LINEAR')
        .setOutput(doc.createAccessor().setType(type).setArray(data).setBuffer(buffer));
      anim.addSampler(sampler).addChannel(doc.createAnimationChannel().setTargetNode(node).setTargetPath(path).setSampler(sampler));
    };
    for (const b of rig.bones) {
      const node = nodes.get(b.name);
      const rot = new Float32Array(frames * 4);
      let prev = null;
      poses.forEach((p, i) => {
        let q = quatFromEuler(p[b.name]?.r ?? [0, 0, 0]);
        // Keep neighbouring keys in one hemisphere so interpolation takes the short way.
        if (prev && prev[0] * q[0] + prev[1] * q[1] + prev[2] * q[2] + prev[3] * q[3] < 0) q = q.map((x) => -x);
        const l = Math.hypot(...q);
        rot.set(q.map((x) => x / l), i * 4);
        prev = q;
      });
      track(node, 'rotation', rot, 'VEC4');
      if (poses.some((p) => p[b.name]?.t)) {
        const rest = node.getTranslation();
        const tr = new Float32Array(frames * 3);
        poses.forEach((p, i) => tr.set(v3.add(rest, p[b.name]?.t ?? [0, 0, 0]), i * 3));
        track(node, 'translation', tr, 'VEC3');
      }
      if (poses.some((p) => p[b.name]?.s)) {
        const sc = new Float32Array(frames * 3);
        poses.forEach((p, i) => sc.set(p[b.name]?.s ?? [1, 1, 1], i * 3));
        track(node, 'scale', sc, 'VEC3');
      }
    }
  }
  return doc;
}

export async function tidy(doc) {
  await doc.transform(resample({ tolerance: 1e-4 }), dedup(), prune({ keepLeaves: true }));
  return doc;
}
