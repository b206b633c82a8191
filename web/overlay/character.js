// One loaded character pack: its glTF model scaled to its height in page
// pixels, its animation roles, its turn toward the viewer and its shadow.
import {
  AnimationMixer, Box3, CanvasTexture, Group, LoopOnce, LoopRepeat, Mesh, MeshBasicMaterial,
  PlaneGeometry, SRGBColorSpace, Vector3,
} from '/vendor/three/build/three.module.js';
import { GLTFLoader } from '/vendor/three/examples/jsm/loaders/GLTFLoader.js';
import { MeshoptDecoder } from '/vendor/three/examples/jsm/libs/meshopt_decoder.module.js';
import {
  alignmentYaw, facingYaw, lookupRole, resolveRole, shadowWidth, stepYaw,
} from './rules.js';

let shadowTexture = null;

// One soft round shadow for every character of the page.
function sharedShadowTexture() {
  if (shadowTexture) return shadowTexture;
  const canvas = document.createElement('canvas');
  canvas.width = 128;
  canvas.height = 128;
  const g = canvas.getContext('2d');
  const gradient = g.createRadialGradient(64, 64, 0, 64, 64, 64);
  gradient.addColorStop(0, 'rgba(0,0,0,0.9)');
  gradient.addColorStop(0.5, 'rgba(0,0,0,0.45)');
  gradient.addColorStop(1, 'rgba(0,0,0,0)');
  g.fillStyle = gradient;
  g.fillRect(0, 0, 128, 128);
  shadowTexture = new CanvasTexture(canvas);
  shadowTexture.colorSpace = SRGBColorSpace;
  return shadowTexture;
}

let shadowGeometry = null;

function newLoader() {
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  return loader;
}

const positive = (v, fallback) => (Number.isFinite(v) && v > 0 ? v : fallback);
const number = (v, fallback) => (Number.isFinite(v) ? v : fallback);

export class Character {
  // Loads a pack record's model and animation files; rejects with the
  // loader's error or "<id>: the model has no animations".
  static async load(pack) {
    const loader = newLoader();
    const id = pack.manifest.id;
    const gltf = await loader.loadAsync(pack.modelUrl);
    const clips = [...gltf.animations];
    const files = Array.isArray(pack.manifest.animationFiles) ? pack.manifest.animationFiles : [];
    for (const file of files) {
      const extra = await loader.loadAsync(pack.baseUrl + file);
      const dot = String(file).lastIndexOf('.');
      const stem = dot >= 0 ? String(file).slice(0, dot) : String(file);
      // The loader names unnamed clips "animation_<i>"; the file's own names count.
      const named = extra.parser.json.animations ?? [];
      extra.animations.forEach((clip, i) => {
        const copy = clip.clone();
        copy.name = extra.animations.length === 1 ? stem : `${stem}.${named[i]?.name || i}`;
        clips.push(copy);
      });
    }
    if (clips.length === 0) throw new Error(`${id}: the model has no animations`);
    const names = clips.map((c) => c.name);
    console.info(`[wendo] ${id} clips: ${names.join(', ')}`);
    window.dispatchEvent(new CustomEvent('wendo:clips', { detail: { pack: id, clips: names } }));
    return new Character(pack, gltf.scene, clips);
  }

  constructor(pack, model, clipList) {
    const m = pack.manifest;
    this.pack = pack;
    this.model = model;
    this.clips = new Map();
    for (const clip of clipList) this.clips.set(clip.name, clip); // a later clip of the same name wins
    this.clipNames = [...this.clips.keys()];
    this.baseHeight = positive(m.heightPx, 150);
    this.size = 1;
    this.current = null;
    this.turnToViewer = number(m.turnToViewer, 0.35);
    this.mixer = new AnimationMixer(model);
    this.box = new Box3();
    this.rect = { left: 0, right: 0, top: 0, bottom: 0 };
    this.pending = new Map(); // play-once action -> its completions

    this.mixer.addEventListener('finished', (e) => this.settle(e.action));

    // Animated limbs leave their static bounds; never cull them at the edges.
    model.traverse((o) => { o.frustumCulled = false; });
    model.updateMatrixWorld(true);
    const raw = new Box3().setFromObject(model).getSize(new Vector3());
    const factor = this.baseHeight / Math.max(raw.y, 0.000001);
    model.scale.multiplyScalar(factor);
    model.updateMatrixWorld(true);
    const box = new Box3().setFromObject(model);
    const centre = box.getCenter(new Vector3());
    model.position.x -= centre.x;
    model.position.z -= centre.z;
    model.position.y -= box.min.y;
    model.updateMatrixWorld(true);

    const forward = typeof m.forward === 'string' ? m.forward : '+z';
    const alongX = forward.endsWith('x');
    this.baseLength = (alongX ? raw.x : raw.z) * factor;
    this.baseDepth = (alongX ? raw.z : raw.x) * factor;

    this.root = new Group();
    this.tilt = new Group();
    this.tilt.rotation.x = number(m.tiltToViewer, 0.15);
    this.heading = new Group();
    this.align = new Group();
    this.align.rotation.y = alignmentYaw(forward);
    this.align.add(model);
    this.heading.add(this.align);
    this.tilt.add(this.heading);
    this.root.add(this.tilt);

    shadowGeometry ??= new PlaneGeometry(1, 1);
    this.shadow = new Mesh(shadowGeometry, new MeshBasicMaterial({
      map: sharedShadowTexture(), transparent: true, opacity: 0.45, depthWrite: false, depthTest: false,
    }));
    this.shadow.renderOrder = -1;
    this.shadow.frustumCulled = false;
    this.root.add(this.shadow);

    const walk = this.resolve('walk');
    // A walk clip at speed 0 or below would never arrive and hold the session.
    this.baseSpeed = positive(m.walkSpeed, 2) * this.baseHeight * positive(walk ? walk.speed : 1, 1);
    this.yaw = 0;
    this.yawTarget = 0;
    this.update(0);
  }

  get heightPx() { return this.baseHeight * this.size; }
  get lengthPx() { return this.baseLength * this.size; }
  get speedPx() { return this.baseSpeed * this.size; }

  setSizePercent(percent) {
    const p = Number.isFinite(percent) ? percent : 100;
    this.size = Math.min(400, Math.max(25, p)) / 100;
    this.root.scale.setScalar(this.size);
  }

  lookup(role) {
    return lookupRole(this.pack.manifest.animations, (name) => this.clips.has(name), role);
  }

  resolve(role) {
    return resolveRole(this.pack.manifest.animations, this.clipNames, role);
  }

  has(role) {
    return this.lookup(role) !== null;
  }

  playsOnce(role) {
    const r = this.resolve(role);
    return !!r && !r.loop;
  }

  // Starts a role; resolves at once for a looping clip, when the clip ends
  // for a play-once clip, and at once when the role has no clip.
  play(role, fade = 0.3) {
    const r = this.resolve(role);
    if (!r) return Promise.resolve();
    const action = this.mixer.clipAction(this.clips.get(r.clip));
    if (action === this.current && r.loop && action.isRunning()) return Promise.resolve();
    // Whoever waited on a clip that is now cut short must not wait forever.
    if (this.current) this.settle(this.current);
    this.settle(action);
    action.reset();
    action.enabled = true;
    action.setEffectiveTimeScale(r.speed);
    action.setEffectiveWeight(1);
    if (r.loop) {
      action.setLoop(LoopRepeat, Infinity);
      action.clampWhenFinished = false;
    } else {
      action.setLoop(LoopOnce, 1);
      action.clampWhenFinished = true;
    }
    if (this.current && this.current !== action) this.current.crossFadeTo(action, fade, false);
    action.play();
    this.current = action;
    if (r.loop) return Promise.resolve();
    return new Promise((done) => {
      if (!this.pending.has(action)) this.pending.set(action, []);
      this.pending.get(action).push(done);
    });
  }

  settle(action) {
    const waiting = this.pending.get(action);
    if (!waiting) return;
    this.pending.delete(action);
    for (const done of waiting) done();
  }

  face(direction, snap = false) {
    this.yawTarget = facingYaw(direction, this.turnToViewer);
    if (snap) this.yaw = this.yawTarget;
    this.heading.rotation.y = this.yaw;
  }

  update(dt) {
    this.mixer.update(dt);
    this.yaw = stepYaw(this.yaw, this.yawTarget, dt);
    this.heading.rotation.y = this.yaw;
    this.shadow.scale.set(shadowWidth(this.baseLength, this.baseDepth, this.yaw), 0.16 * this.baseHeight, 1);
  }

  // The on-screen box in page pixels, y downward. The returned object is
  // reused by the next call.
  screenRect(stageHeight) {
    this.root.updateMatrixWorld(true);
    this.box.setFromObject(this.model);
    this.rect.left = this.box.min.x;
    this.rect.right = this.box.max.x;
    this.rect.top = stageHeight - this.box.max.y;
    this.rect.bottom = stageHeight - this.box.min.y;
    return this.rect;
  }

  reset() {
    for (const action of [...this.pending.keys()]) this.settle(action);
    this.mixer.stopAllAction();
    this.current = null;
  }
}
