#!/usr/bin/env node
// Writes model.glb for every character pack that has one. Deterministic: the
// same sources give the same bytes, which the model test checks.
//   node tools/modelgen/generate.mjs [output folder, default web/characters]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeCharacter, CHARACTERS } from './characters.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const out = path.resolve(process.argv[2] ?? path.join(root, 'web', 'characters'));
const only = process.argv.slice(3);

for (const id of Object.keys(CHARACTERS)) {
  if (only.length && !only.includes(id)) continue;
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'web', 'characters', id, 'character.json'), 'utf8'));
  const bytes = await writeCharacter(id, manifest);
  fs.mkdirSync(path.join(out, id), { recursive: true });
  fs.writeFileSync(path.join(out, id, manifest.model), bytes);
  console.log(`${id}/${manifest.model}: ${bytes.length} bytes`);
}
