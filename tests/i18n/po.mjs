// A reader of gettext PO files for the tests: entries with their message id,
// plural id, translations and flags, and the header's fields.
import { readFileSync } from 'node:fs';

const unquote = (text) => JSON.parse(text.replace(/\\([^"\\nt])/g, (m, c) => (c === 'r' ? '\\r' : m)));

export function parsePo(text) {
  const entries = [];
  let entry = null;
  let field = null;
  const start = () => {
    if (!entry) entry = { id: null, plural: null, strs: [], flags: [], obsolete: false };
    return entry;
  };
  const finish = () => {
    if (entry && entry.id !== null) entries.push(entry);
    entry = null;
    field = null;
  };
  for (const raw of text.split('\n')) {
    let line = raw.trim();
    if (line === '') { finish(); continue; }
    if (line.startsWith('#~')) { start().obsolete = true; line = line.slice(2).trim(); if (!line) continue; }
    else if (line.startsWith('#,')) { start().flags.push(...line.slice(2).split(',').map((f) => f.trim())); continue; }
    else if (line.startsWith('#')) { start(); continue; }
    const m = /^(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+(".*")$/.exec(line);
    if (m) {
      const e = start();
      if (m[1] === 'msgid' && e.id !== null) { finish(); start(); }
      const value = unquote(m[3]);
      if (m[1] === 'msgid') { entry.id = value; field = ['id']; }
      else if (m[1] === 'msgid_plural') { entry.plural = value; field = ['plural']; }
      else if (m[1] === 'msgctxt') { entry.context = value; field = ['context']; }
      else { const i = m[2] === undefined ? 0 : Number(m[2]); entry.strs[i] = value; field = ['strs', i]; }
    } else if (/^".*"$/.test(line) && field) {
      const value = unquote(line);
      if (field[0] === 'strs') entry.strs[field[1]] += value;
      else entry[field[0]] += value;
    } else {
      throw new Error(`unreadable PO line: ${raw}`);
    }
  }
  finish();
  const headerEntry = entries.find((e) => e.id === '' && !e.obsolete);
  const header = {};
  for (const line of (headerEntry?.strs[0] ?? '').split('\n')) {
    const at = line.indexOf(':');
    if (at > 0) header[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return { header, entries: entries.filter((e) => e.id !== '') };
}

export const readPo = (path) => parsePo(readFileSync(path, 'utf8'));

// The catalogue as the core hands it to the pages (get_catalogue).
export function pageCatalogue(po, { locale, hour12, firstWeekday = 0, language = 'xx' } = {}) {
  const messages = {};
  for (const e of po.entries) {
    if (!e.obsolete && !e.flags.includes('fuzzy') && e.strs.every((s) => s)) messages[e.id] = e.strs;
  }
  return { language, locale, hour12, firstWeekday, pluralForms: po.header['Plural-Forms'], messages };
}

// The "{name}" markers of a text, sorted.
export const markers = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

export function linguas(path) {
  return readFileSync(path, 'utf8').split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
}
