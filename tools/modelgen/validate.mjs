#!/usr/bin/env node
// Runs the Khronos glTF validator over model files and prints its findings.
// A file that uses meshopt compression is checked through a decoded copy,
// since the validator cannot read compressed buffer views.
//   node tools/modelgen/validate.mjs file.glb...
import fs from 'node:fs';
import validator from 'gltf-validator';
import { makeIO } from './characters.mjs';

export async function decodedCopy(bytes) {
  const io = await makeIO();
  const doc = await io.readBinary(bytes);
  const meshopt = doc.getRoot().listExtensionsUsed().find((e) => e.extensionName === 'EXT_meshopt_compression');
  if (!meshopt) return bytes;
  meshopt.dispose();
  return io.writeBinary(doc);
}

export async function validate(bytes, uri = 'model.glb') {
  const data = await decodedCopy(bytes);
  return validator.validateBytes(new Uint8Array(data), { uri, maxIssues: 100, format: 'glb' });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  let bad = 0;
  for (const file of process.argv.slice(2)) {
    const report = await validate(fs.readFileSync(file), file);
    const { numErrors, numWarnings, numInfos, numHints, messages } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos, ${numHints} hints`);
    for (const m of messages) console.log(`  [${m.severity}] ${m.code} ${m.pointer ?? ''}: ${m.message}`);
    if (numErrors || numWarnings) bad++;
  }
  process.exitCode = bad ? 1 : 0;
}
