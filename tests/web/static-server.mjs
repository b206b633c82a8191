// A loopback static file server for the page tests and the contact sheet.
// "/" serves web/ (as the app's pages see their assets), "/node_modules/" and
// "/tools/" serve those folders of the repository. Tests can put fixtures in
// front of the files with `override(path, { status, body, type })` and clear
// them with `reset()`; every request path is recorded in `requests`, and
// `inFlight.max` counts the most fixture requests answered at once.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.json': 'application/json', '.glb': 'model/gltf-binary', '.gltf': 'model/gltf+json',
  '.png': 'image/png', '.webp': 'image/webp', '.wasm': 'application/wasm',
};

const MOUNTS = [
  ['/node_modules/', path.join(ROOT, 'node_modules')],
  ['/tools/', path.join(ROOT, 'tools')],
  ['/', path.join(ROOT, 'web')],
];

export async function startServer() {
  const overrides = new Map();
  const requests = [];
  const streams = new Map();
  const inFlight = { now: 0, max: 0 };
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(urlPath);
    const fixture = overrides.get(urlPath);
    if (fixture?.stream) {
      // A slow body sent chunk by chunk, to see whether the client hangs up.
      const { chunk, count, intervalMs } = fixture.stream;
      const state = { chunks: 0, completed: false };
      let timer = null;
      res.writeHead(200, { 'content-type': 'model/gltf-binary', 'content-length': chunk.length * count });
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
    if (fixture) {
      const body = fixture.body ?? '';
      const send = () => {
        inFlight.now--;
        res.writeHead(fixture.status ?? 200, { 'content-type': fixture.type ?? 'application/octet-stream', 'cache-control': 'no-store', ...fixture.headers });
        res.end(typeof body === 'string' ? body : Buffer.from(body));
      };
      // Delayed answers show whether the client asks for several at once.
      inFlight.now++;
      inFlight.max = Math.max(inFlight.max, inFlight.now);
      if (fixture.delayMs) setTimeout(send, fixture.delayMs);
      else send();
      return;
    }
    const [prefix, dir] = MOUNTS.find(([p]) => urlPath.startsWith(p));
    const file = path.join(dir, urlPath.slice(prefix.length));
    if (!file.startsWith(dir + path.sep) && file !== dir) {
      res.writeHead(403).end();
      return;
    }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
        return;
      }
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'content-length': st.size });
      fs.createReadStream(file).pipe(res);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    override(p, fixture) { overrides.set(p, fixture); },
    inFlight,
    reset() { overrides.clear(); requests.length = 0; streams.clear(); inFlight.max = 0; },
    // Resolves with { chunks, completed } once a streamed response has closed.
    async streamEnded(p) {
      while (!streams.has(p)) await new Promise((r) => setTimeout(r, 10));
      return streams.get(p);
    },
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}
