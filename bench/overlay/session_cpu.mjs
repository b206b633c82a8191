// Processor time of whole overlay sessions in the real app (Xvfb with a
// compositor, software GL): a test showing walks out, stands with its bubble
// for STAND seconds while the pointer rests on the desktop, takes "Done" and
// walks off. Prints the CPU seconds of Wendo's own process, of its web
// process and of both, per session, for the page reporting its input region
// (Linux) and for the page polling the pointer every 60 ms (how Windows
// works, and how Linux worked before), in the same run.
//
//   WENDO_BIN=build-test/hooked/wendo node bench/overlay/session_cpu.mjs [ROUNDS]
//
// Environment: STAND (seconds the bubble waits for its answer, 20).
import { below, processes } from './processes.mjs';
import { sleep, startDesktop, startWendo, waitFor } from '../../tests/e2e/harness.mjs';

const WENDO = process.env.WENDO_BIN;
process.env.WEBKIT_DISABLE_COMPOSITING_MODE ??= '0';
const ROUNDS = Number(process.argv[2] ?? 3);
const STAND = Number(process.env.STAND ?? 20);

// CPU seconds of Wendo (the driver's child) and of its web processes.
function cpu(driverPid) {
  const all = processes();
  const app = [...all].find(([, p]) => p.ppid === driverPid && p.comm.startsWith('wendo'));
  let web = 0;
  for (const pid of below(all, app ? [app[0]] : [])) if (all.get(pid).comm.startsWith('WebKitWebProces')) web += all.get(pid).cpu;
  return { main: app ? app[1].cpu : 0, web };
}

async function session(wendo, driver, poll) {
  await wendo.useWindow('/reminders.html');
  const before = cpu(driver);
  const fired = await wendo.invoke('test_reminder', { id: 'water' });
  if (!fired.ok) throw new Error(`test_reminder: ${fired.value}`);
  await waitFor(async () => (await wendo.handles()).length === 2, { timeout: 60000, what: 'the overlay page' });
  await wendo.useWindow('/index.html');
  // The page reads its mode when the character is on stage, well after this.
  if (poll) await wendo.exec('window.__wendoOverlay.byRegion = false');
  await waitFor(() => wendo.exec('return !!document.querySelector(".bubble.show")'), { timeout: 60000, what: 'the bubble' });
  await sleep(STAND * 1000);
  await wendo.exec('document.querySelector(".btn.primary").click();');
  await waitFor(() => wendo.exec('return !window.__wendoOverlay.busy'), { timeout: 60000, what: 'the finish' });
  const after = cpu(driver);
  return { main: after.main - before.main, web: after.web - before.web };
}

const desktop = await startDesktop();
let wendo;
try {
  wendo = await startWendo(desktop, WENDO);
  const driver = desktop.children.at(-1).pid;
  await waitFor(() => desktop.visibleWindows().length === 1, { what: 'the settings window' });
  await sleep(5000); // start-up settles
  desktop.run('xdotool', ['mousemove', '300', '200']);
  console.log(`overlay sessions in the real app, ${STAND} s standing each, CPU seconds (Wendo / web process / both):`);
  for (let round = 1; round <= ROUNDS; round++) {
    for (const [name, poll] of [['input region', false], ['pointer poll', true]]) {
      const s = await session(wendo, driver, poll);
      console.log(`round ${round} ${name.padEnd(12)}: ${s.main.toFixed(2)} / ${s.web.toFixed(2)} / ${(s.main + s.web).toFixed(2)}`);
      await sleep(2000);
    }
  }
} finally {
  await wendo?.quit();
  await desktop.stop();
}
