// Draws a character with the overlay's own stage and character code
// (web/overlay/stage.js and character.js): the same renderer, lights, scaling,
// tilt, turn and walking speed. The stage fills a window; here it fills a
// canvas of the size given. Used by the contact sheet and the model test in
// the browser, from the static test server (which serves web/ at "/").
import * as THREE from '/vendor/three/build/three.module.js';
import { Stage } from '/overlay/stage.js';
import { Character } from '/overlay/character.js';

export { THREE };

export function createView(canvas, width, height) {
  // The stage reads its size from its window and draws from its frame loop;
  // this one has the canvas's size and draws when asked.
  const win = { innerWidth: width, innerHeight: height, devicePixelRatio: 1, requestAnimationFrame: () => 0, cancelAnimationFrame() {} };
  const stage = new Stage(canvas, win);
  return { stage, width, height };
}

// The pack as the overlay loads it; `manifest` may stand in for its own.
export async function loadCharacter(id, manifest) {
  const base = `/characters/${id}/`;
  const m = manifest ?? await (await fetch(`${base}character.json`)).json();
  return Character.load({ manifest: m, modelUrl: base + m.model, baseUrl: base });
}

export function placeCharacter(view, character) {
  view.stage.setCharacter(character);
  return character;
}

// Seconds one play of a role's clip lasts on the stage (its speed applied).
export function roleSeconds(ch, role) {
  const r = ch.resolve(role);
  return ch.clips.get(r.clip).duration / r.speed;
}

// Poses the character in `role`, `t` seconds into its play, facing 'left',
// 'right' or 'viewer', and draws. A play-once role holds its last frame.
export function pose(view, ch, role, t, facing) {
  ch.reset();
  ch.play(role, 0);
  ch.mixer.setTime(t);
  ch.face(facing, true);
  ch.update(0);
  view.stage.renderer.render(view.stage.scene, view.stage.camera);
}
