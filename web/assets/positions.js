// The open positions table: current price, open time, strategy and profit
// of each, the floating total, and a stop and target to edit in place. Rows
// are kept by ticket between polls, so a level being typed is not replaced.
import { $, el, post, report } from './api.js';
import { money, price, timeText } from './format.js';

function cell(text, className) {
  return el('td', text, className);
}

function levelInput(name, ticket) {
  const input = el('input');
  input.type = 'number';
  input.step = 'any';
  input.min = '0';
  input.name = name;
  input.className = 'level';
  input.setAttribute('aria-label', `${name === 'sl' ? 'Stop' : 'Target'} of ${ticket}`);
  input.addEventListener('input', () => { input.dataset.edited = '1'; });
  return input;
}

function button(text, className, kind, ticket) {
  const b = el('button', text, className);
  b.type = 'button';
  b.dataset.kind = kind;
  b.dataset.ticket = String(ticket);
  return b;
}

function newRow(p) {
  const tr = document.createElement('tr');
  tr.dataset.ticket = String(p.ticket);
  const box = el('input');
  box.type = 'checkbox';
  box.value = String(p.ticket);
  box.setAttribute('aria-label', `Select ${p.ticket}`);
  const pick = document.createElement('td');
  pick.append(box);
  const cells = ['ticket', 'symbol', 'side', 'volume', 'open', 'current'].map((name) => {
    const td = cell('', ['volume', 'open', 'current'].includes(name) ? 'num' : '');
    td.dataset.field = name;
    return td;
  });
  const sl = document.createElement('td');
  sl.append(levelInput('sl', p.ticket));
  const tp = document.createElement('td');
  tp.append(levelInput('tp', p.ticket));
  const opened = cell('');
  opened.dataset.field = 'time';
  const strategy = cell('');
  strategy.dataset.field = 'strategy';
  const profit = cell('', 'num');
  profit.dataset.field = 'profit';
  const actions = document.createElement('td');
  actions.className = 'actions';
  actions.append(button('Apply', 'small', 'modify', p.ticket), button('Close', 'small stop', 'close', p.ticket));
  tr.append(pick, ...cells, profit, sl, tp, actions, opened, strategy);
  return tr;
}

function setText(tr, field, text) {
  const td = tr.querySelector(`[data-field="${field}"]`);
  if (td.textContent !== text) td.textContent = text;
  return td;
}

// Shows the terminal's positions; `quote` gives a symbol's {bid, ask, digits},
// `current` a ticket's current price and `strategyOf` its strategy (the
// position's comment). Answers the floating total.
export function showPositions(list, { quote, current: currentOf, strategyOf, zone }) {
  const body = $('positions').tBodies[0];
  const rows = new Map([...body.rows].map((tr) => [tr.dataset.ticket, tr]));
  let floating = 0;
  const ordered = list.map((p) => {
    const tr = rows.get(String(p.ticket)) ?? newRow(p);
    const q = quote(p.symbol) ?? {};
    const digits = q.digits;
    const buy = p.type === 0;
    const current = currentOf(p.ticket) ?? (buy ? q.bid : q.ask);  // the price it would close at
    setText(tr, 'ticket', String(p.ticket));
    setText(tr, 'symbol', p.symbol);
    setText(tr, 'side', buy ? 'BUY' : 'SELL');
    setText(tr, 'volume', String(p.volume));
    setText(tr, 'open', price(p.price_open, digits));
    setText(tr, 'current', typeof current === 'number' ? price(current, digits) : '–');
    // Short in the row ("03-04 13:01"), whole in its tip.
    const opened = timeText(p.time, zone);
    setText(tr, 'time', opened.slice(5, 16)).title = opened;
    setText(tr, 'strategy', strategyOf(p.ticket) ?? '–');
    const profit = setText(tr, 'profit', money(p.profit));
    profit.className = `num ${p.profit > 0 ? 'profit' : p.profit < 0 ? 'loss' : ''}`;
    for (const name of ['sl', 'tp']) {
      const input = tr.querySelector(`input[name="${name}"]`);
      if (input.dataset.edited || document.activeElement === input) continue;
      const value = p[name] > 0 ? price(p[name], digits) : '';
      if (input.value !== value) input.value = value;
    }
    floating += p.profit;
    return tr;
  });
  for (const [ticket, tr] of rows) if (!list.some((p) => String(p.ticket) === ticket)) tr.remove();
  ordered.forEach((tr, i) => { if (body.rows[i] !== tr) body.insertBefore(tr, body.rows[i] ?? null); });
  const total = $('floating-total');
  total.textContent = list.length ? money(floating) : '–';
  total.className = `num ${floating > 0 ? 'profit' : floating < 0 ? 'loss' : ''}`;
  return floating;
}

// Sends a row's stop and target to /modify; an empty field removes the level.
export async function applyLevels(tr) {
  const read = (name) => {
    const text = tr.querySelector(`input[name="${name}"]`).value.trim();
    return text === '' ? 0 : Number(text);
  };
  const sl = read('sl');
  const tp = read('tp');
  const out = $('order-result');
  if (!Number.isFinite(sl) || !Number.isFinite(tp) || sl < 0 || tp < 0) {
    report(out, 'A stop or target is a price of 0 or more', true);
    return false;
  }
  const modified = await sendLevels(Number(tr.dataset.ticket), sl, tp);
  if (modified) for (const input of tr.querySelectorAll('input.level')) delete input.dataset.edited;
  return modified;
}

// Moves a position's stop and target (0: none) through /modify and says how it went.
export async function sendLevels(ticket, sl, tp) {
  const out = $('order-result');
  const reply = await post('/modify', { ticket, sl, tp });
  if (reply.modified) {
    report(out, `Position ${ticket} modified: stop ${sl || 'none'}, target ${tp || 'none'}`);
  } else {
    report(out, `Position ${ticket} not modified (${reply.retcode}): ${reply.comment}`, true);
  }
  return reply.modified;
}
