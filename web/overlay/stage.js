// The transparent three.js stage that fills the overlay window: renderer,
// orthographic camera in page pixels (origin bottom left, y up), lights, the
// frame loop and walking the character to a target x.
import {
  ACESFilmicToneMapping, DirectionalLight, HemisphereLight, OrthographicCamera, PMREMGenerator,
  Scene, Timer, WebGLRenderer,
} from '/vendor/three/build/three.module.js';
import { RoomEnvironment } from '/vendor/three/examples/jsm/environments/RoomEnvironment.js';
import { isSoftwareRenderer } from './rules.js';

const MAX_FRAME_SECONDS = 0.05;

// The WebGL renderer's name, from a throwaway context, or '' when hidden.
function rendererName(doc) {
  try {
    const gl = doc.createElement('canvas').getContext('webgl2');
    if (!gl) return '';
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return name;
  } catch {
    return '';
  }
}

export class Stage {
  constructor(canvas, win = window) {
    this.win = win;
    // Multisampling costs a software rasteriser about 40 % of its frames
    // (bench/overlay/speed.mjs); a GPU keeps it.
    this.software = isSoftwareRenderer(rendererName(canvas.ownerDocument));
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
    if (c) c.update(dt);
    if (this.onFrame) this.onFrame();
    this.renderer.render(this.scene, this.camera);
    this.frames++;
    // A walk completion or onFrame may have stopped the loop.
    if (this.running) this.frameId = this.win.requestAnimationFrame(this.tick);
  }
}
