// Every catalogue of po/LINGUAS is complete against the template: each
// message translated and not fuzzy, with the same "{name}" markers as its
// English text, as many plural forms as its Plural-Forms header says, no
// message the template no longer has, and a plural rule the pages can read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { existsSync } from 'node:fs';
import { linguas, markers, readPo } from './po.mjs';
import { parsePluralForms } from '../../web/shared/translate.js';

const po = fileURLToPath(new URL('../../po/', import.meta.url));
const template = readPo(join(po, 'wendo.pot'));
const languages = linguas(join(po, 'LINGUAS'));

test('LINGUAS names languages, each with its catalogue', () => {
  assert.ok(languages.length > 0);
  for (const lang of languages) assert.ok(existsSync(join(po, `${lang}.po`)), `${lang}.po`);
});

for (const lang of languages) {
  test(`${lang}.po is complete`, () => {
    const catalogue = readPo(join(po, `${lang}.po`));
    assert.equal(catalogue.header.Language, lang, 'the header names the language (its folder under share/locale)');
    assert.match(catalogue.header['Content-Type'] ?? '', /charset=UTF-8/);
    const { nplurals, plural } = parsePluralForms(catalogue.header['Plural-Forms']);
    assert.ok(catalogue.header['Plural-Forms'], 'Plural-Forms is set');
    for (let n = 0; n < 200; n++) {
      const form = plural(n);
      assert.ok(form >= 0 && form < nplurals, `plural form ${form} of n=${n} is one of ${nplurals}`);
    }
    const byId = new Map(catalogue.entries.filter((e) => !e.obsolete).map((e) => [e.id, e]));
    const problems = [];
    for (const want of template.entries) {
      const got = byId.get(want.id);
      const name = JSON.stringify(want.id);
      if (!got) { problems.push(`missing ${name}`); continue; }
      if (got.flags.includes('fuzzy')) problems.push(`fuzzy ${name}`);
      if ((got.plural ?? null) !== (want.plural ?? null)) problems.push(`plural text differs for ${name}`);
      const forms = want.plural ? nplurals : 1;
      if (got.strs.length !== forms) problems.push(`${got.strs.length} forms instead of ${forms} for ${name}`);
      for (const [i, str] of got.strs.entries()) {
        if (!str) { problems.push(`untranslated ${name}${want.plural ? ` [${i}]` : ''}`); continue; }
        // A plural form may leave out the count ("one minute"), never add a marker.
        const english = markers(want.plural && i > 0 ? want.plural : want.id);
        const own = markers(str);
        const ok = want.plural ? own.every((m) => english.includes(m)) && english.filter((m) => m !== 'n').every((m) => own.includes(m))
          : JSON.stringify(own) === JSON.stringify(english);
        if (!ok) problems.push(`markers ${JSON.stringify(own)} instead of ${JSON.stringify(english)} in ${name}`);
      }
    }
    const known = new Set(template.entries.map((e) => e.id));
    for (const id of byId.keys()) if (!known.has(id)) problems.push(`not in the template: ${JSON.stringify(id)}`);
    assert.deepEqual(problems, []);
  });
}
