// Takes a screenshot of each tab in light and dark, as the window shows it
// (380 and 720 pixels wide, 720 high), into the folder given as the first
// argument, for looking at by eye:
//   node tests/settings/screenshots.mjs /tmp/wendo-shots
import fs from 'node:fs';
import path from 'node:path';
import { launch, openPage } from './harness.mjs';
import { fixtureData } from './fixtures/data.mjs';

const out = path.resolve(process.argv[2] ?? 'settings-screenshots');
fs.mkdirSync(out, { recursive: true });
const env = await launch();
try {
  for (const width of [380, 720]) for (const colorScheme of ['light', 'dark']) {
    for (const tab of ['upcoming', 'reminders', 'characters', 'settings']) {
      const config = tab === 'characters'
        ? { data: undefined } : tab === 'settings' ? { update: { version: '0.2.0', body: 'Quieter chime.' } } : {};
      const p = await openPage(env, {
        tab, colorScheme, viewport: { width, height: 720 },
        config: Object.fromEntries(Object.entries(config).filter(([, v]) => v !== undefined)),
      });
      if (tab === 'characters') {
        const d = fixtureData();
        await p.publish({ ...d, settings: { ...d.settings, characterMode: 'turns', characters: ['robot'] } });
      }
      if (tab === 'settings') {
        await p.page.clock.runFor(4500);
        const d = fixtureData();
        await p.publish({ ...d, settings: { ...d.settings, quietHours: true } });
      }
      await p.page.waitForTimeout(300);
      if (tab === 'reminders') {
        // An error in the footer's line, and the list scrolled under the footer.
        await p.reply('test_reminder', { error: 'A reminder is on screen right now.' });
        await p.page.click('#test-now');
        await p.page.evaluate(() => window.scrollTo(0, 300));
      }
      const file = path.join(out, `${tab}-${width}-${colorScheme}.png`);
      await p.page.screenshot({ path: file });
      if (p.problems.length) console.log(p.problems.join('\n'));
      console.log(file);
      await p.close();
    }
  }
} finally {
  await env.close();
}
