// The chart views: the position levels of /chart-range drawn over the
// /chart.png image, and a candlestick view of /candles with the same levels.

const levelColours = { exec: '#f1c40f', sl: '#e74c3c', tp: '#2ecc71' };

// The plot area of the 800 × 300 chart image: below its title, above its date
// labels, right of its price labels (whose width the image sets; about 45 px).
const imageArea = { left: 45, right: 788, top: 26, bottom: 274 };

// The price span the image plots: its closes widened by 5 % on each side.
function imageSpan(closes) {
  const low = Math.min(...closes);
  const high = Math.max(...closes);
  const pad = high > low ? (high - low) * 0.05 : Math.abs(low) * 0.05 || 1;
  return { low: low - pad, high: high + pad };
}

function drawLine(g, area, y, line) {
  if (y < area.top || y > area.bottom) return;
  g.strokeStyle = levelColours[line.type] || '#ecf0f1';
  g.fillStyle = g.strokeStyle;
  g.setLineDash(line.type === 'exec' ? [] : [6, 4]);
  g.beginPath();
  g.moveTo(area.left, y);
  g.lineTo(area.right, y);
  g.stroke();
  g.setLineDash([]);
  g.fillText(`${line.type.toUpperCase()} ${line.price} #${line.ticket}`, area.left + 4, y - 2);
}

// Levels over the image, on its own price scale when its closes are known.
export function drawLevels(canvas, range, closes) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!range || range.error || !closes || closes.length === 0) return;
  const span = imageSpan(closes);
  const y = (p) => imageArea.bottom - ((p - span.low) / (span.high - span.low)) * (imageArea.bottom - imageArea.top);
  g.font = '11px sans-serif';
  g.textBaseline = 'bottom';
  for (const line of range.lines || []) if (line.price > 0) drawLine(g, imageArea, y(line.price), line);
}

// Candles of [time, open, high, low, close] rows with a price axis, and the levels.
export function drawCandles(canvas, bars, lines, colours) {
  const g = canvas.getContext('2d');
  const area = { left: 8, right: canvas.width - 64, top: 10, bottom: canvas.height - 10 };
  g.fillStyle = colours.background;
  g.fillRect(0, 0, canvas.width, canvas.height);
  if (!bars || bars.length === 0) return;
  const prices = bars.flatMap((b) => [b[2], b[3]]).concat((lines || []).map((l) => l.price).filter((p) => p > 0));
  let low = Math.min(...prices);
  let high = Math.max(...prices);
  const pad = high > low ? (high - low) * 0.04 : 1;
  low -= pad;
  high += pad;
  const y = (p) => area.bottom - ((p - low) / (high - low)) * (area.bottom - area.top);
  const step = (area.right - area.left) / bars.length;
  const digits = Math.max(0, Math.min(6, 2 - Math.floor(Math.log10(high - low))));

  g.font = '11px sans-serif';
  g.textBaseline = 'middle';
  g.strokeStyle = 'rgba(176, 176, 176, 0.2)';
  g.fillStyle = colours.text;
  for (let i = 0; i <= 5; i += 1) {
    const price = low + ((high - low) * i) / 5;
    g.beginPath();
    g.moveTo(area.left, Math.round(y(price)) + 0.5);
    g.lineTo(area.right, Math.round(y(price)) + 0.5);
    g.stroke();
    g.fillText(price.toFixed(digits), area.right + 6, y(price));
  }
  bars.forEach(([, open, hi, lo, close], i) => {
    const x = area.left + step * i + step / 2;
    g.strokeStyle = close >= open ? colours.up : colours.down;
    g.fillStyle = g.strokeStyle;
    g.beginPath();
    g.moveTo(Math.round(x) + 0.5, y(hi));
    g.lineTo(Math.round(x) + 0.5, y(lo));
    g.stroke();
    const top = y(Math.max(open, close));
    g.fillRect(x - step * 0.35, top, Math.max(1, step * 0.7), Math.max(1, y(Math.min(open, close)) - top));
  });
  g.textBaseline = 'bottom';
  for (const line of lines || []) if (line.price > 0) drawLine(g, area, y(line.price), line);
}
