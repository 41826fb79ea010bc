// The event feed for a person: a filter (all, trades, warnings, errors), a
// search box and a pause; the lines are the bot's own, shown as the bot wrote
// them. Trades are also listed apart from the deal history, so a fill does not
// scroll away with the scan lines.
import { $, el, feedItem, fill, lineKind } from './api.js';
import { money, price, timeText } from './format.js';

const shows = {
  all: () => true,
  trades: (kind) => kind === 'trade',
  warnings: (kind) => kind === 'warning' || kind === 'error',
  errors: (kind) => kind === 'error',
};

let lines = [];
let kept = { trades: [], warnings: [] };
let paused = false;

// The ring's lines, and the trade lines and lasting warnings (far stops) the
// server keeps after the ring let them go.
export function showFeed(newLines, tradeLines, warningLines = []) {
  if (paused) return;
  lines = newLines;
  kept = { trades: tradeLines, warnings: warningLines };
  redraw();
}

function redraw() {
  const filter = shows[$('feed-filter').value] ?? shows.all;
  const seen = new Set(lines);
  const older = (kept[$('feed-filter').value] ?? []).filter((l) => !seen.has(l));
  const shown = older.concat(lines);
  const words = $('feed-search').value.trim().toLowerCase();
  const picked = [];
  for (let i = shown.length - 1; i >= 0 && picked.length < 300; i -= 1) {
    const line = shown[i];
    const kind = lineKind(line);
    if (!filter(kind) || (words && !line.toLowerCase().includes(words))) continue;
    picked.push(feedItem(line));
  }
  fill($('feed'), picked);
  $('feed-count').textContent = `${picked.length} of ${shown.length} lines`;
}

export function wireFeed() {
  $('feed-filter').addEventListener('change', redraw);
  $('feed-search').addEventListener('input', redraw);
  $('feed-pause').addEventListener('click', () => {
    paused = !paused;
    if (!paused) redraw();
    $('feed-pause').textContent = paused ? 'Resume' : 'Pause';
    $('feed-pause').setAttribute('aria-pressed', String(paused));
  });
}

// One line per deal, newest first: deposits as deposits, entries and exits.
export function dealLine(d, digits, zone) {
  const when = timeText(d.time, zone);
  if (d.type !== 0 && d.type !== 1) {
    const kind = d.profit >= 0 ? 'Deposit' : 'Withdrawal';
    return `${when} ${kind} ${money(Math.abs(d.profit))}${d.comment ? ` (${d.comment})` : ''}`;
  }
  const at = price(d.price, digits[d.symbol]);
  if (d.entry === 0) return `${when} ${d.side} ${d.volume} ${d.symbol} @ ${at}${d.comment ? ` · ${d.comment}` : ''}`;
  return `${when} Exit ${d.symbol} ${d.volume} @ ${at} · ${money(d.profit)}`;
}

export function showTrades(deals, digits, zone) {
  fill($('trades'), deals.slice(-100).reverse().map((d) => {
    const kind = d.type !== 0 && d.type !== 1 ? 'deposit' : d.entry === 0 ? 'trade' : d.profit >= 0 ? 'success' : 'error';
    return el('li', dealLine(d, digits, zone), kind);
  }));
}
