// Tiny binary glTF test figures made on the fly: a body, a head and a nose
// pointing along +z (so a screenshot shows which way it faces), with one
// rocking animation per requested clip name. Only for the page tests.

function box(cx, cy, cz, sx, sy, sz) {
  const faces = [
    [[1, 0, 0], [[1, -1, -1], [1, 1, -1], [1, 1, 1], [1, -1, 1]]],
    [[-1, 0, 0], [[-1, -1, 1], [-1, 1, 1], [-1, 1, -1], [-1, -1, -1]]],
    [[0, 1, 0], [[-1, 1, -1], [-1, 1, 1], [1, 1, 1], [1, 1, -1]]],
    [[0, -1, 0], [[-1, -1, 1], [-1, -1, -1], [1, -1, -1], [1, -1, 1]]],
    [[0, 0, 1], [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]]],
    [[0, 0, -1], [[1, -1, -1], [-1, -1, -1], [-1, 1, -1], [1, 1, -1]]],
  ];
  const pos = [];
  const nor = [];
  const idx = [];
  for (const [n, corners] of faces) {
    const base = pos.length / 3;
    for (const [x, y, z] of corners) {
      pos.push(cx + (x * sx) / 2, cy + (y * sy) / 2, cz + (z * sz) / 2);
      nor.push(...n);
    }
    // Wind counter-clockwise seen from outside.
    const a = [base, base + 1, base + 2, base, base + 2, base + 3];
    const [p0, p1, p2] = [0, 1, 2].map((k) => pos.slice((base + k) * 3, (base + k) * 3 + 3));
    const u = p1.map((v, k) => v - p0[k]);
    const v = p2.map((w, k) => w - p0[k]);
    const cross = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    const dot = cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2];
    idx.push(...(dot >= 0 ? a : [base, base + 2, base + 1, base, base + 3, base + 2]));
  }
  return { pos, nor, idx };
}

// clips: { name: seconds }. Returns a Buffer holding a .glb file.
export function makeModel({ clips = { Walk: 1, Survey: 2 }, color = [0.95, 0.55, 0.2, 1], scale = 1 } = {}) {
  const parts = [
    { name: 'Body', mesh: box(0, 0.6, 0, 0.8, 1.2, 0.5), color },
    { name: 'Head', mesh: box(0, 1.5, 0, 0.6, 0.6, 0.6), color: [0.98, 0.9, 0.8, 1] },
    { name: 'Nose', mesh: box(0, 1.5, 0.45, 0.2, 0.2, 0.3), color: [0.1, 0.1, 0.1, 1] },
  ];
  const chunks = [];
  const accessors = [];
  const bufferViews = [];
  let offset = 0;
  const add = (typed, target, accessor) => {
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength);
    const pad = (4 - (bytes.length % 4)) % 4;
    bufferViews.push({ buffer: 0, byteOffset: offset, byteLength: bytes.length, ...(target ? { target } : {}) });
    chunks.push(bytes, Buffer.alloc(pad));
    offset += bytes.length + pad;
    accessors.push({ bufferView: bufferViews.length - 1, ...accessor });
    return accessors.length - 1;
  };
  const meshes = [];
  const materials = [];
  for (const [i, part] of parts.entries()) {
    const p = part.mesh.pos.map((v) => v * scale);
    const min = [0, 1, 2].map((k) => Math.min(...p.filter((_, j) => j % 3 === k)));
    const max = [0, 1, 2].map((k) => Math.max(...p.filter((_, j) => j % 3 === k)));
    const position = add(new Float32Array(p), 34962, { componentType: 5126, count: p.length / 3, type: 'VEC3', min, max });
    const normal = add(new Float32Array(part.mesh.nor), 34962, { componentType: 5126, count: p.length / 3, type: 'VEC3' });
    const indices = add(new Uint16Array(part.mesh.idx), 34963, { componentType: 5123, count: part.mesh.idx.length, type: 'SCALAR' });
    materials.push({ pbrMetallicRoughness: { baseColorFactor: part.color, metallicFactor: 0, roughnessFactor: 0.7 } });
    meshes.push({ name: part.name, primitives: [{ attributes: { POSITION: position, NORMAL: normal }, indices, material: i }] });
  }
  const nodes = [
    { name: 'Figure', children: [1] },
    { name: 'Body', mesh: 0, children: [2, 3] },
    { name: 'Head', mesh: 1 },
    { name: 'Nose', mesh: 2 },
  ];
  const animations = Object.entries(clips).map(([name, seconds], i) => {
    const times = add(new Float32Array([0, seconds / 2, seconds]), null, {
      componentType: 5126, count: 3, type: 'SCALAR', min: [0], max: [seconds],
    });
    const a = 0.05 + 0.03 * i;
    const s = Math.sin(a / 2);
    const c = Math.cos(a / 2);
    const rock = add(new Float32Array([0, 0, s, c, 0, 0, -s, c, 0, 0, s, c]), null, {
      componentType: 5126, count: 3, type: 'VEC4',
    });
    return { name, samplers: [{ input: times, output: rock, interpolation: 'LINEAR' }], channels: [{ sampler: 0, target: { node: 1, path: 'rotation' } }] };
  });
  const bin = Buffer.concat(chunks);
  const json = {
    asset: { version: '2.0', generator: 'wendo overlay tests' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes, meshes, materials, accessors, bufferViews,
    buffers: [{ byteLength: bin.length }],
    ...(animations.length ? { animations } : {}),
  };
  let text = Buffer.from(JSON.stringify(json));
  text = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + bin.length, 8);
  const chunk = (type, data) => {
    const h = Buffer.alloc(8);
    h.writeUInt32LE(data.length, 0);
    h.writeUInt32LE(type, 4);
    return Buffer.concat([h, data]);
  };
  return Buffer.concat([header, chunk(0x4e4f534a, text), chunk(0x004e4942, bin)]);
}
