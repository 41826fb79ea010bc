#include "app/replay_page.h"

#include <nlohmann/json.hpp>

#include "app/start_time.h"

namespace velmora {
namespace {

using Json = nlohmann::ordered_json;

// The page before and after its data. The script builds everything from the
// data with text nodes only, so no text of a trade can become markup.
constexpr const char* PAGE_HEAD = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<title>Replay report</title>
<style>
:root { --bg: #2c3e50; --card: #34495e; --text: #ecf0f1; --muted: #b0bec5; --line: rgba(236, 240, 241, 0.15);
  --up: #2ecc71; --down: #e74c3c; --balance: #f1c40f; }
* { box-sizing: border-box; }
body { margin: 0; padding: 16px; background: var(--bg); color: var(--text); font: 13px/1.4 system-ui, sans-serif; }
h1 { font-size: 18px; margin: 0 0 4px; }
h2 { font-size: 14px; margin: 18px 0 6px; }
.muted { color: var(--muted); }
.figures { display: grid; grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); gap: 8px; }
.figure { background: var(--card); border-radius: 6px; padding: 8px 10px; }
.figure .label { color: var(--muted); font-size: 11px; }
.figure .value { font-size: 15px; font-variant-numeric: tabular-nums; }
.card { background: var(--card); border-radius: 6px; padding: 10px; }
svg { display: block; width: 100%; height: auto; }
.tables { display: grid; grid-template-columns: repeat(auto-fit, minmax(420px, 1fr)); gap: 12px; }
.scroll { max-height: 420px; overflow: auto; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
th, td { padding: 3px 8px; border-bottom: 1px solid var(--line); text-align: right; white-space: nowrap; }
th { color: var(--muted); font-weight: normal; position: sticky; top: 0; background: var(--card); }
th:first-child, td:first-child { text-align: left; }
.up { color: var(--up); }
.down { color: var(--down); }
.legend span { margin-right: 14px; }
</style>
</head>
<body>
<h1>Replay report</h1>
<div class="muted" id="span"></div>
<h2>Figures</h2>
<div class="figures" id="figures"></div>
<h2>Equity and balance</h2>
<div class="card"><div class="legend muted"><span style="color: var(--up)">&#9632; Equity</span><span style="color: var(--balance)">&#9632; Balance</span><span style="color: var(--down)">&#9632; Equity drawdown</span></div><svg id="chart" viewBox="0 0 1000 440" role="img" aria-label="Equity, balance and drawdown"></svg></div>
<h2>Monthly returns</h2>
<div class="card" id="months"></div>
<h2>Tables</h2>
<div class="tables">
<div class="card"><h2>Per symbol</h2><div id="symbols"></div></div>
<div class="card"><h2>Per side</h2><div id="sides"></div></div>
<div class="card"><h2>Per strategy</h2><div id="strategies"></div></div>
<div class="card"><h2>Per exit</h2><div id="exits"></div></div>
</div>
<h2>Positions open at the end</h2>
<div class="card scroll" id="open"></div>
<h2>Trades</h2>
<div class="card scroll" id="trades"></div>
<script id="data" type="application/json">)html";

constexpr const char* PAGE_TAIL = R"html(</script>
<script>
'use strict';
const data = JSON.parse(document.getElementById('data').textContent);
const s = data.summary;
const SVG = 'http://www.w3.org/2000/svg';

const num = (v, digits = 2) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(digits) : '–');
const money = (v) => { const t = num(v); return t === '-0.00' ? '0.00' : t; };
const pct = (v) => (typeof v === 'number' ? `${num(v)} %` : '–');
const share = (v) => (typeof v === 'number' ? `${num(v * 100, 1)} %` : '–');
const hours = (v) => (typeof v === 'number' ? `${num(v / 3600, 1)} h` : '–');
const sign = (v) => (typeof v === 'number' && v > 0 ? 'up' : typeof v === 'number' && v < 0 ? 'down' : '');
const dateOf = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 10);

function element(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (className) e.className = className;
  return e;
}

function table(headers, rows) {
  const t = element('table');
  const head = t.createTHead().insertRow();
  for (const h of headers) head.appendChild(element('th', h));
  const body = t.createTBody();
  for (const row of rows) {
    const r = body.insertRow();
    for (const cell of row) {
      const [text, className] = Array.isArray(cell) ? cell : [cell, ''];
      r.appendChild(element('td', text, className));
    }
  }
  return t;
}

document.getElementById('span').textContent =
  `${s.from} to ${s.to} UTC · ${s.days} days · ${s.closed_trades} closed trades, ${s.open_trades} open at the end`;

const figures = [
  ['Start balance', money(s.start_balance)], ['Final balance', money(s.final_balance), sign(s.final_balance - s.start_balance)],
  ['Final equity', money(s.final_equity), sign(s.final_equity - s.start_balance)], ['Return', pct(s.return_percent), sign(s.return_percent)],
  ['Floating profit', money(s.floating_profit), sign(s.floating_profit)], ['Total profit', money(s.total_profit), sign(s.total_profit)],
  ['Trades', String(s.trades)], ['Win rate', share(s.win_rate)], ['Profit factor', num(s.profit_factor)],
  ['Expectancy', money(s.expectancy), sign(s.expectancy)], ['Average win', money(s.average_win)], ['Average loss', money(s.average_loss)],
  ['Best trade', money(s.best_trade), sign(s.best_trade)], ['Worst trade', money(s.worst_trade), sign(s.worst_trade)],
  ['Best day', `${money(s.best_day)} (${s.best_day_date})`, sign(s.best_day)],
  ['Worst day', `${money(s.worst_day)} (${s.worst_day_date})`, sign(s.worst_day)],
  ['Balance drawdown', `${money(s.max_drawdown)} (${pct(s.max_drawdown_percent)})`],
  ['Equity drawdown', `${money(s.equity_drawdown)} (${pct(s.equity_drawdown_percent)})`],
  ['Equity drawdown from', s.equity_drawdown_start || '–'], ['Equity drawdown lasted', hours(s.equity_drawdown_duration_seconds)],
  ['Sharpe (daily)', num(s.sharpe_daily, 3)], ['Sortino (daily)', num(s.sortino_daily, 3)], ['Calmar', num(s.calmar, 3)],
  ['Exposure', share(s.exposure)], ['Average hold, winners', hours(s.average_win_hold_seconds)],
  ['Average hold, losers', hours(s.average_loss_hold_seconds)], ['Longest winning streak', String(s.longest_winning_streak)],
  ['Longest losing streak', String(s.longest_losing_streak)], ['Side turned by admission', String(s.direction_changed)],
  ['Swap', money(s.swap)], ['Commission', money(s.commission)], ['Spread paid', money(s.spread_cost)],
];
const grid = document.getElementById('figures');
for (const [label, value, className] of figures) {
  const box = element('div', undefined, 'figure');
  box.appendChild(element('div', label, 'label'));
  box.appendChild(element('div', value, `value ${className || ''}`));
  grid.appendChild(box);
}

function drawChart() {
  const svg = document.getElementById('chart');
  const points = data.equity;
  if (points.length === 0) return;
  const W = 1000, left = 70, right = 10, top = 10, mainH = 280, gap = 30, ddH = 90;
  const t0 = points[0][0], t1 = Math.max(points[points.length - 1][0], t0 + 1);
  const x = (t) => left + ((t - t0) / (t1 - t0)) * (W - left - right);
  let lo = Infinity, hi = -Infinity, peak = -Infinity, deepest = 0;
  const underwater = [];
  for (const [t, b, e] of points) {
    lo = Math.min(lo, b, e); hi = Math.max(hi, b, e);
    peak = Math.max(peak, e);
    const dd = peak > 0 ? (e / peak - 1) * 100 : 0;
    underwater.push([t, dd]);
    deepest = Math.min(deepest, dd);
  }
  if (hi === lo) { hi += 1; lo -= 1; }
  const y = (v) => top + (1 - (v - lo) / (hi - lo)) * mainH;
  const ddTop = top + mainH + gap;
  const floor = deepest < 0 ? deepest : -1;
  const yd = (v) => ddTop + (v / floor) * ddH;
  const add = (tag, attrs, text) => {
    const e = document.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    svg.appendChild(e);
    return e;
  };
  const line = (pts, colour) => add('polyline', { points: pts.join(' '), fill: 'none', stroke: colour, 'stroke-width': 1.5 });
  for (const [v, yy] of [[hi, y(hi)], [(hi + lo) / 2, y((hi + lo) / 2)], [lo, y(lo)]]) {
    add('line', { x1: left, x2: W - right, y1: yy, y2: yy, stroke: 'rgba(236,240,241,0.15)' });
    add('text', { x: left - 6, y: yy + 4, 'text-anchor': 'end', fill: '#b0bec5', 'font-size': 11 }, money(v));
  }
  for (const [v, yy] of [[0, yd(0)], [floor, yd(floor)]]) {
    add('line', { x1: left, x2: W - right, y1: yy, y2: yy, stroke: 'rgba(236,240,241,0.15)' });
    add('text', { x: left - 6, y: yy + 4, 'text-anchor': 'end', fill: '#b0bec5', 'font-size': 11 }, `${num(v)} %`);
  }
  const ticks = 6;
  for (let i = 0; i <= ticks; i += 1) {
    const t = t0 + ((t1 - t0) * i) / ticks;
    add('text', { x: x(t), y: ddTop + ddH + 16, 'text-anchor': i === 0 ? 'start' : i === ticks ? 'end' : 'middle',
      fill: '#b0bec5', 'font-size': 11 }, dateOf(t));
  }
  const area = [`${x(t0)},${yd(0)}`, ...underwater.map(([t, d]) => `${x(t)},${yd(d)}`), `${x(t1)},${yd(0)}`];
  add('polygon', { points: area.join(' '), fill: 'rgba(231,76,60,0.35)', stroke: '#e74c3c', 'stroke-width': 1 });
  line(points.map(([t, b]) => `${x(t)},${y(b)}`), '#f1c40f');
  line(points.map(([t, , e]) => `${x(t)},${y(e)}`), '#2ecc71');
  add('text', { x: left, y: ddTop - 8, fill: '#b0bec5', 'font-size': 11 }, 'Drawdown of equity below its peak');
}
drawChart();

const figureHeaders = ['', 'Trades', 'Win rate', 'Profit factor', 'Profit', 'Average'];
const figureRow = (name, f) => [name, String(f.trades), share(f.win_rate), num(f.profit_factor),
  [money(f.total_profit), sign(f.total_profit)], [money(f.average_profit), sign(f.average_profit)]];
for (const key of ['symbols', 'sides', 'strategies', 'exits'])
  document.getElementById(key).appendChild(table(figureHeaders, Object.entries(s[key]).map(([n, f]) => figureRow(n, f))));
document.getElementById('months').appendChild(table([...figureHeaders, 'Return'],
  Object.entries(s.months).map(([m, f]) => [...figureRow(m, f), [pct(f.return_percent), sign(f.return_percent)]])));

const tradeHeaders = ['Opened', 'Closed', 'Symbol', 'Side', 'Volume', 'Open', 'Close', 'Stop', 'Target', 'Profit',
  'Strategy', 'Exit', 'Side turned', 'Spread paid'];
const rows = data.trades.map((t) => [t.open_time, t.close_time, t.symbol, t.side, num(t.volume), String(t.open_price),
  String(t.close_price), String(t.stop), String(t.target), [money(t.profit), sign(t.profit)], t.strategy, t.exit,
  t.direction_changed ? 'yes' : '', money(t.spread_cost)]);
document.getElementById('trades').appendChild(table(tradeHeaders, rows));
const open = s.open_positions.map((p) => [p.open_time, p.symbol, p.side, num(p.volume), String(p.open_price),
  String(p.price), String(p.stop), String(p.target), [money(p.profit), sign(p.profit)], p.strategy]);
document.getElementById('open').appendChild(open.length
  ? table(['Opened', 'Symbol', 'Side', 'Volume', 'Open', 'Price', 'Stop', 'Target', 'Floating profit', 'Strategy'], open)
  : element('div', 'None', 'muted'));
</script>
</body>
</html>
)html";

Json trade_json(const ReplayTrade& t)
{
    Json j;
    j["open_time"] = t.open_time ? utc_text(t.open_time) : "";
    j["close_time"] = utc_text(t.close_time);
    j["symbol"] = t.symbol;
    j["side"] = t.side;
    j["volume"] = t.volume;
    j["open_price"] = t.open_price;
    j["close_price"] = t.close_price;
    j["stop"] = t.stop;
    j["target"] = t.target;
    j["profit"] = t.profit;
    j["strategy"] = t.strategy;
    j["exit"] = t.exit;
    j["direction_changed"] = t.direction_changed;
    j["spread_cost"] = t.spread_cost;
    return j;
}

}  // namespace

std::string report_page(const ReplaySummary& summary, const std::vector<ReplayTrade>& trades,
                        const std::vector<EquitySample>& samples)
{
    Json data;
    data["summary"] = Json::parse(summary_json(summary));
    data["trades"] = Json::array();
    for (const auto& t : trades) data["trades"].push_back(trade_json(t));
    data["equity"] = Json::array();
    for (const auto& e : samples) data["equity"].push_back(Json::array({e.time, e.balance, e.equity}));
    // Inside a script element only "</" can end it early; JSON has "<" in strings alone.
    std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '<') escaped += "\\u003c";
        else escaped += c;
    }
    return PAGE_HEAD + escaped + PAGE_TAIL;
}

}  // namespace velmora
