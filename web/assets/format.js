// How the page writes numbers and times: money to the cent without "-0.00",
// prices to their symbol's digits, fractions as percentages, and every time
// in the bot's own time zone, which the page names.

export function money(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '–';
  const text = value.toFixed(2);
  return text === '-0.00' ? '0.00' : text;
}

export function price(value, digits) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '–';
  return value.toFixed(Number.isInteger(digits) ? digits : 5);
}

// 0.5 → "50.0 %".
export function percent(fraction) {
  return typeof fraction === 'number' && Number.isFinite(fraction) ? `${(fraction * 100).toFixed(1)} %` : '–';
}

const formatters = new Map();
function formatter(zone, options) {
  const key = `${zone}|${JSON.stringify(options)}`;
  if (!formatters.has(key)) formatters.set(key, new Intl.DateTimeFormat('en-CA', { timeZone: zone, ...options }));
  return formatters.get(key);
}

function parts(seconds, zone, options) {
  const out = {};
  for (const { type, value } of formatter(zone, options).formatToParts(new Date(seconds * 1000))) out[type] = value;
  return out;
}

// "2026-03-04" and "13:05" (or "13:05:09") of epoch seconds in `zone`.
export function dateText(seconds, zone) {
  const p = parts(seconds, zone, { year: 'numeric', month: '2-digit', day: '2-digit' });
  return `${p.year}-${p.month}-${p.day}`;
}

export function clockText(seconds, zone, withSeconds = false) {
  const p = parts(seconds, zone, { hour: '2-digit', minute: '2-digit', second: withSeconds ? '2-digit' : undefined,
    hourCycle: 'h23' });
  return withSeconds ? `${p.hour}:${p.minute}:${p.second}` : `${p.hour}:${p.minute}`;
}

export function timeText(seconds, zone) {
  return `${dateText(seconds, zone)} ${clockText(seconds, zone, true)}`;
}
