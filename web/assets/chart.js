// Draws the position levels of /chart-range over the chart image: entry,
// stop and target as labelled horizontal lines across the price range.

const colours = { exec: '#f1c40f', sl: '#e74c3c', tp: '#2ecc71' };

// The plot area of the 800 × 300 chart image, inside its margins.
const area = { left: 60, right: 780, top: 30, bottom: 270 };

export function drawLevels(canvas, range) {
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  if (!range || range.error || !(range.max > range.min)) return;
  const lines = range.lines || [];
  // The price span covers the bars and every level, so no level falls off.
  const prices = [range.min, range.max, ...lines.map((l) => l.price).filter((p) => p > 0)];
  const low = Math.min(...prices);
  const high = Math.max(...prices);
  const y = (price) => area.bottom - ((price - low) / (high - low)) * (area.bottom - area.top);
  g.font = '11px sans-serif';
  g.textBaseline = 'bottom';
  for (const line of lines) {
    if (!(line.price > 0)) continue;
    g.strokeStyle = colours[line.type] || '#ecf0f1';
    g.fillStyle = g.strokeStyle;
    g.setLineDash(line.type === 'exec' ? [] : [6, 4]);
    g.beginPath();
    g.moveTo(area.left, y(line.price));
    g.lineTo(area.right, y(line.price));
    g.stroke();
    g.fillText(`${line.type.toUpperCase()} ${line.price} #${line.ticket}`, area.left + 4, y(line.price) - 2);
  }
}
