// Calls to the bot's JSON routes and small DOM helpers. Text from the server
// only ever goes into the page through textContent and value, never as HTML.
import { money } from './format.js';

export async function getJson(path) {
  const reply = await fetch(path, { headers: { Accept: 'application/json' } });
  if (!reply.ok) throw new Error(`${path}: HTTP ${reply.status}`);
  return reply.json();
}

export async function send(method, path, body) {
  const init = { method, headers: { Accept: 'application/json' } };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const reply = await fetch(path, init);
  const data = await reply.json().catch(() => null);
  if (!reply.ok) {
    const fields = data && data.fields ? data.fields.map((f) => `${f.field}: ${f.reason}`).join(', ') : '';
    throw new Error(`HTTP ${reply.status}${fields ? ` (${fields})` : ''}`);
  }
  return data;
}

export const post = (path, body) => send('POST', path, body);

export function query(params) {
  return new URLSearchParams(Object.entries(params).filter(([, v]) => v !== undefined && v !== '')).toString();
}

export const $ = (id) => document.getElementById(id);

// An element with text content and optional class.
export function el(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined && text !== null) node.textContent = String(text);
  if (className) node.className = className;
  return node;
}

// A table row of cells; a number becomes a right-aligned cell.
export function row(cells) {
  const tr = document.createElement('tr');
  for (const cell of cells) {
    if (cell instanceof Node) {
      const td = document.createElement('td');
      td.append(cell);
      tr.append(td);
    } else {
      tr.append(el('td', cell ?? '', typeof cell === 'number' ? 'num' : undefined));
    }
  }
  return tr;
}

export function fill(tbody, rows) {
  tbody.replaceChildren(...rows);
}

export { money };

export function setSigned(node, value) {
  node.textContent = money(value);
  node.classList.toggle('profit', value > 0);
  node.classList.toggle('loss', value < 0);
}

// Fills a <select> with names, keeping the chosen ones.
export function setOptions(select, names) {
  const chosen = new Set([...select.selectedOptions].map((o) => o.value));
  const current = [...select.options].map((o) => o.value);
  if (current.length === names.length && current.every((n, i) => n === names[i])) return;
  select.replaceChildren(...names.map((name) => {
    const option = el('option', name);
    option.value = name;
    option.selected = chosen.has(name);
    return option;
  }));
}

const feedKinds = [['💱', 'trade'], ['❌', 'error'], ['⚠️', 'warning'], ['✅', 'success']];

// The kind of an event line, from its icon: trade, error, warning, success or ''.
export function lineKind(line) {
  return feedKinds.find(([icon]) => line.includes(icon))?.[1] ?? '';
}

// A list item for an event line, coloured by its kind.
export function feedItem(line) {
  return el('li', line, lineKind(line) || undefined);
}

// Runs `task` every `ms` while the tab is visible, one run at a time; calling
// the returned function runs it at once (unless a run is under way) and
// restarts the period.
export function every(ms, task) {
  let timer = null;
  let busy = false;
  const tick = async () => {
    clearTimeout(timer);
    timer = null;
    if (document.hidden || busy) return;
    busy = true;
    try { await task(); } catch { /* the next run tries again */ }
    busy = false;
    if (!document.hidden && timer === null) timer = setTimeout(tick, ms);
  };
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && timer === null) tick();
  });
  tick();
  return tick;
}

// Shows a result line, marked when it tells a failure.
export function report(node, text, bad) {
  node.textContent = text;
  node.classList.toggle('loss', Boolean(bad));
}

// Runs an action for a button, showing a failure in `out`.
export function action(button, out, run) {
  button.addEventListener('click', async (event) => {
    event.preventDefault();
    button.disabled = true;
    try {
      await run();
    } catch (error) {
      report(out, String(error.message || error), true);
    } finally {
      button.disabled = false;
    }
  });
}
