// The Linux backend under real locales, made with localedef in a private
// LOCPATH: the language follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG (else
// English), the clock and the week's first day follow LC_TIME, and GNOME's
// clock-format wins when the user set it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const PROBE = process.env.TRANSLATE_PROBE;
let root;
let locpath;

before(() => {
  root = mkdtempSync(join(tmpdir(), 'wendo-locale-'));
  locpath = join(root, 'locale');
  mkdirSync(locpath);
  for (const name of ['de_DE', 'en_US', 'en_GB', 'fr_FR', 'it_IT']) {
    execFileSync('localedef', ['-i', name, '-f', 'UTF-8', join(locpath, `${name}.UTF-8`)], { stdio: 'pipe' });
  }
});

after(() => rmSync(root, { recursive: true, force: true }));

function probe(env) {
  const clean = { PATH: process.env.PATH, HOME: root, LOCPATH: locpath, XDG_CONFIG_HOME: join(root, 'config'),
    GSETTINGS_BACKEND: 'memory' };
  return JSON.parse(execFileSync(PROBE, [], { env: { ...clean, ...env }, encoding: 'utf8' }));
}

const EN = { quit: 'Quit Wendo', minutes: ['1 minute', '2 minutes', '5 minutes'], language: 'en', pageQuit: null };
const DE = { quit: 'Wendo beenden', minutes: ['1 Minute', '2 Minuten', '5 Minuten'], language: 'de', pageQuit: ['Wendo beenden'] };
// French counts one and none alike: n > 1 takes the plural.
const FR = { quit: 'Quitter Wendo', minutes: ['1 minute', '2 minutes', '5 minutes'], language: 'fr', pageQuit: ['Quitter Wendo'] };

test('the language and the clock follow the locale variables', () => {
  const rows = [
    // name, environment, texts, tag, hour12, first weekday (0 = Monday)
    ['nothing set: C, the clock left to the pages', {}, EN, '', null, 0],
    ['LANG German', { LANG: 'de_DE.UTF-8' }, DE, 'de-DE', false, 0],
    ['LANG US English', { LANG: 'en_US.UTF-8' }, EN, 'en-US', true, 6],
    ['LANG British English', { LANG: 'en_GB.UTF-8' }, EN, 'en-GB', false, 0],
    ['LC_ALL beats LANG', { LANG: 'en_US.UTF-8', LC_ALL: 'de_DE.UTF-8' }, DE, 'de-DE', false, 0],
    ['LC_MESSAGES German, LC_TIME US', { LANG: 'en_US.UTF-8', LC_MESSAGES: 'de_DE.UTF-8' }, DE, 'en-US', true, 6],
    ['LANGUAGE beats the locale', { LANG: 'en_GB.UTF-8', LANGUAGE: 'de' }, DE, 'en-GB', false, 0],
    ['LANGUAGE list falls through to German', { LANG: 'fr_FR.UTF-8', LANGUAGE: 'xx:de' }, DE, 'fr-FR', false, 0],
    ['LANG French', { LANG: 'fr_FR.UTF-8' }, FR, 'fr-FR', false, 0],
    ['a language without a catalogue is English', { LANG: 'it_IT.UTF-8', LANGUAGE: 'it' }, EN, 'it-IT', false, 0],
    ['a locale not installed is English', { LANG: 'de_AT.UTF-8' }, EN, '', null, 0],
  ];
  for (const [name, env, texts, tag, hour12, first] of rows) {
    const got = probe(env);
    assert.deepEqual({ quit: got.quit, minutes: got.minutes, language: got.language, pageQuit: got.pageQuit }, texts, name);
    assert.equal(got.tag, tag, `${name}: tag`);
    assert.equal(got.hour12, hour12, `${name}: hour12`);
    assert.equal(got.firstWeekday, first, `${name}: first weekday`);
  }
  assert.equal(probe({ LANG: 'de_DE.UTF-8' }).pluralForms, 'nplurals=2; plural=(n != 1);');
});

test("GNOME's clock-format wins when the user set it or GNOME runs", () => {
  // The keyfile backend reads $XDG_CONFIG_HOME/glib-2.0/settings/keyfile.
  execFileSync('mkdir', ['-p', join(root, 'glib-2.0', 'settings')]);
  const file = join(root, 'glib-2.0', 'settings', 'keyfile');
  const set = (format) => execFileSync('sh', ['-c', `printf "[org/gnome/desktop/interface]\\nclock-format='%s'\\n" "${format}" > "${file}"`]);
  const hour12 = (env) => probe({ GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: root, ...env }).hour12;
  set('12h');
  assert.equal(hour12({ LANG: 'de_DE.UTF-8' }), true, 'a 12-hour clock set by the user, German locale');
  set('24h');
  assert.equal(hour12({ LANG: 'en_US.UTF-8' }), false, 'a 24-hour clock set by the user, US locale');
  rmSync(file);
  assert.equal(hour12({ LANG: 'en_US.UTF-8' }), true, 'nothing set and no GNOME: the locale decides');
  assert.equal(hour12({ LANG: 'en_US.UTF-8', XDG_CURRENT_DESKTOP: 'ubuntu:GNOME' }), false, "GNOME's default under GNOME");
});
