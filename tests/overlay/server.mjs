// Loopback server that serves the overlay page the way the app does: the page
// at "/index.html", web/ mirrored below "/", the files of web/vendor.txt under
// "/vendor/" with their bare "three" imports rewritten, and the app's content
// policy on every response, so a policy violation fails here too.
// "/characters/" comes from the test's own pack fixtures; the shell module is
// the real one, over the harness's fake bridge.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const HERE = path.join(ROOT, 'tests', 'overlay');

export const CSP = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; " +
  "script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' blob: data: ws://localhost:1420; worker-src 'self' blob:";

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.glb': 'model/gltf-binary', '.gltf': 'model/gltf+json', '.wasm': 'application/wasm',
};

function vendorFiles() {
  return new Set(fs.readFileSync(path.join(ROOT, 'web', 'vendor.txt'), 'utf8').split('\n')
    .map((l) => l.trim()).filter((l) => l && !l.startsWith('#')));
}

// packs: { "/characters/...": Buffer | string | object } served as they are.
export async function startServer({ packs = {}, root = ROOT } = {}) {
  const vendor = vendorFiles();
  const files = new Map(Object.entries(packs));
  const requests = [];
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    requests.push(urlPath);
    const send = (status, type, body) => {
      res.writeHead(status, { 'content-type': type, 'content-security-policy': CSP, 'cache-control': 'no-store' });
      res.end(body);
    };
    const sendFile = (file, rewrite = false) => {
      fs.readFile(file, (err, body) => {
        if (err) return send(404, 'text/plain', 'not found');
        if (rewrite) {
          body = body.toString('utf8')
            .replaceAll("from 'three';", "from '/vendor/three/build/three.module.js';")
            .replaceAll('from "three";', "from '/vendor/three/build/three.module.js';");
        }
        send(200, TYPES[path.extname(file)] ?? 'application/octet-stream', body);
      });
    };
    if (urlPath === '/' || urlPath === '/index.html') return sendFile(path.join(root, 'web', 'overlay', 'index.html'));
    if (urlPath.startsWith('/characters/')) {
      if (!files.has(urlPath)) return send(404, 'text/plain', 'not found');
      const body = files.get(urlPath);
      const json = !Buffer.isBuffer(body) && typeof body === 'object';
      return send(200, TYPES[path.extname(urlPath)] ?? 'application/octet-stream', json ? JSON.stringify(body) : body);
    }
    if (urlPath.startsWith('/vendor/')) {
      const rel = urlPath.slice('/vendor/'.length);
      if (!vendor.has(rel)) return send(404, 'text/plain', 'not in web/vendor.txt');
      return sendFile(path.join(ROOT, 'node_modules', rel), true);
    }
    const file = path.normalize(path.join(root, 'web', urlPath));
    if (!file.startsWith(path.join(root, 'web') + path.sep)) return send(403, 'text/plain', 'no');
    return sendFile(file);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    setPack(urlPath, body) { if (body === undefined) files.delete(urlPath); else files.set(urlPath, body); },
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(resolve); }),
  };
}
