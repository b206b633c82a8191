// Puts the fake shell bridge (fake-bridge.js) into a playwright page before
// its scripts run; the page keeps the real web/shared/shell.js. `config` is
// { platform, replies, queued, slow }, as fake-bridge.js describes.
import fs from 'node:fs';

const SOURCE = fs.readFileSync(new URL('./fake-bridge.js', import.meta.url), 'utf8');

export function installFakeBridge(page, config = {}) {
  return page.addInitScript({ content: `window.__fakeConfig = ${JSON.stringify(config)};\n${SOURCE}` });
}
