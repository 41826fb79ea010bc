// The exchange panel: connects to the exchange, shows the USDT balance, the
// book priced at current quotes, the loop's scan per symbol, the history and
// the exchange's event list, and trades, closes and starts or stops the loop
// through the /binance/ routes. It polls only while connected or while the
// loop runs; the API secret is sent once and never put back into the page.
import { $, action, el, every, feedItem, fill, getJson, money, post, query, report, row, setSigned } from './api.js';
import { timeText } from './format.js';

const zone = document.body.dataset.zone || 'UTC';

let connected = false;
let running = false;
let book = {};
let prices = {};
let lastLog = '';

const active = () => connected || running;
// Quantities to the exchange's finest step; prices to the cent, or to six
// places below 1.
const amount = (value) => (typeof value === 'number' ? Number(value.toFixed(8)) : '–');
const price = (value) => (typeof value === 'number' && value > 0
  ? (value >= 1 ? value.toFixed(2) : String(Number(value.toFixed(6)))) : '–');
const number = (id) => Number($(id).value) || 0;

function showConnection(on) {
  connected = on;
  $('bn-connection').textContent = on ? 'Connected' : 'Not connected';
  $('bn-connection').className = `badge ${on ? 'on' : 'off'}`;
}

// The holdings with a quantity, priced at the last quotes.
function showBook() {
  const picked = new Set([...document.querySelectorAll('#bn-book tbody input:checked')].map((b) => b.value));
  // A remainder that rounds to nothing is no holding.
  const held = Object.entries(book).filter(([, h]) => Number(h.qty.toFixed(8)) > 0);
  fill($('bn-book').tBodies[0], held.map(([symbol, h]) => {
    const box = el('input');
    box.type = 'checkbox';
    box.value = symbol;
    box.checked = picked.has(symbol);
    const now = prices[symbol];
    const pnl = now > 0 && h.avg > 0 ? (now - h.avg) * h.qty : null;
    const tr = row([box, symbol, amount(h.qty), price(h.avg), price(now), '']);
    tr.dataset.symbol = symbol;
    for (const i of [3, 4]) tr.cells[i].classList.add('num');
    setSigned(tr.cells[5], pnl);
    tr.cells[5].classList.add('num');
    return tr;
  }));
}

function showStatus(status) {
  showConnection(Boolean(status.connected));
  $('bn-usdt').textContent = status.connected ? money(status.usdt) : '–';
  if (status.connected) book = status.positions || {};
  showBook();
}

function showScan(scan) {
  running = Boolean(scan.running);
  $('bn-running').textContent = running ? 'running' : 'stopped';
  $('bn-running').className = `badge ${running ? 'on' : ''}`;
  $('bn-progress').value = scan.progress ?? 0;
  $('bn-start').disabled = running;
  $('bn-stop').disabled = !running;
  const levels = (tf) => (tf ? `${tf.supports}/${tf.resistances}` : '–');
  fill($('bn-detail').tBodies[0], Object.entries(scan.detail || {}).map(([symbol, d]) => {
    const until = d.cooldown ? timeText(d.cooldown_until, zone) : '';
    const tr = row([symbol, levels(d.m5), d.m5?.signal ?? '–', levels(d.m15), d.aligned ? 'yes' : 'no', until]);
    tr.dataset.symbol = symbol;
    return tr;
  }));
}

async function refreshStatus() {
  showStatus(await getJson('/binance/status'));
}

async function refreshScan() {
  showScan(await getJson('/binance/scan-status'));
}

async function refreshLog() {
  const { logs = [] } = await getJson('/binance/logs');
  const key = `${logs.length}:${logs[logs.length - 1] ?? ''}`;
  if (key === lastLog) return;
  lastLog = key;
  fill($('bn-log'), logs.slice().reverse().map(feedItem));
}

async function refreshPrices() {
  const symbols = Object.entries(book).filter(([, h]) => h.qty > 0).map(([s]) => s);
  if (!connected || symbols.length === 0) return;
  const reply = await getJson(`/binance/quotes?${query({ symbols: symbols.join(',') })}`);
  if (reply.ok) prices = { ...prices, ...reply.quotes };
  showBook();
}

async function loadHistory() {
  const { history = [] } = await getJson('/binance/history');
  fill($('bn-history').tBodies[0], history.map((e) => {
    const tr = row([e.time, e.symbol, e.side, amount(e.qty), price(e.price), '']);
    tr.cells[4].classList.add('num');
    setSigned(tr.cells[5], e.pnl);
    tr.cells[5].classList.add('num');
    return tr;
  }));
}

// After anything that changes the book: everything the panel shows, afresh.
async function refreshAll() {
  await Promise.all([refreshStatus(), refreshScan(), refreshLog()]);
  await Promise.all([refreshPrices(), connected ? loadHistory() : null, connected ? loadOrders() : null]);
}

async function connect() {
  const secret = $('bn-secret').value;
  $('bn-secret').value = '';
  const reply = await post('/binance/connect', {
    api_key: $('bn-key').value.trim(), api_secret: secret, use_testnet: $('bn-testnet').checked,
  });
  await refreshAll().catch(() => {});
  if (reply.ok) {
    report($('bn-connect-result'), `Connected (${reply.testnet ? 'test network' : 'live'})`);
  } else {
    report($('bn-connect-result'), `Not connected${reply.error ? `: ${reply.error}` : ' (see the exchange log)'}`, true);
  }
}

async function trade(side) {
  const symbol = $('bn-symbol').value.trim();
  const reply = await post(`/binance/${side}`, { symbol, qty: number('bn-qty') });
  await refreshAll().catch(() => {});
  const verb = side === 'buy' ? 'Bought' : 'Sold';
  report($('bn-trade-result'), reply.ok ? `${verb} ${symbol.toUpperCase()}` : `${side.toUpperCase()} failed: ${reply.error}`,
    !reply.ok);
  await loadOrders().catch(() => {});
}

// The open OCO lists of the account, each with a cancel.
async function loadOrders() {
  const reply = await getJson('/binance/open-orders');
  if (!reply.ok) throw new Error(reply.error);
  fill($('bn-orders').tBodies[0], reply.lists.map((list) => {
    const cancel = el('button', 'Cancel', 'small stop');
    cancel.type = 'button';
    cancel.dataset.list = String(list.orderListId);
    cancel.dataset.symbol = list.symbol;
    const tr = row([list.orderListId, list.symbol, list.listOrderStatus, list.orders.join(', '), cancel]);
    tr.dataset.list = String(list.orderListId);
    return tr;
  }));
}

async function cancelList(button) {
  const reply = await post('/binance/cancel-order-list',
    { symbol: button.dataset.symbol, orderListId: Number(button.dataset.list) });
  await loadOrders().catch(() => {});
  report($('bn-book-result'), reply.ok ? `Order list ${button.dataset.list} cancelled`
    : `Not cancelled: ${reply.error}`, !reply.ok);
}

async function startLoop() {
  const reply = await post('/binance/start', { symbols: $('bn-symbols').value, qty: number('bn-loop-qty') });
  report($('bn-loop-result'), reply.ok ? 'Auto-trading started' : `Not started: ${reply.error}`, !reply.ok);
  await refreshScan();
}

async function stopLoop() {
  const reply = await post('/binance/stop', {});
  report($('bn-loop-result'), reply.ok ? 'Stopping after the sweep under way' : `Not stopped: ${reply.error}`, !reply.ok);
  await refreshScan();
}

async function saveExits() {
  const reply = await post('/binance/settings/save', {
    symbol: $('bn-exit-symbol').value.trim(), tp_pct: number('bn-tp'), sl_pct: number('bn-sl'),
    use_oco: $('bn-oco').checked,
  });
  report($('bn-exit-result'), reply.ok ? 'Exits saved' : `Not saved: ${reply.error}`, !reply.ok);
}

async function loadExits() {
  const reply = await getJson(`/binance/settings/get?${query({ symbol: $('bn-exit-symbol').value.trim() })}`);
  if (!reply.ok) throw new Error(reply.error);
  $('bn-exit-symbol').value = reply.symbol;
  $('bn-tp').value = reply.settings.tp_pct;
  $('bn-sl').value = reply.settings.sl_pct;
  $('bn-oco').checked = reply.settings.use_oco;
  report($('bn-exit-result'), `Exits of ${reply.symbol} loaded`);
}

const nothingToClose = {
  '/binance/close-profitable': 'no holding is priced above its average',
  '/binance/close-losing': 'no holding is priced below its average',
  '/binance/close-selected': 'no selected holding could be sold (see the exchange log)',
};

// The result line comes last, once the book shows what the close did.
async function close(path, body) {
  const reply = await post(path, body);
  await refreshAll().catch(() => {});
  const why = reply.closed === 0 ? `: ${nothingToClose[path]}` : '';
  report($('bn-book-result'), reply.ok ? `Closed ${reply.closed}${why}` : `Close failed: ${reply.error}`, !reply.ok);
}

function selectedHoldings() {
  const symbols = [...document.querySelectorAll('#bn-book tbody input:checked')].map((b) => b.value);
  if (symbols.length === 0) throw new Error('No holding selected');
  return { symbols };
}

// Polls while connected or while the loop runs; idle, a tick asks nothing.
every(2000, async () => {
  if (!active()) return;
  await Promise.all([refreshScan(), refreshLog()]);
});
every(5000, async () => {
  if (!connected) return;
  await refreshStatus();
  await Promise.all([refreshPrices(), loadOrders()]);
});
every(15000, async () => {
  if (connected && running) await loadHistory();
});

$('bn-connect-form').addEventListener('submit', (event) => {
  event.preventDefault();
  $('bn-connect').click();
});
action($('bn-connect'), $('bn-connect-result'), connect);
action($('bn-buy'), $('bn-trade-result'), () => trade('buy'));
action($('bn-sell'), $('bn-trade-result'), () => trade('sell'));
action($('bn-orders-load'), $('bn-book-result'), loadOrders);
$('bn-orders').addEventListener('click', (event) => {
  if (event.target.tagName !== 'BUTTON' || !event.target.dataset.list) return;
  event.target.disabled = true;
  cancelList(event.target).catch((error) => report($('bn-book-result'), error.message, true));
});
action($('bn-start'), $('bn-loop-result'), startLoop);
action($('bn-stop'), $('bn-loop-result'), stopLoop);
action($('bn-exit-save'), $('bn-exit-result'), saveExits);
action($('bn-exit-load'), $('bn-exit-result'), loadExits);
action($('bn-close-selected'), $('bn-book-result'), () => close('/binance/close-selected', selectedHoldings()));
action($('bn-close-profitable'), $('bn-book-result'), () => close('/binance/close-profitable', {}));
action($('bn-close-losing'), $('bn-book-result'), () => close('/binance/close-losing', {}));
action($('bn-history-load'), $('bn-history-result'), loadHistory);
$('bn-select-book').addEventListener('change', (event) => {
  for (const box of document.querySelectorAll('#bn-book tbody input')) box.checked = event.target.checked;
});

// Once at load: a connection or a loop that outlived an earlier page.
refreshAll().catch(() => {});
