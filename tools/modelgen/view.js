// Draws a character the way the overlay stage does: transparent WebGL canvas,
// ACES tone mapping, room environment light, a hemisphere light and a warm key
// and cool fill; the model scaled to its pack height, tilted and turned toward
// the viewer. Used by the contact sheet and the model test in the browser.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { MeshoptDecoder } from 'three/addons/libs/meshopt_decoder.module.js';
import { RoomEnvironment } from 'three/addons/environments/RoomEnvironment.js';

export { THREE };

export function createView(canvas, width, height) {
  const renderer = new THREE.WebGLRenderer({ canvas, alpha: true, antialias: true, premultipliedAlpha: true, preserveDrawingBuffer: true, powerPreference: 'low-power' });
  renderer.setPixelRatio(1);
  renderer.setSize(width, height, false);
  renderer.setClearColor(0x000000, 0);
  renderer.toneMapping = THREE.ACESFilmicToneMapping;
  renderer.toneMappingExposure = 1.05;
  const scene = new THREE.Scene();
  const pmrem = new THREE.PMREMGenerator(renderer);
  scene.environment = pmrem.fromScene(new RoomEnvironment(), 0.04).texture;
  pmrem.dispose();
  scene.add(new THREE.HemisphereLight(0xffffff, 0x8d7c6a, 0.9));
  const key = new THREE.DirectionalLight(0xfff4e6, 1.8);
  key.position.set(-0.4, 1, 0.8);
  const fill = new THREE.DirectionalLight(0xdfe9ff, 0.7);
  fill.position.set(0.6, 0.4, -0.8);
  scene.add(key, key.target, fill, fill.target);
  const camera = new THREE.OrthographicCamera(0, width, height, 0, -5000, 5000);
  camera.position.z = 2000;
  return { renderer, scene, camera, width, height };
}

export async function loadModel(url) {
  const loader = new GLTFLoader();
  loader.setMeshoptDecoder(MeshoptDecoder);
  return loader.loadAsync(url);
}

// Scale to heightPx, stand on the origin, then tilt and turn as the stage does.
export function placeCharacter(view, gltf, manifest) {
  const model = gltf.scene;
  model.traverse((o) => { o.frustumCulled = false; });
  model.updateMatrixWorld(true);
  const box = new THREE.Box3().setFromObject(model);
  const size = box.getSize(new THREE.Vector3());
  const factor = (manifest.heightPx ?? 150) / Math.max(size.y, 1e-6);
  model.scale.multiplyScalar(factor);
  model.updateMatrixWorld(true);
  box.setFromObject(model);
  const centre = box.getCenter(new THREE.Vector3());
  model.position.x -= centre.x;
  model.position.z -= centre.z;
  model.position.y -= box.min.y;
  const root = new THREE.Group();
  const tilt = new THREE.Group();
  tilt.rotation.x = manifest.tiltToViewer ?? 0.15;
  const heading = new THREE.Group();
  root.add(tilt);
  tilt.add(heading);
  heading.add(model);
  view.scene.add(root);
  const mixer = new THREE.AnimationMixer(model);
  const clips = new Map(gltf.animations.map((c) => [c.name, c]));
  return { root, heading, model, mixer, clips, turn: manifest.turnToViewer ?? 0.35 };
}

export function clipEntry(manifest, role) {
  const e = manifest.animations?.[role];
  if (e === undefined) return null;
  return typeof e === 'string' ? { clip: e, loop: true, speed: 1 } : { clip: e.clip, loop: e.loop !== false, speed: e.speed ?? 1 };
}

// Pose the character with one clip at time t (seconds) and draw.
// A play-once entry is clamped, as on the stage, so its end holds the last frame.
export function pose(view, ch, clipName, t, facing, loop = true) {
  ch.mixer.stopAllAction();
  const clip = ch.clips.get(clipName);
  if (!clip) throw new Error(`no clip ${clipName}`);
  const action = ch.mixer.clipAction(clip);
  action.setLoop(loop ? THREE.LoopRepeat : THREE.LoopOnce, loop ? Infinity : 1);
  action.clampWhenFinished = !loop;
  action.reset().play();
  ch.mixer.setTime(t);
  ch.heading.rotation.y = facing === 'right' ? Math.PI / 2 - ch.turn : facing === 'left' ? -Math.PI / 2 + ch.turn : 0;
  view.renderer.render(view.scene, view.camera);
}
