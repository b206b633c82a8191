// The overlay page: builds the stage and the bubble and waits for reminders.
import * as shell from '/shared/shell.js';
import { resolvePack } from '/shared/packs.js';
import { SpeechBubble } from './bubble.js';
import { Character } from './character.js';
import { MOTION_EVENT, MotionPreference } from './motion.js';
import { Overlay } from './session.js';
import { Stage } from './stage.js';
import { loadCatalogue } from '/shared/translate.js';

// Without WebGL the reminder still shows: the bubble alone, at the bottom
// middle, placed each frame like with a character.
class BubbleOnlyStage {
  constructor(win = window) {
    this.win = win;
    this.character = null;
    this.onFrame = null;
    this.running = false;
    this.frames = 0;
    this.resize();
  }

  resize() {
    this.width = Math.max(1, this.win.innerWidth | 0);
    this.height = Math.max(1, this.win.innerHeight | 0);
  }

  setCharacter() {}
  walkTo() { return Promise.resolve(false); }
  characterRect() { return null; }

  start() {
    if (this.running) return;
    this.running = true;
    const tick = () => {
      if (!this.running) return;
      if (this.onFrame) this.onFrame();
      this.win.requestAnimationFrame(tick);
    };
    this.win.requestAnimationFrame(tick);
  }

  stop() { this.running = false; }
}

// The overlay is made once the core runs, so one ask is enough; a character
// takes far longer to load than the answer, so the bubble is worded in time.
loadCatalogue(shell.invoke);

const canvas = document.getElementById('stage');
const layer = document.getElementById('ui');
let stage;
let loadCharacter = (pack) => Character.load(pack);
try {
  stage = new Stage(canvas);
} catch (error) {
  console.error('wendo: could not create the 3D stage', error);
  stage = new BubbleOnlyStage();
  loadCharacter = () => Promise.reject(new Error('no 3D stage'));
}

// Listening before the first call: the shell's word on motion comes first.
const motion = new MotionPreference();
shell.listen(MOTION_EVENT, ({ payload }) => motion.fromShell(payload));

const overlay = new Overlay({
  shell, resolvePack, loadCharacter, stage, motion,
  bubble: new SpeechBubble(layer), layer, canvas,
});
// Read by the page tests and the speed script.
Object.defineProperty(window, '__wendoOverlay', { value: overlay });
overlay.init().catch((error) => console.error('wendo: the overlay could not start', error));
