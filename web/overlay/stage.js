// The transparent three.js stage that fills the overlay window: renderer,
// orthographic camera in page pixels (origin bottom left, y up), lights, the
// frame loop, walking the character to a target x and, with less motion,
// fading the stage in and out instead.
import {
  ACESFilmicToneMapping, DirectionalLight, HemisphereLight, OrthographicCamera, PMREMGenerator,
  Scene, Timer, WebGLRenderer,
} from '/vendor/three/build/three.module.js';
import { RoomEnvironment } from '/vendor/three/examples/jsm/environments/RoomEnvironment.js';
import { isSoftwareRenderer } from './rules.js';

const MAX_FRAME_SECONDS = 0.05;
const FADE_SECONDS = 0.4;
const FILLS = 8;
const SOFTWARE_FILLS_MS = 8;

// Whether WebGL rasterises on the CPU. Chromium names its renderer; WebKit
// masks the name, so a few multisampled full-size fills on a throwaway
// context are timed too: a GPU does them in well under a millisecond each, a
// software rasteriser needs several.
function softwareWebGL(doc) {
  let gl = null;
  try {
    const canvas = doc.createElement('canvas');
    canvas.width = 2048;
    canvas.height = 1024;
    gl = canvas.getContext('webgl2', { antialias: true });
    if (!gl) return false;
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    if (info && isSoftwareRenderer(gl.getParameter(info.UNMASKED_RENDERER_WEBGL))) return true;
    const pixel = new Uint8Array(4);
    const fill = (i) => {
      gl.clearColor((i % 4) / 4, 0.2, 0.3, 0.5);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel); // waits for the fill
    };
    fill(0);
    let best = Infinity;
    for (let round = 0; round < 2; round++) {
      const t0 = performance.now();
      for (let i = 0; i < FILLS; i++) fill(i);
      best = Math.min(best, performance.now() - t0);
    }
    return best > SOFTWARE_FILLS_MS;
  } catch {
    return false;
  } finally {
    gl?.getExtension('WEBGL_lose_context')?.loseContext();
  }
}

export class Stage {
  constructor(canvas, win = window) {
    this.win = win;
    // Multisampling costs a software rasteriser 40 % of its frames (24.6 ->
    // 40.7 frames/s on SwiftShader, 14.7 -> 25.4 in WebKitGTK on llvmpipe;
    // bench/overlay/); a GPU keeps it.
    this.software = softwareWebGL(canvas.ownerDocument);
    this.renderer = new WebGLRenderer({
      canvas, alpha: true, antialias: !this.software, premultipliedAlpha: true, powerPreference: 'low-power',
    });
    this.renderer.setClearColor(0x000000, 0);
    this.renderer.toneMapping = ACESFilmicToneMapping;
    this.renderer.toneMappingExposure = 1.05;

    this.scene = new Scene();
    this.camera = new OrthographicCamera(0, 1, 1, 0, -5000, 5000);
    this.camera.position.z = 2000;

    const pmrem = new PMREMGenerator(this.renderer);
    const room = new RoomEnvironment();
    this.scene.environment = pmrem.fromScene(room, 0.04).texture;
    room.dispose();
    pmrem.dispose();

    this.scene.add(new HemisphereLight(0xffffff, 0x8d7c6a, 0.9));
    const key = new DirectionalLight(0xfff4e6, 1.8);
    key.position.set(-0.4, 1, 0.8);
    const fill = new DirectionalLight(0xdfe9ff, 0.7);
    fill.position.set(0.6, 0.4, -0.8);
    this.scene.add(key, fill); // their targets stay at the origin

    this.character = null;
    this.onFrame = null;
    this.running = false;
    this.walk = null;
    this.fade = null;
    this.opacity = 1;
    this.timer = new Timer();
    this.frameId = 0;
    this.frames = 0; // drawn frames, read by the speed script
    this.tick = this.tick.bind(this);
    this.resize();
  }

  resize() {
    this.width = Math.max(1, this.win.innerWidth | 0);
    this.height = Math.max(1, this.win.innerHeight | 0);
    this.renderer.setPixelRatio(Math.min(this.win.devicePixelRatio || 1, 2));
    this.renderer.setSize(this.width, this.height, false);
    this.camera.left = 0;
    this.camera.right = this.width;
    this.camera.top = this.height;
    this.camera.bottom = 0;
    this.camera.updateProjectionMatrix();
  }

  setCharacter(character) {
    if (this.character) this.scene.remove(this.character.root);
    this.character = character ?? null;
    if (this.character) {
      this.character.root.position.set(0, 6, 0);
      this.scene.add(this.character.root);
    }
  }

  // Resolves true on arrival, false when cut short by another walk or stop.
  walkTo(x) {
    this.endWalk(false);
    return new Promise((done) => { this.walk = { x, done }; });
  }

  endWalk(arrived) {
    const walk = this.walk;
    this.walk = null;
    if (walk) walk.done(arrived);
  }

  // The whole stage's opacity (the canvas holds the character and its shadow
  // only), at once.
  setOpacity(opacity) {
    this.endFade(false);
    this.showOpacity(opacity);
  }

  showOpacity(opacity) {
    this.opacity = opacity;
    this.renderer.domElement.style.opacity = opacity === 1 ? '' : String(opacity);
  }

  // Resolves true once the stage is at `opacity`, false when cut short by
  // another fade or stop. Stepped by the frame loop, like walking.
  fadeTo(opacity, seconds = FADE_SECONDS) {
    this.endFade(false);
    return new Promise((done) => { this.fade = { to: opacity, rate: 1 / seconds, done }; });
  }

  endFade(arrived) {
    const fade = this.fade;
    this.fade = null;
    if (fade) fade.done(arrived);
  }

  start() {
    if (this.running) return;
    this.running = true;
    this.timer.reset();
    this.frameId = this.win.requestAnimationFrame(this.tick);
  }

  stop() {
    this.running = false;
    this.win.cancelAnimationFrame(this.frameId);
    this.endWalk(false);
    this.setOpacity(1);
    this.renderer.clear();
  }

  characterRect() {
    return this.character ? this.character.screenRect(this.height) : null;
  }

  tick() {
    if (!this.running) return;
    this.timer.update();
    const dt = Math.min(this.timer.getDelta(), MAX_FRAME_SECONDS);
    const c = this.character;
    if (c && this.walk) {
      const root = c.root.position;
      const distance = this.walk.x - root.x;
      const step = c.speedPx * dt;
      if (Math.abs(distance) <= step) {
        root.x = this.walk.x;
        this.endWalk(true);
      } else {
        root.x += Math.sign(distance) * step;
      }
    }
    if (this.fade) {
      const step = this.fade.rate * dt;
      const left = this.fade.to - this.opacity;
      if (Math.abs(left) <= step) {
        this.showOpacity(this.fade.to);
        this.endFade(true);
      } else {
        this.showOpacity(this.opacity + Math.sign(left) * step);
      }
    }
    if (c) c.update(dt);
    if (this.onFrame) this.onFrame();
    this.renderer.render(this.scene, this.camera);
    this.frames++;
    // A walk completion or onFrame may have stopped the loop.
    if (this.running) this.frameId = this.win.requestAnimationFrame(this.tick);
  }
}
