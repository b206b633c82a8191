// The names the pages call are exactly the names the command table holds: a
// page calling a name nobody registered gets "not found" at run time, and a
// registered name no page calls is a door nobody uses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));
const web = join(root, 'web');
const program = process.env.WENDO_COMMAND_NAMES;

// Registered on purpose though no page calls them, each with its reason.
const notCalledByPages = new Map([]);

function* pageScripts(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'vendor' && entry.name !== 'node_modules') yield* pageScripts(path);
    } else if (/\.m?js$/.test(entry.name) && !/\.test\.m?js$/.test(entry.name)) {
      yield path;
    }
  }
}

// invoke('name', ...) and invokeWithRetry('name', ...) call a command by
// name; follow({ command: 'name', ... }) asks it; shell('op', ...) in
// shell.js calls "shell:op".
function calledNames() {
  const called = new Map();
  const note = (name, file) => {
    if (!called.has(name)) called.set(name, new Set());
    called.get(name).add(relative(root, file));
  };
  for (const file of pageScripts(web)) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/\binvoke(?:WithRetry)?\(\s*(['"`])([\w:.-]+)\1/g)) note(m[2], file);
    for (const m of text.matchAll(/\bcommand:\s*(['"`])([\w:.-]+)\1/g)) note(m[2], file);
    for (const m of text.matchAll(/\bshell\(\s*(['"`])([\w.-]+)\1/g)) note(`shell:${m[2]}`, file);
  }
  return called;
}

function registeredNames() {
  assert.ok(program, 'WENDO_COMMAND_NAMES names the program that prints the table');
  return new Set(execFileSync(program, { encoding: 'utf8' }).split('\n').filter(Boolean));
}

test('the scan finds the calls of both kinds', () => {
  const called = calledNames();
  assert.ok(called.has('get_data'), 'a core command called through invokeWithRetry');
  assert.ok(called.has('shell:set_position'), 'a window operation called through shell()');
  assert.ok(called.has('get_waiting'), 'a command a followed line asks');
});

test('every name a page calls is registered, and every registered name is called', () => {
  const called = calledNames();
  const registered = registeredNames();
  const unregistered = [...called.keys()].filter((name) => !registered.has(name))
    .map((name) => `${name} (called in ${[...called.get(name)].join(', ')})`);
  const uncalled = [...registered].filter((name) => !called.has(name) && !notCalledByPages.has(name));
  const stale = [...notCalledByPages.keys()].filter((name) => !registered.has(name) || called.has(name));
  assert.deepEqual(unregistered, [], 'called by pages but not registered');
  assert.deepEqual(uncalled, [], 'registered but called by no page');
  assert.deepEqual(stale, [], 'listed as not called, but called or no longer registered');
});
