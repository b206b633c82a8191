// The overlay's pure rules, run by node's test runner.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import * as r from '../../web/overlay/rules.js';

const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);

const monitor = (height, scale = 1, y = 0) => ({
  workArea: { position: { x: 1920, y }, size: { width: 2560, height } },
  scaleFactor: scale,
});

describe('window placement', () => {
  const rows = [
    // name, work area height, scale, sizePercent, expected height
    ['size 100 at scale 1', 1400, 1, 100, 460],
    ['size 50 never lowers the window', 1400, 1, 50, 460],
    ['size 200 doubles it', 1400, 1, 200, 920],
    ['size 200 capped by a low work area', 800, 1, 200, 800],
    ['scale 1.5 counts physical pixels', 1400, 1.5, 100, 690],
    ['scale 1.25 rounds', 1400, 1.25, 150, 863],
    ['size 1000 is taken as 400', 4000, 1, 1000, 1840],
    ['size not a number is 100', 1400, 1, 'big', 460],
  ];
  for (const [name, waHeight, scale, size, height] of rows) {
    test(name, () => {
      const box = r.windowBox(monitor(waHeight, scale, 40), size);
      assert.deepEqual(box, { x: 1920, y: 40 + waHeight - height, width: 2560, height, scale });
    });
  }
});

describe('stop position', () => {
  const W = 1000;
  const rows = [
    ['left', 'left', 500, 200],
    ['center', 'center', 10, 500],
    ['right', 'right', 10, 800],
    ['mouse at 5 % stops at 15 %', 'mouse', 50, 150],
    ['mouse at 50 %', 'mouse', 500, 500],
    ['mouse at 95 % stops at 85 %', 'mouse', 950, 850],
    ['mouse left of the monitor stops in the middle', 'mouse', -300, 500],
    ['mouse right of the monitor stops in the middle', 'mouse', 1200, 500],
    ['unknown value follows the mouse', 'Mouse', 300, 300],
  ];
  for (const [name, stopAt, cursorX, x] of rows) test(name, () => near(r.stopX(stopAt, W, cursorX), x, name));

  test('enters from the side of its stop, out of sight', () => {
    assert.deepEqual(r.entry(200, W, 50), { fromLeft: true, x: -90, facing: 'right' });
    assert.deepEqual(r.entry(500, W, 50), { fromLeft: false, x: 1090, facing: 'left' });
  });

  test('walks off on after "done", back after anything else', () => {
    const rows = [
      ['done', 200, 'right', 1110],
      ['snooze', 200, 'left', -110],
      ['ignored', 200, 'left', -110],
      ['done', 800, 'left', -110],
      ['snooze', 800, 'right', 1110],
      ['done', 500, 'left', -110], // the middle counts as the right half
    ];
    for (const [answer, x, facing, target] of rows) {
      assert.deepEqual(r.exit(answer, x, W, 50), { facing, x: target }, `${answer} from ${x}`);
    }
  });
});

describe('wording', () => {
  const now = Date.UTC(2026, 0, 5, 9, 0, 0);
  const at = (seconds) => now / 1000 + seconds;
  const rows = [
    ['custom with a name', { kind: 'custom', title: 'Stretch', userName: ' Sam ' },
      { hi: 'Hey Sam, reminder:', text: 'Stretch', primary: 'Done', secondary: 'Remind me later' }],
    ['a name of spaces is no name', { kind: 'other', title: 'Stretch', userName: '   ' },
      { hi: 'Reminder:', text: 'Stretch', primary: 'Done', secondary: 'Remind me later' }],
    ['water', { kind: 'water', title: 'ignored title', userName: 'Sam' },
      { hi: 'Hey Sam,', text: 'did you drink water?', primary: 'Yes, done', secondary: 'Remind me later' }],
    ['water without a name', { kind: 'water', title: 'x', userName: '' },
      { hi: 'Hey there,', text: 'did you drink water?', primary: 'Yes, done', secondary: 'Remind me later' }],
    ['meeting in 10 minutes', { kind: 'meeting', title: 'Standup', userName: 'Sam', eventStart: at(600) },
      { hi: 'Heads up Sam,', text: 'Standup starts in 10 minutes', primary: 'Got it', secondary: 'Remind me again' }],
    ['meeting without a name', { kind: 'meeting', title: 'Standup', userName: '', eventStart: at(600) },
      { hi: 'Heads up,', text: 'Standup starts in 10 minutes', primary: 'Got it', secondary: 'Remind me again' }],
    ['meeting with a link', { kind: 'meeting', title: 'Standup', userName: '', eventStart: at(600), joinUrl: 'https://zoom.us/j/1' },
      { hi: 'Heads up,', text: 'Standup starts in 10 minutes', primary: 'Got it', secondary: 'Remind me again', join: 'Join' }],
    ['meeting with a link that is not https', { kind: 'meeting', title: 'Standup', userName: '', eventStart: at(600), joinUrl: 'javascript:alert(1)' },
      { hi: 'Heads up,', text: 'Standup starts in 10 minutes', primary: 'Got it', secondary: 'Remind me again' }],
    ['a link on another kind', { kind: 'custom', title: 'Tea', userName: '', joinUrl: 'https://zoom.us/j/1' },
      { hi: 'Reminder:', text: 'Tea', primary: 'Done', secondary: 'Remind me later' }],
    ['meeting without a start reads as a reminder', { kind: 'meeting', title: 'Standup', userName: '', eventStart: null },
      { hi: 'Reminder:', text: 'Standup', primary: 'Done', secondary: 'Remind me later' }],
  ];
  for (const [name, p, expected] of rows) test(name, () => assert.deepEqual(r.wording(p, now), expected));

  test('time phrase rounds to whole minutes', () => {
    const rows = [
      [30, 'starts in 1 minute'],
      [29, 'is starting now'],
      [0, 'is starting now'],
      [-600, 'is starting now'],
      [89, 'starts in 1 minute'],
      [90, 'starts in 2 minutes'],
    ];
    for (const [seconds, phrase] of rows) assert.equal(r.timePhrase(at(seconds), now), phrase, `${seconds} s`);
  });

  test('note', () => {
    const fox = { usedFallback: true };
    const own = { usedFallback: false };
    const rows = [
      [{ test: false, character: 'robot' }, own, null],
      [{ test: true, character: 'robot' }, own, 'Test reminder'],
      [{ test: true, character: 'kitten' }, fox, 'Test reminder · "kitten" has no model yet, so the demo fox is standing in'],
      [{ test: false, character: '' }, fox, '"cat" has no model yet, so the demo fox is standing in'],
      [{ test: false, character: 'dog' }, null, 'No character model found'],
      [{ test: true, character: 'dog' }, null, 'Test reminder · No character model found'],
    ];
    for (const [p, loaded, expected] of rows) assert.equal(r.note(p, loaded), expected);
  });
});

describe('bubble placement', () => {
  const rows = [
    // name, anchor, w, h, page width, expected
    ['centred over the anchor', { x: 500, top: 300 }, 280, 120, 1000, { left: 360, top: 170, tail: 140 }],
    ['clamped at the left edge, tail follows the anchor', { x: 60, top: 300 }, 280, 120, 1000, { left: 8, top: 170, tail: 52 }],
    ['tail kept off the rounded corner', { x: 10, top: 300 }, 280, 120, 1000, { left: 8, top: 170, tail: 22 }],
    ['clamped at the right edge', { x: 990, top: 300 }, 280, 120, 1000, { left: 712, top: 170, tail: 258 }],
    ['page narrower than the bubble', { x: 100, top: 300 }, 280, 120, 200, { left: 8, top: 170, tail: 92 }],
    ['never above the window top', { x: 500, top: 50 }, 280, 120, 1000, { left: 360, top: 8, tail: 140 }],
    ['rounded to whole pixels', { x: 500.6, top: 300.4 }, 281, 120.3, 1000, { left: 360, top: 170, tail: 141 }],
  ];
  for (const [name, anchor, w, h, pw, expected] of rows) test(name, () => assert.deepEqual(r.bubblePlacement(anchor, w, h, pw), expected));

  test('anchor is the character top middle, or the bottom middle without one', () => {
    assert.deepEqual(r.bubbleAnchor({ left: 100, right: 200, top: 250, bottom: 454 }, 1000, 460), { x: 150, top: 250 });
    assert.deepEqual(r.bubbleAnchor(null, 1000, 460), { x: 500, top: 440 });
  });

  test('hit boxes grow by the margin', () => {
    const box = { left: 10, right: 20, top: 10, bottom: 20 };
    assert.ok(r.inside({ x: 6, y: 24 }, box, 4));
    assert.ok(!r.inside({ x: 5.9, y: 15 }, box, 4));
    assert.ok(!r.inside({ x: 15, y: 15 }, null, 4));
  });
});

describe('input region', () => {
  const char = { left: 100.5, right: 200.2, top: 250.7, bottom: 454 };
  const bubble = { left: 10, right: 290, top: 100, bottom: 230 };
  const rows = [
    // name, character, bubble, expected rectangles (bubble first)
    ['nothing on the page takes nothing', null, null, []],
    ['a character alone, grown by 4 to whole pixels', char, null, [{ x: 96, y: 246, width: 109, height: 212 }]],
    ['bubble and character, the bubble grown by 6', char, bubble,
      [{ x: 4, y: 94, width: 292, height: 142 }, { x: 96, y: 246, width: 109, height: 212 }]],
    ['an empty rectangle takes nothing', { left: 5, right: 5, top: 1, bottom: 9 }, null, []],
  ];
  for (const [name, c, b, expected] of rows) test(name, () => assert.deepEqual(r.inputRects(c, b), expected));
});

describe('shown rectangle', () => {
  const W = 1280;
  const H = 460;
  const rows = [
    // name, rectangles, expected
    ['nothing shown', [null, null], null],
    ['a standing character: margins, room for hearts, snapped to the grid, cut at the page',
      [{ left: 600, right: 700, top: 250, bottom: 454 }], { x: 544, y: 96, width: 224, height: 364 }],
    ['a walk span near the left edge starts at 0',
      [{ left: -150, right: 640, top: 300, bottom: 454 }], { x: 0, y: 160, width: 704, height: 300 }],
    ['character and bubble make one rectangle',
      [{ left: 600, right: 700, top: 250, bottom: 454 }, { left: 510, right: 790, top: 110, bottom: 240 }],
      { x: 448, y: 0, width: 416, height: 460 }],
    ['wholly off the page', [{ left: -400, right: -200, top: 300, bottom: 454 }], null],
  ];
  for (const [name, rects, expected] of rows) test(name, () => assert.deepEqual(r.shownRect(rects, W, H), expected));

  test('holds every input rectangle and stays in the page', () => {
    for (let x = -300; x < 1500; x += 37) {
      const c = { left: x, right: x + 130, top: 260 + (x % 7), bottom: 454 };
      const shown = r.shownRect([c], W, H);
      if (x + 130 + 4 <= 0 || x - 4 >= W) continue;
      for (const i of r.inputRects(c, null)) {
        const left = Math.max(0, i.x);
        const right = Math.min(W, i.x + i.width);
        assert.ok(shown.x <= left && shown.x + shown.width >= right && shown.y <= i.y, `x ${x}`);
        assert.ok(shown.x >= 0 && shown.y >= 0 && shown.x + shown.width <= W && shown.y + shown.height <= H, `x ${x}`);
      }
    }
  });
});

describe('hearts', () => {
  test('five hearts spread around the middle, alternating colours', () => {
    const h = r.hearts(100, 50);
    assert.deepEqual(h.map((x) => x.left), [61, 75, 89, 103, 117]);
    assert.deepEqual(h.map((x) => x.drift), [-20, -10, 0, 10, 20]);
    assert.deepEqual(h.map((x) => x.delayMs), [0, 70, 140, 210, 280]);
    assert.deepEqual(h.map((x) => x.removeAfterMs), [1600, 1670, 1740, 1810, 1880]);
    assert.deepEqual(h.map((x) => x.fill), ['#5eead4', '#14b8a6', '#5eead4', '#14b8a6', '#5eead4']);
    assert.ok(h.every((x) => x.top === 40));
  });

  test('three hearts', () => assert.deepEqual(r.hearts(0, 0, 3).map((x) => x.drift), [-10, 0, 10]));
});

describe('roles', () => {
  const dog = {
    walk: 'Walk', idle: 'Idle', happy: { clip: 'Jump', loop: false },
  };
  const dogClips = ['Extra', 'Walk', 'Idle', 'Jump'];
  const fox = { walk: 'Walk', idle: 'Survey' };
  const foxClips = ['Survey', 'Walk', 'Run'];
  const rows = [
    ['own entry', dog, dogClips, 'happy', { clip: 'Jump', loop: false, speed: 1 }],
    ['sit falls back to idle', dog, dogClips, 'sit', { clip: 'Idle', loop: true, speed: 1 }],
    ['sad falls back to idle', dog, dogClips, 'sad', { clip: 'Idle', loop: true, speed: 1 }],
    ['sleep falls back to idle through sit', dog, dogClips, 'sleep', { clip: 'Idle', loop: true, speed: 1 }],
    ['pet plays happy once', dog, dogClips, 'pet', { clip: 'Jump', loop: false, speed: 1 }],
    ['fox happy plays idle', fox, foxClips, 'happy', { clip: 'Survey', loop: true, speed: 1 }],
    ['a mapped clip the model lacks counts as unmapped',
      { walk: 'Walk', idle: 'Missing', sleep: { clip: 'Nap', speed: 0.5 } }, ['Walk', 'Nap', 'Other'], 'idle',
      { clip: 'Nap', loop: true, speed: 1 }],
    ['object entry keeps its speed and loops unless false',
      { walk: 'Walk', sleep: { clip: 'Nap', speed: 0.5, loop: 'no' } }, ['Walk', 'Nap'], 'sleep',
      { clip: 'Nap', loop: true, speed: 0.5 }],
    ['nothing mapped plays the first clip that is not the walk', { walk: 'Walk' }, ['Walk', 'Wave'], 'pet',
      { clip: 'Wave', loop: true, speed: 1 }],
    ['only a walk clip plays the walk', { walk: 'Walk' }, ['Walk'], 'idle', { clip: 'Walk', loop: true, speed: 1 }],
    ['walk has no fallback', { walk: 'Gone' }, ['Walk'], 'walk', null],
    ['no clips at all', { walk: 'Walk' }, [], 'idle', null],
  ];
  for (const [name, animations, clips, role, expected] of rows) {
    test(name, () => assert.deepEqual(r.resolveRole(animations, clips, role), expected));
  }

  test('lookup reads the role itself only', () => {
    const has = (n) => dogClips.includes(n);
    assert.equal(r.lookupRole(dog, has, 'sit'), null);
    assert.equal(r.lookupRole(fox, (n) => foxClips.includes(n), 'happy'), null);
    assert.deepEqual(r.lookupRole(dog, has, 'idle'), { clip: 'Idle', loop: true, speed: 1 });
  });
});

describe('turning', () => {
  test('facing angles', () => {
    near(r.facingYaw('right', 0.35), Math.PI / 2 - 0.35, 'right');
    near(r.facingYaw('left', 0.35), -Math.PI / 2 + 0.35, 'left');
    near(r.facingYaw('viewer', 0.35), 0, 'viewer');
    near(r.facingYaw('right', undefined), Math.PI / 2 - 0.35, 'default turn');
  });

  test('yaw steps at 5 rad/s and lands exactly', () => {
    const target = r.facingYaw('right', 0.35);
    let yaw = 0;
    const seen = [];
    for (let i = 0; i < 20 && yaw !== target; i++) {
      yaw = r.stepYaw(yaw, target, 0.05);
      seen.push(yaw);
    }
    // 1.2208 rad at 0.25 rad a frame: four steps, then the target itself.
    assert.deepEqual(seen.slice(0, 4).map((y) => +y.toFixed(6)), [0.25, 0.5, 0.75, 1]);
    assert.equal(seen.length, 5);
    assert.equal(seen[4], target);
    near(r.stepYaw(1, -1, 0.1), 0.5, 'turning back');
  });

  test('alignment turns every forward axis to face the viewer', () => {
    near(r.alignmentYaw('+z'), 0, '+z');
    near(r.alignmentYaw('-z'), Math.PI, '-z');
    near(r.alignmentYaw('+x'), -Math.PI / 2, '+x');
    near(r.alignmentYaw('-x'), Math.PI / 2, '-x');
  });

  test('shadow width follows the turn', () => {
    near(r.shadowWidth(100, 40, 0), 44, 'facing the viewer');
    near(r.shadowWidth(100, 40, Math.PI / 2), 110, 'side on');
    near(r.shadowWidth(10, 40, Math.PI / 2), 44, 'never narrower than its depth');
  });
});

describe('settings the page brings into range', () => {
  test('waiting time', () => {
    const rows = [[5, 10000], [60, 60000], [600, 600000], [4e9, 600000], [undefined, 60000], ['30', 30000]];
    for (const [seconds, ms] of rows) assert.equal(r.waitMs(seconds), ms, String(seconds));
  });

  test('size', () => {
    const rows = [[10, 25], [1000, 400], [150, 150], [null, 100]];
    for (const [value, percent] of rows) assert.equal(r.sizePercent(value), percent, String(value));
  });

  test('preloaded ids', () => {
    assert.deepEqual(r.preloadIds({ character: '', characters: ['dog', 'cat', 'dog', 7] }), ['cat', 'dog']);
    assert.deepEqual(r.preloadIds({ character: 'robot', characters: [] }), ['robot']);
    assert.deepEqual(r.preloadIds(undefined), ['cat']);
  });
});

test('software WebGL renderers are recognised', () => {
  const rows = [
    ['ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)', true],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', true],
    ['softpipe', true],
    ['ANGLE (Microsoft, Microsoft Basic Render Driver Direct3D11 vs_5_0 ps_5_0)', true],
    ['Mesa Intel(R) UHD Graphics 620 (KBL GT2)', false],
    ['ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)', false],
    ['', false],
  ];
  for (const [name, software] of rows) assert.equal(r.isSoftwareRenderer(name), software, name);
});
