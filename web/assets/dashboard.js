// The dashboard: logs into the terminal, starts and watches the bot, trades by
// hand and edits the settings, all through the JSON routes of this server.
import {
  $, action, el, every, fill, getJson, post, query, report, row, send, setOptions, setSigned,
} from './api.js';
import { createPriceChart, dealMarkers, levelTitle } from './chart.js';
import { showFeed, showTrades, wireFeed } from './feed.js';
import { money, percent, price, timeText } from './format.js';
import { PERFORMANCE_DAYS, showPerformance } from './performance.js';
import { applyLevels, sendLevels, showPositions } from './positions.js';
import { readSettings, settingsFields } from './settings_form.js';

const body = document.body;
const currency = body.dataset.currency || 'USD';
const zone = body.dataset.zone || 'UTC';
let symbols = [...$('symbols').options].map((o) => o.value);
let lastFeed = '';
let lastState = null;
let quotes = new Map();   // symbol → {bid, ask}
let digits = {};          // symbol → its price digits
let details = new Map();  // ticket → {comment, price_current}
let deals = [];           // the terminal's deals of the last 30 days, oldest first
let chart = null;

// The server's palette, set through the style object (the page allows no inline styles).
for (const [key, name] of Object.entries({ bg: 'bg', sidebar: 'sidebar', text: 'text', button: 'button',
  start: 'start', stop: 'stop', chart: 'chart' })) {
  if (body.dataset[key]) document.documentElement.style.setProperty(`--${name}`, body.dataset[key]);
}

function symbolsChanged(names) {
  symbols = names;
  setOptions($('symbols'), names);
  for (const id of ['chart-symbol', 'order-symbol', 'ps-symbol']) setOptions($(id), names);
}

// --- Terminal: discovery, launch, login --------------------------------

async function findTerminal() {
  const reply = await getJson(`/mt5/paths?${query({ user_path: $('terminal-path').value.trim() })}`);
  $('resolved-path').textContent = reply.resolved ? `Resolved: ${reply.resolved}` : 'No terminal program found';
  fill($('candidates'), (reply.candidates || []).map((path) => {
    const item = el('li', path);
    item.addEventListener('click', () => { $('terminal-path').value = path; });
    return item;
  }));
}

async function launchTerminal() {
  const reply = await post(`/launch-terminal?${query({ user_path: $('terminal-path').value.trim() })}`);
  report($('connect-result'), reply.launched ? `Launched ${reply.path}` : `Not launched: ${reply.error}`, !reply.launched);
}

async function connect() {
  const login = Number.parseInt($('login').value, 10);
  if (!Number.isInteger(login)) throw new Error('The login is a number');
  const reply = await post('/connect', {
    login, server: $('server').value.trim(), password: $('password').value,
    terminal_path: $('terminal-path').value.trim(),
  });
  $('password').value = '';
  await connected(reply);
}

// The simulated terminal's accounts: picking one fills login and server; the
// demo button logs into the default one with the password the server keeps.
async function loadDemoAccounts() {
  const accounts = await getJson('/demo-accounts');
  $('demo-pane').classList.toggle('hidden', accounts.length === 0);
  fill($('demo-accounts'), accounts.map((a) => {
    const option = el('option', `${a.login} · ${a.server}${a.default ? ' (default)' : ''}`);
    option.value = String(a.login);
    option.dataset.server = a.server;
    return option;
  }));
  $('demo-accounts').selectedIndex = Math.max(0, accounts.findIndex((a) => a.default));
}

function pickDemoAccount() {
  const option = $('demo-accounts').selectedOptions[0];
  if (!option) return;
  $('login').value = option.value;
  $('server').value = option.dataset.server;
}

async function demoLogin() {
  await connected(await post('/connect-demo', { login: Number($('demo-accounts').value) || 0 }));
}

async function connected(reply) {
  const attempts = reply.attempts || [];
  fill($('attempts').tBodies[0], attempts.map(([label, ok, error]) =>
    row([label, ok ? 'yes' : 'no', Array.isArray(error) ? `${error[0]} ${error[1]}` : ''])));
  $('attempts').classList.toggle('hidden', attempts.length === 0 || reply.connected);
  if (reply.connected) {
    report($('connect-result'), `Connected to ${reply.account?.login ?? ''} on ${reply.account?.server ?? ''}`);
    symbolsChanged(await getJson('/symbols'));
    await pollDetails();
    refreshCandles();
  } else {
    const error = Array.isArray(reply.error) ? `${reply.error[0]} ${reply.error[1]}` : String(reply.error ?? '');
    report($('connect-result'), `Login failed after ${attempts.length} attempts: ${error}`, true);
  }
}

// Until a login succeeds, a route that trades answers {error: 'not_logged_in', message} instead of acting.
function acted(reply) {
  if (reply && reply.error === 'not_logged_in') throw new Error(reply.message);
  return reply;
}

// --- Bot control ----------------------------------------------------------

function chosenSymbols() {
  return [...$('symbols').selectedOptions].map((o) => o.value);
}

async function start() {
  const reply = acted(await post('/start', {
    symbols: chosenSymbols(),
    lot: Number($('lot').value) || 0.01,
    drawdown_limit: Number.parseInt($('drawdown').value, 10) || 10,
    trades_per_order: Number.parseInt($('trades-per-order').value, 10) || 1,
    initial_scan_seconds: Number.parseInt($('initial-scan').value, 10) || 0,
  }));
  report($('start-result'), reply.started ? `Started on ${reply.symbols.join(', ')}` : `Not started: ${reply.error}`,
    !reply.started);
  pollState();
}

async function stop() {
  await post('/stop');
  report($('start-result'), 'Stopping after the current cycle');
}

async function logout() {
  await post('/logout');
  report($('connect-result'), 'Logged out');
  pollState();
}

// --- State: account, P&L, performance, positions --------------------------

function colours() {
  const styles = getComputedStyle(document.documentElement);
  const colour = (name) => styles.getPropertyValue(name).trim();
  return { background: colour('--chart'), text: colour('--text'), up: colour('--start'), down: colour('--stop'),
    line: '#00bcd4' };
}

function showState(state) {
  lastState = state;
  const account = state.account;
  const connected = Boolean(state.connected);
  $('connection').textContent = connected ? 'Connected' : 'Not connected';
  $('connection').className = `badge ${connected ? 'on' : 'off'}`;
  const cur = account?.currency || currency;
  for (const node of document.querySelectorAll('.currency')) node.textContent = cur;
  $('account-line').textContent = account
    ? `#${account.login} ${account.server ?? ''} · Balance ${money(account.balance)} · Equity ${money(account.equity)}`
      + ` · Free margin ${money(account.margin_free)} ${cur}`
    : '';

  setSigned($('pnl-today'), state.pnl?.today);
  setSigned($('pnl-yesterday'), state.pnl?.yesterday);
  setSigned($('pnl-month'), state.pnl?.month);
  const perf = state.performance_metrics || {};
  $('perf-trades').textContent = perf.total_trades ?? '–';
  $('perf-winrate').textContent = perf.total_trades > 0 ? percent(perf.win_rate) : '–';
  setSigned($('perf-avg'), perf.avg_profit);
  setSigned($('perf-total'), perf.total_profit);
  fill($('strategies').tBodies[0], Object.entries(state.strategy_performance || {}).map(([name, s]) =>
    row([name, s.trades, money(s.total_profit)])));

  $('phase').textContent = state.running ? (state.phase === 'initial_scan' ? 'initial scan' : 'trading') : 'stopped';
  $('phase').className = `badge ${state.running ? 'on' : ''}`;
  $('status-text').textContent = state.status_text ?? '';
  $('progress').value = state.scan_progress ?? 0;
  $('scanning-symbol').textContent = state.scanning_symbol || '–';
  // Start is offered once the terminal is logged in.
  $('start').disabled = Boolean(state.running) || !connected;
  $('stop').disabled = !state.running;

  const floating = showPositions(state.positions || [], {
    zone,
    quote: (symbol) => ({ ...quotes.get(symbol), digits: digits[symbol] }),
    current: (ticket) => details.get(ticket)?.price_current,
    strategyOf: (ticket) => details.get(ticket)?.comment || undefined,
  });
  setSigned($('floating'), (state.positions || []).length ? floating : 0);
  showChartLines(state.positions || []);
  // A position opened or closed made a deal: the trades, markers and history follow at once.
  const tickets = (state.positions || []).map((p) => p.ticket).join(',');
  if (showState.tickets !== undefined && tickets !== showState.tickets) pollDeals().catch(() => {});
  showState.tickets = tickets;
}

// Comments, current prices and price digits, beside the position objects.
async function pollDetails() {
  const reply = await getJson('/details');
  digits = { ...digits, ...(reply.digits || {}) };
  details = new Map((reply.positions || []).map((p) => [p.ticket, p]));
}

// --- Trading by hand -----------------------------------------------------

async function closeTickets(tickets) {
  if (tickets.length === 0) throw new Error('No position selected');
  const reply = acted(await post('/close-selected', { tickets }));
  const closed = reply.results.filter((r) => r.closed).length;
  report($('order-result'), `Closed ${closed} of ${tickets.length}`, closed < tickets.length);
  pollState();
  pollDeals();
}

async function closeWhere(path) {
  const reply = acted(await post(path));
  report($('order-result'), reply.error ? `Close failed: ${reply.error}` : `Closed ${reply.closed}`, Boolean(reply.error));
  pollState();
  pollDeals();
}

async function sendOrder() {
  const tp = Number($('order-tp').value);
  const sl = Number($('order-sl').value);
  const reply = acted(await post('/order', {
    symbol: $('order-symbol').value, side: $('order-side').value, lot: Number($('order-lot').value),
    tp: Number.isFinite(tp) ? tp : 0, sl: Number.isFinite(sl) ? sl : 0,
  }));
  const done = reply.retcode === 10009 || (reply.deal ?? 0) > 0;
  const error = Array.isArray(reply.error) ? `${reply.error[0]} ${reply.error[1]}` : '';
  report($('order-result'), done ? `Order filled, deal ${reply.deal}` : `Order refused (${reply.retcode}): ${error}`, !done);
  pollState();
  pollDeals();
}

function dealKind(d) {
  if (d.type !== 0 && d.type !== 1) return d.profit >= 0 ? 'Deposit' : 'Withdrawal';
  return d.entry === 0 ? d.side : `Exit ${d.side}`;
}

async function loadHistory() {
  const days = Number.parseInt($('history-days').value, 10) || 7;
  const list = await getJson(`/history?days=${days}`);
  fill($('history').tBodies[0], list.slice().reverse().map((d) => {
    const trade = d.type === 0 || d.type === 1;
    return row([d.ticket, timeText(d.time, zone), d.symbol || '–', dealKind(d), trade ? d.volume : '–',
      trade ? price(d.price, digits[d.symbol]) : '–', money(d.profit), d.comment]);
  }));
}

// The deals of the last 30 days: the trade list, the markers, the panel and
// the history, redrawn when a deal is added.
async function pollDeals() {
  const list = await getJson(`/history?days=${PERFORMANCE_DAYS}`);
  const key = `${list.length}:${list[list.length - 1]?.ticket ?? ''}`;
  const changed = key !== pollDeals.key;
  pollDeals.key = key;
  deals = list;
  showTrades(deals, digits, zone);
  showPerformance(deals, lastState?.account?.balance, { zone, currency: lastState?.account?.currency || currency,
    colours: colours(), now: Date.now() / 1000 });
  showMarkers();
  if (changed) loadHistory().catch(() => {});
}

// --- Feed, quotes, chart --------------------------------------------------

async function pollLogs() {
  const lines = await getJson('/logs');
  const key = `${lines.length}:${lines[lines.length - 1] ?? ''}`;
  if (key === lastFeed) return;
  lastFeed = key;
  showFeed(lines, await getJson('/logs/trades'), await getJson('/logs/warnings'));
}

async function pollQuotes() {
  const list = await getJson('/quotes');
  quotes = new Map(list.map((q) => [q.symbol, q]));
  fill($('quotes').tBodies[0], list.map((q) => {
    const hint = q.signal === 'up' ? '▲' : q.signal === 'down' ? '▼' : '•';
    const tr = row([q.symbol, price(q.bid, digits[q.symbol]), price(q.ask, digits[q.symbol]), hint]);
    tr.cells[1].className = 'num';
    tr.cells[2].className = 'num';
    tr.cells[3].className = q.signal;
    return tr;
  }));
  const shown = quotes.get($('chart-symbol').value);
  if (chart && shown) chart.tick(shown.bid);
}

function showMarkers() {
  if (!chart) return;
  const list = dealMarkers(deals, $('chart-symbol').value, $('candle-timeframe').value, colours(), money);
  chart.setMarkers(list);
  $('chart').dataset.markers = String(list.length);
}

// Entry, stop and target of each open position of the chart symbol.
function showChartLines(positions) {
  if (!chart) return;
  const symbol = $('chart-symbol').value;
  const lines = [];
  for (const p of positions) {
    if (p.symbol !== symbol) continue;
    lines.push({ type: 'exec', ticket: p.ticket, price: p.price_open });
    if (p.sl > 0) lines.push({ type: 'sl', ticket: p.ticket, price: p.sl });
    if (p.tp > 0) lines.push({ type: 'tp', ticket: p.ticket, price: p.tp });
  }
  const key = JSON.stringify(lines);
  if (key === showChartLines.key) return;
  showChartLines.key = key;
  chart.setLines(lines);
  fill($('chart-lines'), lines.map((l) =>
    el('li', `${levelTitle(l)} ${price(l.price, digits[symbol])}`, `level-${l.type}`)));
}

// The candles of the chart symbol and timeframe, with its markers and lines.
async function refreshCandles() {
  const symbol = $('chart-symbol').value;
  const timeframe = $('candle-timeframe').value;
  if (!symbol || !chart) return;
  const reply = await getJson(`/candles?${query({ symbol, timeframe, bars: 300 })}`);
  if (reply.error) return;
  chart.show(`${symbol} ${timeframe}`, reply.bars || [], digits[symbol] ?? 5);
  showMarkers();
  showChartLines.key = null;
  if (lastState) showChartLines(lastState.positions || []);
}

function refreshImage() {
  const symbol = $('chart-symbol').value;
  if (symbol && $('chart-image').closest('details').open) {
    $('chart-image').src = `/chart.png?${query({ symbol, color: '#00bcd4', t: Date.now() })}`;
  }
}

// --- Advanced settings ----------------------------------------------------

// Every section of the document but the per-symbol records, one typed field per key.
function showAdvanced(doc) {
  fill($('advanced-sections'), settingsFields(doc));
  showPerSymbol(doc.per_symbol || {});
}

function showPerSymbol(records) {
  fill($('per-symbol').tBodies[0], Object.entries(records).map(([symbol, r]) => {
    const remove = el('button', 'Remove', 'small stop');
    remove.type = 'button';
    remove.dataset.symbol = symbol;
    const tr = row([symbol, r.orders_burst, r.sl_mode, r.sl_value, r.tp_mode, r.tp_value, r.tp_diff_pct,
      r.tp_price_scale, remove]);
    tr.dataset.symbol = symbol;
    tr.addEventListener('click', (event) => {
      if (event.target === remove) return;
      $('ps-symbol').value = symbol;
      $('ps-orders').value = r.orders_burst;
      $('ps-sl-mode').value = r.sl_mode;
      $('ps-sl-value').value = r.sl_value;
      $('ps-tp-mode').value = r.tp_mode;
      $('ps-tp-value').value = r.tp_value;
      $('ps-tp-diff').value = r.tp_diff_pct;
      $('ps-scale').value = r.tp_price_scale;
    });
    return tr;
  }));
}

async function loadAdvanced() {
  showAdvanced(await getJson('/advanced'));
}

async function savePerSymbol() {
  const params = query({
    symbol: $('ps-symbol').value, orders_burst: $('ps-orders').value, sl_mode: $('ps-sl-mode').value,
    sl_value: $('ps-sl-value').value, tp_mode: $('ps-tp-mode').value, tp_value: $('ps-tp-value').value,
    tp_diff_pct: $('ps-tp-diff').value, tp_price_scale: $('ps-scale').value,
  });
  const reply = await post(`/advanced/per_symbol?${params}`);
  report($('advanced-result'), reply.ok ? 'Record saved' : `Not saved: ${reply.error}`, !reply.ok);
  showPerSymbol(await getJson('/advanced/per_symbol'));
}

async function removePerSymbol(symbol) {
  const reply = await send('DELETE', `/advanced/per_symbol?${query({ symbol })}`);
  report($('advanced-result'), reply.ok ? `Record of ${symbol} removed` : `Not removed: ${reply.error}`, !reply.ok);
  showPerSymbol(await getJson('/advanced/per_symbol'));
}

async function applyAdvanced() {
  const reply = await post('/advanced', readSettings($('advanced-sections')));
  report($('advanced-result'), reply.ok ? 'Settings applied' : 'Not applied', !reply.ok);
}

async function saveConfig() {
  const doc = await getJson('/advanced');
  const reply = await post('/save-config', {
    symbols: chosenSymbols(), lot: Number($('lot').value) || 0.01, chart: $('chart-symbol').value,
    advanced_settings: doc,
  });
  const ok = reply && (reply.ok ?? reply.saved ?? true) && !reply.error;
  report($('save-result'), ok ? 'Configuration saved' : `Not saved: ${reply.error}`, !ok);
}

// --- Polling --------------------------------------------------------------

symbolsChanged(symbols);
$('chart-zone').textContent = `Times in ${zone}`;
chart = await createPriceChart($('chart'), zone, colours());
$('chart').priceChart = chart;  // where the browser tests read the chart's scale
// A stop or target line let go at a new price moves that level of its position;
// the other level stays. A refusal puts the line back with the next state.
chart.onDrop(async (line, at) => {
  const p = (lastState?.positions || []).find((q) => q.ticket === line.ticket);
  if (!p) return;
  const level = Number(at.toFixed(digits[p.symbol] ?? 5));
  try {
    await sendLevels(p.ticket, line.type === 'sl' ? level : p.sl, line.type === 'tp' ? level : p.tp);
  } catch (error) {
    report($('order-result'), error.message, true);
  }
  showChartLines.key = null;
  pollState();
});
const pollState = every(1000, async () => {
  await pollDetails();
  showState(await getJson('/state'));
});
every(2000, pollLogs);
every(2000, pollQuotes);
every(5000, pollDeals);
every(5000, refreshCandles);

// --- Wiring ---------------------------------------------------------------

action($('find-terminal'), $('connect-result'), findTerminal);
action($('launch-terminal'), $('connect-result'), launchTerminal);
$('login-form').addEventListener('submit', (event) => {
  event.preventDefault();
  $('connect').click();
});
action($('connect'), $('connect-result'), connect);
action($('demo-login'), $('connect-result'), demoLogin);
$('demo-accounts').addEventListener('change', pickDemoAccount);
action($('start'), $('start-result'), start);
action($('stop'), $('start-result'), stop);
action($('logout'), $('connect-result'), logout);
action($('refresh-symbols'), $('start-result'), async () => symbolsChanged(await post('/refresh-symbols')));
$('select-all').addEventListener('click', () => { for (const o of $('symbols').options) o.selected = true; });
$('select-none').addEventListener('click', () => { for (const o of $('symbols').options) o.selected = false; });
action($('close-selected'), $('order-result'), () =>
  closeTickets([...document.querySelectorAll('#positions tbody input[type="checkbox"]:checked')].map((b) => Number(b.value))));
action($('close-profitable'), $('order-result'), () => closeWhere('/close-profitable'));
action($('close-losing'), $('order-result'), () => closeWhere('/close-losing'));
$('select-positions').addEventListener('change', (event) => {
  for (const box of document.querySelectorAll('#positions tbody input[type="checkbox"]')) box.checked = event.target.checked;
});
$('positions').addEventListener('click', async (event) => {
  const { ticket, kind } = event.target.dataset ?? {};
  if (event.target.tagName !== 'BUTTON' || !ticket) return;
  event.target.disabled = true;
  try {
    if (kind === 'modify') await applyLevels(event.target.closest('tr'));
    else await closeTickets([Number(ticket)]);
  } catch (error) {
    report($('order-result'), error.message, true);
  } finally {
    event.target.disabled = false;
  }
  pollState();
});
$('positions').addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' || !event.target.classList.contains('level')) return;
  event.preventDefault();
  event.target.closest('tr').querySelector('button[data-kind="modify"]').click();
});
$('order-form').addEventListener('submit', (event) => {
  event.preventDefault();
  $('send-order').click();
});
action($('send-order'), $('order-result'), sendOrder);
action($('history-load'), $('history'), loadHistory);
action($('chart-reload'), $('chart-lines'), async () => { await refreshCandles(); refreshImage(); });
$('chart-symbol').addEventListener('change', () => { refreshCandles().catch(() => {}); refreshImage(); });
$('candle-timeframe').addEventListener('change', () => refreshCandles().catch(() => {}));
$('chart-image').closest('details').addEventListener('toggle', refreshImage);
$('chart-image').addEventListener('error', () => $('chart-image').removeAttribute('src'));
wireFeed();
action($('advanced-apply'), $('advanced-result'), applyAdvanced);
$('per-symbol-form').addEventListener('submit', (event) => {
  event.preventDefault();
  $('ps-save').click();
});
action($('ps-save'), $('advanced-result'), savePerSymbol);
$('per-symbol').addEventListener('click', async (event) => {
  const symbol = event.target.dataset?.symbol;
  if (event.target.tagName !== 'BUTTON' || !symbol) return;
  try { await removePerSymbol(symbol); } catch (error) { report($('advanced-result'), error.message, true); }
});
action($('save-config'), $('save-result'), saveConfig);

findTerminal().catch(() => {});
loadDemoAccounts().then(pickDemoAccount).catch(() => {});
loadAdvanced().catch(() => {});
