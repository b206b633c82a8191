// The processes of this machine from /proc, for the benchmarks' CPU figures.
import fs from 'node:fs';

const TICKS = 100;

// pid → { comm, ppid, cpu (seconds of user and system time) }
export function processes() {
  const all = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.set(Number(name), { comm, ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICKS });
    } catch { /* gone */ }
  }
  return all;
}

// The given pids and every process below them.
export function below(all, pids) {
  const found = new Set(pids);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of all) if (!found.has(pid) && found.has(p.ppid)) { found.add(pid); grew = true; }
  }
  return found;
}
