// End-to-end harness: the real Wendo under a private Xvfb with a compositor and
// a private D-Bus session, driven through WebKitWebDriver, the tray through
// D-Bus and the mouse through xdotool (WebDriver clicks ignore input shapes).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(fn, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// Waits until the overlay takes clicks at screen point (x, y), or lets them
// through: where the page reports an input region (Linux), once the region it
// sent holds the point or not; elsewhere once its pointer poll has seen the
// pointer there and set click-through to match.
export function pointerPolled(wendo, x, y, clickThrough) {
  return waitFor(() => wendo.exec(`
    const ov = window.__wendoOverlay, pl = ov.placement, m = ov.lastMouse;
    if (!pl) return false;
    if (ov.byRegion) {
      const px = (${x} - pl.originX) / pl.scale, py = (${y} - pl.originY) / pl.scale;
      const taken = !!ov.region && ov.region.rects.some((r) => px >= r.x && px < r.x + r.width && py >= r.y && py < r.y + r.height);
      return taken === ${!clickThrough};
    }
    return !!m && !ov.polling && ov.ignoring === ${clickThrough} &&
      Math.abs(pl.originX + m.x * pl.scale - ${x}) < 1 && Math.abs(pl.originY + m.y * pl.scale - ${y}) < 1;`),
  { what: `the overlay to ${clickThrough ? 'let clicks through' : 'take clicks'} at ${x},${y}` });
}

// Waits until the overlay's bubble stands still: no animation and the same box
// on two reads in a row.
export async function bubbleSettled(wendo) {
  let last = null;
  await waitFor(async () => {
    const now = await wendo.exec(`
      const b = document.querySelector('.bubble.show');
      return b && !b.getAnimations({ subtree: true }).length ? JSON.stringify(b.getBoundingClientRect()) : null;`);
    const same = now !== null && now === last;
    last = now;
    return same;
  }, { what: 'the bubble to stand still' });
}

// Shows the water reminder as a test showing (with `character` when given),
// waits for `shown` (the test's own sign that the window is on screen) when
// given, then drives the overlay's page until its bubble is up.
export async function showTestBubble(wendo, { character, shown, timeout = 60000 } = {}) {
  const fired = await wendo.invoke('test_reminder', character === undefined ? { id: 'water' } : { id: 'water', character });
  if (!fired.ok) throw new Error(`test_reminder: ${fired.value}`);
  if (shown) await waitFor(shown, { timeout, what: 'the overlay to show' });
  await wendo.useWindow('/index.html');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout, what: 'the bubble' });
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// One desktop: Xvfb, xcompmgr and a D-Bus session bus, with Wendo's folders in
// a temporary home.
export async function startDesktop(extraEnv = {}, { screen = '1600x900' } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'wendo-e2e-'));
  const dirs = { root, config: join(root, 'config'), data: join(root, 'data'), run: join(root, 'run') };
  for (const d of [dirs.config, dirs.data, dirs.run]) mkdirSync(d, { recursive: true, mode: 0o700 });
  const children = [];
  const startXvfb = () => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    children.push(xvfb);
    return new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(`:${text.trim()}`);
      });
      xvfb.on('exit', () => reject(new Error('Xvfb ended')));
    });
  };
  // Two servers starting at once may pick the same free number; the one that
  // loses exits at once and a new one picks again.
  let display;
  for (let attempt = 1; !display; attempt++) {
    try {
      display = await startXvfb();
    } catch (e) {
      if (attempt === 3) throw e;
    }
  }
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  children.push(bus);
  const busAddress = await new Promise((resolve) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
  });
  const env = {
    ...process.env,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_RUNTIME_DIR: dirs.run,
    NO_AT_BRIDGE: "1",
    ...extraEnv,
  };
  children.push(spawn('xcompmgr', [], { env, stdio: 'ignore' }));
  const desktop = {
    env,
    dirs,
    dataFile: join(dirs.config, 'app.wendo.desktop', 'wendo.json'),
    readData: () => JSON.parse(readFileSync(desktop.dataFile, 'utf8')),
    hasData: () => existsSync(desktop.dataFile),
    run(cmd, args) {
      return execFileSync(cmd, args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    },
    // Closes Wendo's visible windows with the X helper until none is left:
    // WebKit's automation may swallow the first close right after its session
    // starts.
    closeWindows(xhelper) {
      return waitFor(() => {
        const [win] = desktop.visibleWindows();
        if (!win) return true;
        desktop.run(xhelper, ['close', win]);
        return false;
      }, { interval: 1500, what: 'the settings window to hide' });
    },
    // Calls Wendo's tray item on the session bus, as a panel would.
    tray(path, method, ...args) {
      const names = desktop.run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
      const name = names.match(/org\.kde\.StatusNotifierItem-\d+-1/)?.[0];
      if (!name) throw new Error('the tray item is not on the bus');
      return desktop.run('gdbus', ['call', '--session', '--dest', name, '--object-path', path, '--method', method, '--', ...args]);
    },
    visibleWindows(name = '^Wendo$') {
      try {
        return desktop.run('xdotool', ['search', '--onlyvisible', '--name', name]).trim().split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    async stop() {
      for (const c of children.reverse()) c.kill('SIGTERM');
      await sleep(200);
      rmSync(root, { recursive: true, force: true });
    },
    children,
  };
  return desktop;
}

// WebDriver's key for an element reference in its answers.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const elementId = (el) => (typeof el === 'string' ? el : el[ELEMENT]);

// Starts Wendo under WebKitWebDriver; returns a small WebDriver client whose
// session starts on the settings page.
export async function startWendo(desktop, wendo) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: desktop.env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  driver.stderr.on('data', (d) => (stderr += d));
  desktop.children.push(driver);
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  };
  await waitFor(() => fetch(base + '/status').then((r) => r.ok), { what: 'WebKitWebDriver' });
  const session = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: wendo, args: [] } } },
  });
  const id = session.sessionId;
  const s = (path) => `/session/${id}${path}`;
  const client = {
    stderr: () => stderr,
    handles: () => call('GET', s('/window/handles')),
    switchTo: (handle) => call('POST', s('/window'), { handle }),
    url: () => call('GET', s('/url')),
    exec: (script, args = []) => call('POST', s('/execute/sync'), { script, args }),
    execAsync: (script, args = []) => call('POST', s('/execute/async'), { script, args }),
    // Calls a command through the real bridge; resolves with { ok, value }.
    invoke: (command, args = {}) =>
      client.execAsync(
        `const done = arguments[arguments.length - 1];
         window.__wendo.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }), (e) => done({ ok: false, value: String(e && e.message || e) }));`,
        [command, args],
      ),
    // Elements as a user reaches them: found by CSS selector, clicked and
    // typed into through WebDriver's own input, not through page scripts.
    find: (css) => call('POST', s('/element'), { using: 'css selector', value: css }),
    findAll: (css) => call('POST', s('/elements'), { using: 'css selector', value: css }),
    // A click waits, as a user's would, while something passing covers the
    // element (a row opening above it moves it under the sticky footer for a
    // frame); one still covered after a few seconds fails, naming what covers it.
    async click(el) {
      const path = s(`/element/${elementId(el)}/click`);
      for (let tries = 0; ; ++tries) {
        try {
          return await call('POST', path, {});
        } catch (e) {
          if (!/element click intercepted/.test(e.message)) throw e;
          if (tries === 30) {
            const over = await client.exec(
              `const r = arguments[0].getBoundingClientRect();
               const at = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
               return at ? at.outerHTML.slice(0, 200) : 'nothing';`, [el]).catch(() => 'unknown');
            throw new Error(`${e.message} by ${over}`);
          }
          await sleep(100);
        }
      }
    },
    type: (el, text) => call('POST', s(`/element/${elementId(el)}/value`), { text }),
    clear: (el) => call('POST', s(`/element/${elementId(el)}/clear`), {}),
    text: (el) => call('GET', s(`/element/${elementId(el)}/text`)),
    // Switches to the window whose page path ends with `page`.
    async useWindow(page) {
      for (const h of await client.handles()) {
        await client.switchTo(h);
        if ((await client.url()).endsWith(page)) return h;
      }
      throw new Error(`no window with ${page}`);
    },
    async quit() {
      try {
        await call('DELETE', s(''));
      } catch {}
      driver.kill('SIGTERM');
    },
  };
  return client;
}
