// The Characters tab: how the character is picked and which ones take part.
import { charactersHint, packId, toggledCharacters } from './format.js';
import { clear, h, iconButton, setText } from './dom.js';
import { N_, t } from '/shared/translate.js';

const MODES = [
  ['one', N_('Always the same'), N_('Use one character for every reminder.')],
  ['turns', N_('Take turns'), N_('Go through the characters you tick, one after another.')],
  ['random', N_('Random'), N_('A different one each time, picked from the characters you tick.')],
];

export function buildCharacters(ctx) {
  const { invoke } = ctx.shell;
  let drawnIds = null;
  let rows = [];

  const modeInputs = {};
  const modes = h('div', { class: 'modes', role: 'radiogroup', 'aria-label': t('How Wendo picks a character') },
    MODES.map(([value, title, description]) => {
      const input = h('input', {
        type: 'radio', name: 'mode', id: `mode-${value}`, value,
        'aria-describedby': `mode-${value}-desc`,
        onchange: () => input.checked && ctx.prefs.save('characterMode', value),
      });
      modeInputs[value] = input;
      return h('label', { class: 'mode', for: `mode-${value}` }, input,
        h('span', { class: 'mode-text' }, h('b', {}, t(title)), h('span', { class: 'mode-desc', id: `mode-${value}-desc` }, t(description))));
    }));
  const hint = h('p', { class: 'hint', id: 'characters-hint' });
  const list = h('ul', { class: 'list', id: 'pack-list', 'aria-label': t('Characters') });
  const panel = h('div', { class: 'stack' },
    h('div', { class: 'card' }, h('h2', {}, t('Who walks out?')), modes),
    h('div', { class: 'card' }, h('h2', {}, t('Your characters')), hint, list,
      h('p', { class: 'hint' }, t('You can also give each reminder its own character when you add or edit it.'))));

  function packRow(pack) {
    const id = packId(pack);
    const name = pack.manifest.name || id;
    const radio = h('input', {
      type: 'radio', name: 'one-character', id: `one-${id}`, value: id, 'aria-label': name,
      onchange: () => radio.checked && ctx.prefs.save('character', id),
    });
    const box = h('input', {
      type: 'checkbox', id: `many-${id}`, value: id, 'aria-label': name,
      onchange: () => {
        const ticked = box.checked;
        ctx.prefs.save('characters', (list) => toggledCharacters(list, id, ticked));
      },
    });
    const detail = pack.modelAvailable ? (pack.manifest.credits || '') : t('Model not added yet ({file})', { file: pack.manifest.model });
    const see = iconButton('play', t('See it walk out now'), t('See {name}', { name }), () => {
      invoke('test_reminder', { id: null, character: id }).then(() => ctx.clearError('test'), (e) => ctx.showError(e, 'test'));
    });
    see.disabled = !pack.modelAvailable;
    see.dataset.test = '';
    const li = h('li', { class: pack.modelAvailable ? 'item pack' : 'item pack missing' },
      h('span', { class: 'pick' }, radio, box),
      h('div', { class: 'item-main' }, h('div', { class: 'item-title' }, name), detail ? h('div', { class: 'detail' }, detail) : null),
      h('div', { class: 'item-actions' }, see));
    return { id, radio, box, li };
  }

  function draw() {
    const settings = ctx.settings();
    const ids = ctx.packs.map(packId);
    if (!drawnIds || ids.length !== drawnIds.size || ids.some((id) => !drawnIds.has(id))) {
      rows = ctx.packs.map(packRow);
      clear(list);
      for (const row of rows) list.append(row.li);
      drawnIds = new Set(ids);
    }
    for (const [value, input] of Object.entries(modeInputs)) input.checked = settings.characterMode === value;
    const one = settings.characterMode === 'one';
    const ticked = new Set(settings.characters ?? []);
    for (const row of rows) {
      row.radio.hidden = !one;
      row.box.hidden = one;
      row.radio.checked = row.id === settings.character;
      row.box.checked = ticked.has(row.id);
    }
    setText(hint, charactersHint(settings, ctx.packs));
  }

  return { panel, draw };
}
