// The loopback server of the page tests. It serves web/ the way the desktop
// shell does, by the rules of web/serving.json (the pages' paths, the types,
// the content policy): the pages at their paths, the files of web/ that the
// build embeds mirrored below "/", and the modules of web/vendor.txt under
// "/vendor/" with their bare "three" imports pointed at the served module. A
// policy violation in a page therefore fails here as it would in the app.
//
// On top of that, what tests need:
//   mounts    folders of the repository served plain by their own name
//             ("node_modules", "tools"), for the model tools' pages
//   fixtures  path -> { status, body, type, headers, delayMs, stream } laid
//             over the files; `override` adds one, `reset` drops those added
//   replace   path prefixes ("/characters/") served from fixtures alone, so
//             a test's packs stand in for the shipped ones entirely
// Every request path is recorded in `requests`; `inFlight.max` counts the
// most delayed fixtures answered at once.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const WEB = path.join(ROOT, 'web');

// The files under web/ that the build leaves out of the executable.
const NOT_EMBEDDED = /(^|\/)(CMakeLists\.txt|assets\.h|embed_assets\.cmake|README\.md|vendor\.txt)$|\.test\.(js|mjs)$/;

export function servingRules() {
  return JSON.parse(fs.readFileSync(path.join(WEB, 'serving.json'), 'utf8'));
}

function vendorFiles() {
  return new Set(fs.readFileSync(path.join(WEB, 'vendor.txt'), 'utf8').split('\n')
    .map((line) => line.trim()).filter((line) => line && !line.startsWith('#')));
}

// The same rewrite as the build's, since the policy allows no import map.
function pointThreeAtVendor(text) {
  return text
    .replaceAll("from 'three';", "from '/vendor/three/build/three.module.js';")
    .replaceAll('from "three";', "from '/vendor/three/build/three.module.js';");
}

// A path below `dir`, or null when it would climb out of it.
function inside(dir, rel) {
  const file = path.normalize(path.join(dir, rel));
  return file.startsWith(dir + path.sep) ? file : null;
}

export async function startServer({ fixtures = {}, replace = [], mounts = [] } = {}) {
  const rules = servingRules();
  const vendor = vendorFiles();
  const typeOf = (p) => rules.types[path.extname(p).toLowerCase()] ?? 'application/octet-stream';
  const webHeaders = (type) => ({
    'content-type': type,
    'content-security-policy': rules.contentSecurityPolicy,
    'x-content-type-options': 'nosniff',
    'cache-control': 'no-store',
  });
  const mounted = mounts.map((name) => [`/${name}/`, path.join(ROOT, name)]);

  const laid = new Map(Object.entries(fixtures));
  const requests = [];
  const streams = new Map();
  const inFlight = { now: 0, max: 0 };

  function sendFixture(res, urlPath, fixture) {
    if (fixture.stream) {
      // A slow body sent chunk by chunk, to see whether the client hangs up.
      const { chunk, count, intervalMs } = fixture.stream;
      const state = { chunks: 0, completed: false };
      let timer = null;
      res.writeHead(200, { 'content-type': typeOf(urlPath), 'content-length': chunk.length * count });
      const next = () => {
        if (state.chunks === count) {
          res.end();
          state.completed = true;
          return;
        }
        state.chunks++;
        res.write(chunk);
        timer = setTimeout(next, intervalMs);
      };
      streams.set(urlPath, new Promise((resolve) => res.on('close', () => {
        clearTimeout(timer);
        resolve(state);
      })));
      next();
      return;
    }
    const body = fixture.body ?? '';
    const send = () => {
      inFlight.now--;
      res.writeHead(fixture.status ?? 200, {
        'content-type': fixture.type ?? typeOf(urlPath), 'cache-control': 'no-store', ...fixture.headers,
      });
      res.end(typeof body === 'string' ? body : Buffer.from(body));
    };
    // Delayed answers show whether the client asks for several at once.
    inFlight.now++;
    inFlight.max = Math.max(inFlight.max, inFlight.now);
    if (fixture.delayMs) setTimeout(send, fixture.delayMs);
    else send();
  }

  function sendFile(res, file, headers, rewrite = false) {
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404, { ...headers, 'content-type': 'text/plain' }).end('not found');
        return;
      }
      res.writeHead(200, headers).end(rewrite ? pointThreeAtVendor(body.toString('utf8')) : body);
    });
  }

  // As the shell: a page's path names its asset, /vendor/ holds the listed
  // modules, everything else mirrors what the build embeds from web/.
  function sendWeb(res, urlPath) {
    const notFound = () => res.writeHead(404, webHeaders('text/plain')).end('not found');
    const asset = Object.hasOwn(rules.pages, urlPath) ? rules.pages[urlPath] : urlPath;
    if (asset.startsWith('/vendor/')) {
      const rel = asset.slice('/vendor/'.length);
      if (!vendor.has(rel)) return notFound();
      return sendFile(res, path.join(ROOT, 'node_modules', rel), webHeaders(typeOf(rel)), true);
    }
    const file = inside(WEB, asset);
    if (!file || NOT_EMBEDDED.test(asset)) return notFound();
    return sendFile(res, file, webHeaders(typeOf(file)));
  }

  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(urlPath);
    if (laid.has(urlPath)) return sendFixture(res, urlPath, laid.get(urlPath));
    if (replace.some((prefix) => urlPath.startsWith(prefix))) {
      return res.writeHead(404, webHeaders('text/plain')).end('not found');
    }
    const mount = mounted.find(([prefix]) => urlPath.startsWith(prefix));
    if (mount) {
      const file = inside(mount[1], urlPath.slice(mount[0].length));
      if (!file) return res.writeHead(403).end();
      return sendFile(res, file, { 'content-type': typeOf(file), 'cache-control': 'no-store' });
    }
    return sendWeb(res, urlPath);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    inFlight,
    override(p, fixture) { laid.set(p, fixture); },
    reset() {
      laid.clear();
      for (const [p, fixture] of Object.entries(fixtures)) laid.set(p, fixture);
      requests.length = 0;
      streams.clear();
      inFlight.max = 0;
    },
    // Resolves with { chunks, completed } once a streamed response has closed.
    async streamEnded(p) {
      while (!streams.has(p)) await new Promise((r) => setTimeout(r, 10));
      return streams.get(p);
    },
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}
