// Takes a screenshot of each tab in light and dark (460 x 720 window, whole
// page) into the folder given as the first argument, for looking at by eye:
//   node tests/settings/screenshots.mjs /tmp/wendo-shots
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage } from './harness.mjs';

const out = path.resolve(process.argv[2] ?? 'settings-screenshots');
fs.mkdirSync(out, { recursive: true });
const env = await launch();
try {
  for (const colorScheme of ['light', 'dark']) {
    for (const tab of ['upcoming', 'reminders', 'characters', 'settings']) {
      const config = tab === 'characters'
        ? { data: undefined } : tab === 'settings' ? { update: { version: '0.2.0', body: 'Quieter chime.' } } : {};
      const p = await openPage(env, { tab, colorScheme, config: Object.fromEntries(Object.entries(config).filter(([, v]) => v !== undefined)) });
      if (tab === 'characters') {
        await p.page.evaluate(() => {
          const d = window.__fake.data;
          window.__fake.publish({ ...d, settings: { ...d.settings, characterMode: 'turns', characters: ['robot'] } });
        });
      }
      if (tab === 'settings') {
        await p.page.clock.runFor(4500);
        await p.page.evaluate(() => {
          const d = window.__fake.data;
          window.__fake.publish({ ...d, settings: { ...d.settings, quietHours: true } });
        });
      }
      await p.page.waitForTimeout(300);
      const file = path.join(out, `${tab}-${colorScheme}.png`);
      await p.page.screenshot({ path: file, fullPage: true });
      if (p.problems.length) console.log(p.problems.join('\n'));
      console.log(file);
      await p.close();
    }
  }
} finally {
  await env.close();
}
