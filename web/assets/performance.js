// The performance panel, from the terminal's deals of the last 30 days:
// profit per symbol, daily profit as bars and the balance curve; the profit
// per strategy comes from the bot's journal in /state.
import { $, fill, row } from './api.js';
import { dateText, money } from './format.js';

export const PERFORMANCE_DAYS = 30;

// The money a deal moved: profit with its costs.
const amount = (d) => (d.profit ?? 0) + (d.commission ?? 0) + (d.swap ?? 0);
const isTrade = (d) => d.type === 0 || d.type === 1;

function canvasFor(id) {
  const canvas = $(id);
  canvas.width = canvas.clientWidth || 300;
  canvas.height = canvas.clientHeight || 120;
  return [canvas, canvas.getContext('2d')];
}

function drawBars(days, colours) {
  const [canvas, g] = canvasFor('daily-bars');
  g.clearRect(0, 0, canvas.width, canvas.height);
  const most = Math.max(1e-9, ...days.map((d) => Math.abs(d.profit)));
  const mid = canvas.height / 2;
  const step = canvas.width / days.length;
  days.forEach((d, i) => {
    const h = (Math.abs(d.profit) / most) * (mid - 4);
    g.fillStyle = d.profit >= 0 ? colours.up : colours.down;
    g.fillRect(i * step + 1, d.profit >= 0 ? mid - h : mid, Math.max(1, step - 2), Math.max(d.profit ? 1 : 0, h));
  });
  g.fillStyle = colours.text;
  g.fillRect(0, mid, canvas.width, 1);
}

function drawCurve(points, colours) {
  const [canvas, g] = canvasFor('balance-curve');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (points.length < 2) return;
  const low = Math.min(...points);
  const high = Math.max(...points);
  const span = high - low || 1;
  g.strokeStyle = colours.line;
  g.lineWidth = 1.5;
  g.beginPath();
  points.forEach((p, i) => {
    const x = (i / (points.length - 1)) * (canvas.width - 4) + 2;
    const y = canvas.height - 4 - ((p - low) / span) * (canvas.height - 8);
    if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
  });
  g.stroke();
  g.fillStyle = colours.text;
  g.fillText(money(high), 4, 12);
  g.fillText(money(low), 4, canvas.height - 6);
}

export function showPerformance(deals, balance, { zone, currency, colours, now }) {
  const bySymbol = new Map();
  for (const d of deals) if (isTrade(d) && d.entry !== 0) bySymbol.set(d.symbol, (bySymbol.get(d.symbol) ?? 0) + amount(d));
  fill($('symbol-profit').tBodies[0], [...bySymbol].sort((a, b) => b[1] - a[1]).map(([symbol, profit]) => {
    const tr = row([symbol, money(profit)]);
    tr.cells[1].className = `num ${profit > 0 ? 'profit' : profit < 0 ? 'loss' : ''}`;
    return tr;
  }));

  const days = [];
  for (let i = PERFORMANCE_DAYS - 1; i >= 0; i -= 1) days.push({ day: dateText(now - i * 86400, zone), profit: 0 });
  const index = new Map(days.map((d, i) => [d.day, i]));
  for (const d of deals) {
    const at = index.get(dateText(d.time, zone));
    if (isTrade(d) && d.entry !== 0 && at !== undefined) days[at].profit += amount(d);
  }
  drawBars(days, colours);
  $('daily-caption').textContent = `Daily profit, last ${PERFORMANCE_DAYS} days (${currency}, terminal)`;

  // The curve ends at today's balance and walks back through the deals.
  if (typeof balance === 'number') {
    const points = [balance];
    for (let i = deals.length - 1; i >= 0; i -= 1) points.unshift(points[0] - amount(deals[i]));
    drawCurve(points, colours);
    $('balance-caption').textContent = `Balance (${currency}, terminal): ${money(balance)}`;
  }
}
