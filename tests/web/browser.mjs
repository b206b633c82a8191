// Debian's Chromium under playwright-core, with a fresh profile each launch
// and nothing that reaches the network. WebGL runs on SwiftShader.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.WENDO_CHROMIUM ?? '/usr/bin/chromium';

export async function launchBrowser({ webgl = false } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'wendo-chromium-'));
  const args = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ];
  if (webgl) args.push('--use-angle=swiftshader', '--enable-unsafe-swiftshader');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args, viewport: { width: 800, height: 600 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
