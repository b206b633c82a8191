// The pages' texts in the user's language. The English texts are the message
// ids (xgettext reads t, tn:1,2 and N_ here, see po/CMakeLists.txt); the core
// hands over the catalogue of its language with the locale's clock:
//   { language, locale, hour12, firstWeekday, pluralForms, messages: { id: [forms] } }
// Until one is loaded, and without one, the texts stay English.
//
// Placeholders are named markers, "{name}", filled from `vars` after the
// translation so that each language may order them its own way.

const ENGLISH_PLURAL = (n) => (n === 1 ? 0 : 1);

let current = { messages: new Map(), plural: ENGLISH_PLURAL, nplurals: 2, locale: undefined, hour12: undefined, firstWeekday: 0 };

// Marks a text kept in a table; t() translates it where it is shown.
export const N_ = (text) => text;

export function fill(text, vars) {
  if (!vars) return text;
  return text.replace(/\{(\w+)\}/g, (marker, name) => (Object.hasOwn(vars, name) ? String(vars[name]) : marker));
}

export function t(msgid, vars) {
  const forms = current.messages.get(msgid);
  return fill(forms && forms[0] ? forms[0] : msgid, vars);
}

export function tn(singular, plural, n, vars) {
  const forms = current.messages.get(singular);
  let text = ENGLISH_PLURAL(n) === 0 ? singular : plural;
  if (forms) {
    const index = current.plural(n);
    if (index >= 0 && index < forms.length && forms[index]) text = forms[index];
  }
  return fill(text, { n, ...vars });
}

// The locale the core reports for dates and times (a BCP 47 tag), or
// undefined for the browser's own.
export const locale = () => current.locale;
// true or false as the desktop states it; undefined leaves it to the locale.
export const hour12 = () => current.hour12;
// 0 = Monday ... 6 = Sunday.
export const firstWeekday = () => current.firstWeekday;

// --- Plural-Forms: "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && ... );"
// A small parser of the C expression gettext allows (n, integers, ! * / % +
// - < <= > >= == != && || ?: and parentheses): a catalogue is data, never
// code to run.

function tokens(text) {
  const out = [];
  const re = /\s*(?:(\d+)|(n)|(<=|>=|==|!=|&&|\|\||[-+*/%<>!?:()]))/y;
  let at = 0;
  text = text.trim();
  while (at < text.length) {
    re.lastIndex = at;
    const m = re.exec(text);
    if (!m) throw new Error(`unreadable plural rule at "${text.slice(at)}"`);
    out.push(m[1] !== undefined ? { num: Number(m[1]) } : m[2] ? { n: true } : { op: m[3] });
    at = re.lastIndex;
    while (at < text.length && /\s/.test(text[at])) at += 1;
  }
  return out;
}

const BINARY = [['||'], ['&&'], ['==', '!='], ['<', '<=', '>', '>='], ['+', '-'], ['*', '/', '%']];

function apply(op, a, b) {
  switch (op) {
    case '||': return a || b ? 1 : 0;
    case '&&': return a && b ? 1 : 0;
    case '==': return a === b ? 1 : 0;
    case '!=': return a !== b ? 1 : 0;
    case '<': return a < b ? 1 : 0;
    case '<=': return a <= b ? 1 : 0;
    case '>': return a > b ? 1 : 0;
    case '>=': return a >= b ? 1 : 0;
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return b === 0 ? 0 : Math.trunc(a / b);
    default: return b === 0 ? 0 : a % b;
  }
}

// Returns a function of n; throws on a rule it cannot read.
export function pluralRule(expression) {
  const list = tokens(expression);
  let i = 0;
  const peek = () => list[i];
  const take = (op) => {
    if (!list[i] || list[i].op !== op) throw new Error(`plural rule: expected "${op}"`);
    i += 1;
  };
  // Each parser returns a function of n.
  function primary() {
    const tok = list[i++];
    if (!tok) throw new Error('plural rule ends too soon');
    if (tok.num !== undefined) return () => tok.num;
    if (tok.n) return (n) => n;
    if (tok.op === '!') {
      const inner = primary();
      return (n) => (inner(n) ? 0 : 1);
    }
    if (tok.op === '-') {
      const inner = primary();
      return (n) => -inner(n);
    }
    if (tok.op === '(') {
      const inner = conditional();
      take(')');
      return inner;
    }
    throw new Error(`plural rule: unexpected "${tok.op}"`);
  }
  function binary(level) {
    if (level === BINARY.length) return primary();
    let left = binary(level + 1);
    while (peek() && BINARY[level].includes(peek().op)) {
      const op = list[i++].op;
      const a = left;
      const b = binary(level + 1);
      left = (n) => apply(op, a(n), b(n));
    }
    return left;
  }
  function conditional() {
    const test = binary(0);
    if (!peek() || peek().op !== '?') return test;
    i += 1;
    const yes = conditional();
    take(':');
    const no = conditional();
    return (n) => (test(n) ? yes(n) : no(n));
  }
  const rule = conditional();
  if (i !== list.length) throw new Error('plural rule: text after the end');
  return (n) => rule(Math.abs(Math.trunc(Number(n))) || 0);
}

// "nplurals=2; plural=(n != 1);" -> { nplurals, plural }.
export function parsePluralForms(header) {
  const count = /nplurals\s*=\s*(\d+)/.exec(header ?? '');
  const expr = /plural\s*=\s*([^;]+)/.exec(header ?? '');
  if (!count || !expr) return { nplurals: 2, plural: ENGLISH_PLURAL };
  return { nplurals: Number(count[1]), plural: pluralRule(expr[1]) };
}

// Takes the core's catalogue (see the top). A catalogue that cannot be read
// leaves English, said once on the console.
export function setCatalogue(catalogue) {
  const next = { messages: new Map(), plural: ENGLISH_PLURAL, nplurals: 2, locale: undefined, hour12: undefined, firstWeekday: 0 };
  if (catalogue && typeof catalogue === 'object') {
    try {
      Object.assign(next, parsePluralForms(catalogue.pluralForms));
      for (const [id, forms] of Object.entries(catalogue.messages ?? {})) {
        if (Array.isArray(forms) && forms.every((f) => typeof f === 'string')) next.messages.set(id, forms);
      }
    } catch (error) {
      console.error(`wendo: the catalogue cannot be used (${error.message})`);
      next.messages = new Map();
      next.plural = ENGLISH_PLURAL;
    }
    if (typeof catalogue.locale === 'string' && catalogue.locale) {
      try {
        next.locale = Intl.getCanonicalLocales(catalogue.locale)[0];
      } catch {
        next.locale = undefined;
      }
    }
    if (typeof catalogue.hour12 === 'boolean') next.hour12 = catalogue.hour12;
    if (Number.isInteger(catalogue.firstWeekday) && catalogue.firstWeekday >= 0 && catalogue.firstWeekday <= 6) {
      next.firstWeekday = catalogue.firstWeekday;
    }
    if (typeof catalogue.language === 'string' && typeof document !== 'undefined') {
      document.documentElement.lang = (next.locale ?? catalogue.language).split(/[-_]/)[0] || 'en';
    }
  }
  current = next;
}

// Asks the core once; a core without the command (a page test's fake), or
// not ready yet, leaves English without a word. Resolves either way.
export async function loadCatalogue(invoke) {
  let catalogue;
  try {
    catalogue = await invoke('get_catalogue', {});
  } catch {
    return;
  }
  setCatalogue(catalogue);
}
