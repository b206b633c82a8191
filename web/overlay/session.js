// The overlay's sessions: one per "wendo://fire", from placing the window to
// `overlay_finished`. Everything that reaches the window or the core goes
// through the shell module handed in, so tests run the page with a fake.
import * as rules from './rules.js';
import { showHearts } from './bubble.js';

export class Overlay {
  // deps: { shell: { invoke, invokeWithRetry, listen, currentWindow },
  //         resolvePack, loadCharacter(pack), stage, bubble, layer, canvas,
  //         motion: { reduced }, win }
  constructor(deps) {
    Object.assign(this, deps);
    this.win ??= window;
    this.placement = null;
    this.ignoring = true; // the core shows the window letting clicks through
    this.pollTimer = 0;
    this.polling = false;
    this.pettable = false;
    this.lastMouse = { x: -1, y: -1 };
    this.petHandler = null;
    this.busy = false;
    this.cache = new Map();
    this.answered = false;
    this.respondCall = null;
    this.restRole = 'idle';
    // On Linux the shell takes the rectangles that take clicks as the window's
    // input region (Wayland has no global pointer to poll); elsewhere the page
    // polls the pointer and switches click-through.
    this.byRegion = this.shell.platform === 'linux';
    this.region = null; // { key, at, bubble, rects, span, walk } while reporting
    // The window may be resized at any time in a session (the first one after
    // start-up grows it from its default size): the stage follows each time.
    this.followResize = () => {
      this.stage.resize();
      this.reportRegion(true);
    };
    this.stage.onFrame = () => {
      this.placeBubble();
      this.reportRegion(false);
    };
    this.canvas.addEventListener('click', (e) => this.onCanvasClick(e));
    if (this.byRegion) {
      this.canvas.addEventListener('pointermove', (e) => {
        this.lastMouse = { x: e.clientX, y: e.clientY };
        this.canvas.classList.toggle('hover', this.overCharacter(this.lastMouse));
      });
    }
  }

  async init() {
    await this.shell.listen('wendo://fire', ({ payload }) => { this.run(payload); });
    try {
      const data = await this.shell.invokeWithRetry('get_data', {});
      // A page made for a reminder loads that reminder's character alone.
      if (this.busy) return;
      for (const id of rules.preloadIds(data && data.settings)) this.character(id).catch(() => {});
    } catch { /* preloading is only a head start */ }
  }

  // Character cache: id -> pending { character, usedFallback } or null.
  character(id) {
    if (this.cache.has(id)) return this.cache.get(id);
    const pending = (async () => {
      const resolved = await this.resolvePack(id);
      if (!resolved) return null;
      try {
        return { character: await this.loadCharacter(resolved.pack), usedFallback: resolved.usedFallback };
      } catch (error) {
        console.error('wendo: could not load character', error);
        this.cache.delete(id); // the next session tries again
        return null;
      }
    })();
    this.cache.set(id, pending);
    return pending;
  }

  delay(ms) {
    return new Promise((done) => this.win.setTimeout(done, ms));
  }

  async run(payload) {
    if (this.busy) return; // the core holds reminders while one is on screen
    this.busy = true;
    this.answered = false;
    this.respondCall = null;
    const p = payload && typeof payload === 'object' ? payload : {};
    this.win.addEventListener('resize', this.followResize);
    try {
      await this.steps(p);
    } catch (error) {
      console.error('wendo: reminder failed', error);
    }
    await this.finish(p);
  }

  answer(p, action) {
    if (this.answered) return;
    this.answered = true;
    this.respondCall = this.shell.invoke('respond', { id: String(p.id ?? ''), action, test: p.test === true })
      .catch((error) => console.error('wendo: could not send the answer', error));
  }

  async finish(p) {
    this.win.removeEventListener('resize', this.followResize);
    this.answer(p, 'ignored');
    this.stopPoll();
    this.bubble.hide();
    this.stage.stop();
    this.stage.setCharacter(null);
    this.placement = null;
    this.busy = false;
    try { await this.shell.currentWindow.hide(); } catch { /* the core hides it too */ }
    await this.respondCall; // the core hears the answer before the end
    try {
      await this.shell.invoke('overlay_finished', {});
    } catch (error) {
      console.error('wendo: could not finish the reminder', error);
    }
  }

  async steps(p) {
    await this.place(p.screen, p.sizePercent);

    const loaded = await this.character(rules.requestedPack(p));
    const c = loaded ? loaded.character : null;
    if (c) c.setSizePercent(rules.sizePercent(p.sizePercent));
    this.stage.setCharacter(c);
    const note = rules.note(p, loaded);

    this.startPoll();

    if (c) {
      c.reset();
      const W = this.stage.width;
      const stop = rules.stopX(p.stopAt, W, this.placement.cursorX);
      if (this.motion?.reduced) {
        // Less motion: it fades in at its stop, already at rest.
        c.root.position.x = stop;
        c.face('viewer', true);
        c.play(c.has('sit') ? 'sit' : 'idle', 0);
        this.stage.setOpacity(0);
        this.stage.start();
        await this.stage.fadeTo(1);
      } else {
        const from = rules.entry(stop, W, c.lengthPx);
        c.root.position.x = from.x;
        c.face(from.facing, true);
        c.play('walk', 0);
        this.stage.start();
        await this.stage.walkTo(stop);
        c.face('viewer');
        c.play(c.has('sit') ? 'sit' : 'idle', 0.4);
        await this.delay(350);
      }
      this.pettable = true;
      this.restRole = c.has('sit') ? 'sit' : 'idle';
      this.petHandler = () => this.pet(c);
    } else {
      this.stage.start();
    }

    const action = await this.waitForAnswer(p, c, note);
    this.answer(p, action);
    this.bubble.hide();
    this.pettable = false;
    this.petHandler = null;

    if (!c) {
      await this.delay(300);
      return;
    }
    await this.react(c, action);
    if (this.motion?.reduced) {
      await this.stage.fadeTo(0);
      return;
    }
    const W = this.stage.width;
    const away = rules.exit(action, c.root.position.x, W, c.lengthPx);
    c.face(away.facing);
    await this.delay(200);
    c.play('walk', 0.3);
    await this.stage.walkTo(away.x);
  }

  waitForAnswer(p, c, note) {
    const waitMs = rules.waitMs(p.waitSeconds);
    const words = rules.wording(p, Date.now());
    return new Promise((resolve) => {
      let over = false;
      const end = (action) => {
        if (over) return;
        over = true;
        this.win.clearTimeout(sleepTimer);
        this.win.clearTimeout(timeout);
        resolve(action);
      };
      const sleepTimer = this.win.setTimeout(() => {
        if (c && c.has('sleep')) {
          this.restRole = 'sleep';
          c.play('sleep', 0.8);
        }
      }, rules.SLEEP_AT * waitMs);
      const timeout = this.win.setTimeout(() => end('ignored'), waitMs);
      // "Join" opens the meeting and then counts as "done".
      const join = words.join ? {
        label: words.join,
        onJoin: () => {
          this.shell.invoke('join_meeting', { id: String(p.id ?? '') })
            .catch((error) => console.error('wendo: could not open the meeting', error));
          end('done');
        },
      } : null;
      this.bubble.show(words.hi, words.text, words.primary, words.secondary, note,
        () => end('done'), () => end('snooze'), join, p.title);
    });
  }

  // A play-once clip that never reports its end must not hold the session.
  async playToEnd(c, role, fade) {
    const clip = c.clips.get(c.resolve(role)?.clip);
    const speed = Math.abs(c.resolve(role)?.speed || 1);
    const limit = clip ? (clip.duration / speed) * 1000 + 2000 : 0;
    await Promise.race([c.play(role, fade), this.delay(limit)]);
  }

  async react(c, action) {
    if (action === 'done') {
      this.heartsOver(c, 5);
      if (c.has('happy') && c.playsOnce('happy')) {
        await this.playToEnd(c, 'happy', 0.25);
      } else {
        if (c.has('happy')) c.play('happy', 0.25);
        await this.delay(1200);
      }
    } else if (c.has('sad')) {
      if (c.playsOnce('sad')) await this.playToEnd(c, 'sad', 0.3);
      else {
        c.play('sad', 0.3);
        await this.delay(1200);
      }
    } else {
      await this.delay(400);
    }
  }

  heartsOver(c, count) {
    const r = c.screenRect(this.stage.height);
    showHearts(this.layer, (r.left + r.right) / 2, r.top + 10, count, this.win);
  }

  pet(c) {
    this.heartsOver(c, 3);
    if (!c.has('pet')) return;
    c.play('pet', 0.25).then(() => {
      if (this.pettable && this.stage.character === c) c.play(this.restRole, 0.4);
    });
  }

  async place(screen, percent) {
    const w = this.shell.currentWindow;
    // Null where the shell cannot know it (native Wayland): no monitor under
    // it, and "mouse" stops in the middle.
    const cursor = await w.cursorPosition();
    const under = async () => (cursor ? w.monitorFromPoint(cursor.x, cursor.y) : null);
    const monitor = screen === 'primary'
      ? (await w.primaryMonitor()) ?? (await under())
      : (await under()) ?? (await w.primaryMonitor());
    if (!monitor) throw new Error('no monitor found');
    const box = rules.windowBox(monitor, percent);
    const resized = new Promise((done) => {
      const over = () => {
        this.win.clearTimeout(timer);
        this.win.removeEventListener('resize', over);
        done();
      };
      const timer = this.win.setTimeout(over, 200);
      this.win.addEventListener('resize', over);
    });
    // There the compositor puts the window on the output in use unless one is named.
    if (cursor || screen === 'primary') await w.setPosition(box.x, box.y);
    await w.setSize(box.width, box.height);
    await w.show();
    await resized;
    this.stage.resize();
    this.placement = { originX: box.x, originY: box.y, scale: box.scale, cursorX: cursor ? (cursor.x - box.x) / box.scale : NaN };
  }

  placeBubble() {
    const anchor = rules.bubbleAnchor(this.stage.characterRect(), this.stage.width, this.stage.height);
    this.bubble.place(anchor, this.stage.width);
  }

  overCharacter(point) {
    return this.pettable && rules.inside(point, this.stage.characterRect(), 4);
  }

  // Sends the input region when it changed: at once when the bubble came or
  // went, the character became pettable or not, or the page was resized;
  // otherwise at most every REGION_MS. The character takes clicks only while
  // it can be petted: walking in, reacting and walking off, it lets them
  // through to the windows beneath like the rest of the page.
  reportRegion(force) {
    const reg = this.region;
    if (!reg) return;
    const c = this.stage.character;
    const charRect = this.stage.characterRect();
    const bubbleRect = this.bubble.rect();
    const pettable = this.pettable && !!c;
    const rects = rules.inputRects(pettable ? charRect : null, bubbleRect);
    // While walking, everything from where the walk began to where it ends is
    // shown, so a window sized to it holds still for the whole walk.
    const walk = this.stage.walk ?? null;
    if (walk !== reg.walk) {
      reg.walk = walk;
      reg.span = null;
      if (walk && c && charRect) {
        const dx = walk.x - c.root.position.x;
        reg.span = { left: charRect.left + Math.min(0, dx), right: charRect.right + Math.max(0, dx),
          top: charRect.top, bottom: charRect.bottom };
      }
    }
    const shown = rules.shownRect([charRect, bubbleRect, reg.span], this.stage.width, this.stage.height);
    const key = JSON.stringify([rects, shown]);
    if (key === reg.key) return;
    const now = Date.now();
    const bubble = !!bubbleRect;
    if (!force && bubble === reg.bubble && pettable === reg.pettable && now - reg.at < rules.REGION_MS) return;
    Object.assign(reg, { key, at: now, bubble, pettable, rects });
    this.shell.currentWindow.setInputRegion(rects, shown).catch(() => {});
  }

  startPoll() {
    this.stopPoll();
    if (this.byRegion) {
      this.region = { key: '', at: -Infinity, bubble: false, pettable: false, rects: [], span: null, walk: null };
      this.reportRegion(true);
      return;
    }
    this.pollTimer = this.win.setInterval(() => this.poll(), rules.POLL_MS);
  }

  async poll() {
    if (!this.placement || this.polling) return; // window calls of one poll at a time
    this.polling = true;
    try {
      // The window manager may have put the window elsewhere than asked.
      const w = this.shell.currentWindow;
      const [at, origin] = await Promise.all([w.cursorPosition(), w.innerPosition()]);
      const pl = this.placement;
      if (!pl || !this.pollTimer) return; // stopped while asking
      pl.originX = origin.x;
      pl.originY = origin.y;
      const point = { x: (at.x - pl.originX) / pl.scale, y: (at.y - pl.originY) / pl.scale };
      this.lastMouse = point;
      const overChar = this.overCharacter(point);
      const overBubble = this.bubble.visible && rules.inside(point, this.bubble.rect(), 6);
      this.canvas.classList.toggle('hover', overChar);
      const ignore = !(overChar || overBubble);
      if (ignore !== this.ignoring) {
        this.ignoring = ignore;
        await this.shell.currentWindow.setIgnoreCursorEvents(ignore);
      }
    } catch {
      // the next poll tries again
    } finally {
      this.polling = false;
    }
  }

  stopPoll() {
    if (this.region) {
      this.region = null;
      this.shell.currentWindow.setInputRegion([], null).catch(() => {});
    }
    this.win.clearInterval(this.pollTimer);
    this.pollTimer = 0;
    this.pettable = false;
    this.canvas.classList.remove('hover');
    if (!this.ignoring) {
      this.ignoring = true;
      this.shell.currentWindow.setIgnoreCursorEvents(true).catch(() => {});
    }
  }

  onCanvasClick(e) {
    if (!this.petHandler) return;
    if (this.overCharacter({ x: e.clientX, y: e.clientY }) || this.overCharacter(this.lastMouse)) this.petHandler();
  }
}
