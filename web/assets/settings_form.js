// The advanced settings as a form: one typed field per key, with what the
// key does and the values it takes; a value out of range or not a number is
// refused on the page, naming the field, before anything is sent.
import { el } from './api.js';

// The keys the bot reads, what they do and the values they take; any other
// key is shown by its stored type (a number at 0 or more).
const known = {
  'general.direction_filter': { help: 'Which way the bot may trade', choices: ['both', 'buy', 'sell', 'long', 'short'] },
  'entries.first_entry_grace_percent': { help: 'Price improvement to wait for before an order, %', min: 0, max: 100 },
  'entries.trailing_percent': { help: 'Used instead of the grace when above 0, %', min: 0, max: 100 },
  'entries.num_orders_max': { help: 'Stored, read by nothing', min: 1, integer: true },
  'stops.percent': { help: 'Stop-loss risk per position, % of equity', min: 0.01, max: 100 },
  'stops.risk_percent': { help: 'Lot mode "risk": each order loses this share of equity at its stop, %', min: 0.01,
    max: 10 },
  'stops.stop_atr': { help: 'With risk_percent: the stop, in ATRs of its timeframe', min: 0.01, max: 20 },
  'stops.stop_atr_timeframe': { help: 'With risk_percent: the timeframe of that ATR',
    choices: ['M1', 'M5', 'M15', 'H1', 'H4', 'D1', 'W1'] },
  'limits.cooldown_per_symbol_seconds': { help: 'Wait after a burst before the symbol trades again, s', min: 0,
    integer: true },
  'limits.max_open_trades': { help: 'No new burst while this many positions are open', min: 1, integer: true },
  'limits.min_symbol_price': { help: 'No entry below this price; 0 switches it off', min: 0 },
  'limits.min_symbol_volume': { help: 'No entry below this tick volume; 0 switches it off', min: 0, integer: true },
  'limits.max_allocated_equity_percent': { help: 'No entry while margin / equity is at or above it, %', min: 0,
    max: 100 },
  'limits.close_if_tp_pre_entry': { help: 'Stored, read by nothing' },
};

function rule(section, key, value) {
  const spec = known[`${section}.${key}`] ?? {};
  if (typeof value === 'number') return { min: 0, integer: Number.isInteger(value) && !spec.min, ...spec };
  return spec;
}

function field(section, key, value) {
  const r = rule(section, key, value);
  const label = el('label', key);
  let input;
  if (r.choices) {
    input = el('select');
    for (const choice of r.choices) input.append(new Option(choice, choice, false, choice === value));
  } else {
    input = el('input');
    if (typeof value === 'boolean') {
      input.type = 'checkbox';
      input.checked = value;
    } else if (typeof value === 'number') {
      input.type = 'number';
      input.step = r.integer ? '1' : 'any';
      input.min = String(r.min);
      if (r.max !== undefined) input.max = String(r.max);
      input.value = String(value);
    } else {
      input.value = typeof value === 'object' && value !== null ? JSON.stringify(value) : String(value ?? '');
    }
  }
  input.dataset.key = key;
  input.dataset.kind = value === null ? 'null' : Array.isArray(value) ? 'json' : typeof value;
  input.dataset.integer = r.integer ? '1' : '';
  label.append(input);
  if (r.help) {
    label.title = r.help;
    label.append(el('span', r.help, 'help'));
  }
  return label;
}

// One fieldset per section but the per-symbol records.
export function settingsFields(doc) {
  const out = [];
  for (const [section, values] of Object.entries(doc)) {
    if (section === 'per_symbol' || typeof values !== 'object' || values === null || Array.isArray(values)) continue;
    const set = el('fieldset');
    set.dataset.section = section;
    set.append(el('legend', section));
    for (const [key, value] of Object.entries(values)) set.append(field(section, key, value));
    out.push(set);
  }
  return out;
}

function readNumber(input, section) {
  const { key } = input.dataset;
  const text = input.value.trim();
  const value = Number(text);
  const name = `${section}.${key}`;
  if (text === '' || !Number.isFinite(value)) throw new Error(`${name}: "${text}" is not a number`);
  if (input.dataset.integer && !Number.isInteger(value)) throw new Error(`${name}: a whole number is needed`);
  if (input.min !== '' && value < Number(input.min)) throw new Error(`${name}: at least ${input.min}`);
  if (input.max !== '' && value > Number(input.max)) throw new Error(`${name}: at most ${input.max}`);
  return value;
}

// The document the form holds; throws with the first field it refuses.
export function readSettings(container) {
  const doc = {};
  for (const set of container.querySelectorAll('fieldset')) {
    const section = {};
    const name = set.dataset.section;
    for (const input of set.querySelectorAll('input, select')) {
      const { key, kind } = input.dataset;
      const text = input.value.trim();
      if (kind === 'boolean') section[key] = input.checked;
      else if (kind === 'number') section[key] = readNumber(input, name);
      else if (kind === 'json' || kind === 'object') {
        try {
          section[key] = JSON.parse(text || 'null');
        } catch {
          throw new Error(`${name}.${key}: not a JSON value`);
        }
      } else if (kind === 'null') section[key] = text === '' ? null : Number.isFinite(Number(text)) ? Number(text) : text;
      else section[key] = text;
    }
    doc[name] = section;
  }
  return doc;
}
