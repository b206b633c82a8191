// A loopback server for the settings page tests. It serves the page the way
// the executable does (the page at /reminders.html, web/ files by their path,
// with the same content policy on every answer) and a small set of character
// packs. The shell module is the real one; the harness fakes the bridge under it.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
const WEB = path.join(ROOT, 'web');

export const CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
  + "script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' blob: data: ws://localhost:1420; worker-src 'self' blob:";

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' };

const manifest = (id, name, model, credits) => JSON.stringify({
  id, name, type: 'gltf', model, heightPx: 120, animations: { walk: 'Walk', idle: 'Idle' }, credits,
});
const GLB = Buffer.concat([Buffer.from('glTF'), Buffer.alloc(8)]);

// The shipped cat has no model yet; the others do.
export const PACK_FILES = {
  '/characters/index.json': JSON.stringify({ packs: ['cat', 'robot', 'worker', 'fox-demo'] }),
  '/characters/cat/character.json': manifest('cat', 'Cat', 'cat.glb', ''),
  '/characters/robot/character.json': manifest('robot', 'Robot', 'model.glb', 'Made for Wendo'),
  '/characters/robot/model.glb': GLB,
  '/characters/worker/character.json': manifest('worker', 'Worker', 'model.glb', ''),
  '/characters/worker/model.glb': GLB,
  '/characters/fox-demo/character.json': manifest('fox-demo', 'Demo fox (placeholder)', 'model.glb', 'Original model made for Wendo'),
  '/characters/fox-demo/model.glb': GLB,
};

function fileFor(urlPath) {
  if (urlPath === '/reminders.html') return path.join(WEB, 'settings', 'reminders.html');
  const file = path.join(WEB, urlPath);
  return file.startsWith(WEB + path.sep) ? file : null;
}

export async function startServer() {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const headers = { 'content-security-policy': CSP, 'cache-control': 'no-store' };
    if (Object.hasOwn(PACK_FILES, urlPath)) {
      res.writeHead(200, { ...headers, 'content-type': urlPath.endsWith('.json') ? 'application/json' : 'model/gltf-binary' });
      res.end(PACK_FILES[urlPath]);
      return;
    }
    const file = fileFor(urlPath);
    if (!file || urlPath.startsWith('/characters/')) {
      res.writeHead(404, headers).end('not found');
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404, headers).end('not found');
        return;
      }
      res.writeHead(200, { ...headers, 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}
