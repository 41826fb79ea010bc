// The price chart: candles of one symbol and timeframe, the entries and exits
// of that symbol as markers, and each open position's entry, stop and target
// as price lines. The price scale follows the candles only, so a stop far from
// the price does not flatten them. A stop or target line dragged up or down
// is dropped as that position's new level. Drawn by the chart library that
// scripts/setup installs; without it, a plain canvas of the candles.
import { clockText, dateText } from './format.js';

// Asked for only when the server has it, so a page without it makes no failed request.
const library = document.body.dataset.chartLibrary === 'yes'
  ? import('./lib/lightweight-charts.standalone.production.mjs').catch(() => null) : Promise.resolve(null);

const levelColours = { exec: '#f1c40f', sl: '#e74c3c', tp: '#2ecc71' };
// How close to a stop or target line, in pixels, a press takes hold of it.
const GRAB_PX = 6;
const levelNames = { exec: 'Entry', sl: 'Stop', tp: 'Target' };

export function levelTitle(line) {
  return `${levelNames[line.type] ?? line.type} #${line.ticket}`;
}

// A year, a month ("2026-03"), a day ("03-04") or a clock time, as the axis asks.
function tickText(time, kind, kinds, zone) {
  const date = dateText(time, zone);
  if (kind === kinds.Year) return date.slice(0, 4);
  if (kind === kinds.Month) return date.slice(0, 7);
  if (kind === kinds.DayOfMonth) return date.slice(5);
  return clockText(time, zone);
}

function barData(rows) {
  return rows.map(([time, open, high, low, close]) => ({ time, open, high, low, close }));
}

// The library's chart in `box`: crosshair, zoom (wheel, pinch) and pan (drag).
function libraryChart(lib, box, zone, colours) {
  const chart = lib.createChart(box, {
    autoSize: true,
    layout: { background: { color: colours.background }, textColor: colours.text, attributionLogo: false },
    grid: { vertLines: { color: 'rgba(236, 240, 241, 0.08)' }, horzLines: { color: 'rgba(236, 240, 241, 0.08)' } },
    crosshair: { mode: lib.CrosshairMode.Normal },
    rightPriceScale: { borderColor: 'rgba(236, 240, 241, 0.2)' },
    timeScale: {
      borderColor: 'rgba(236, 240, 241, 0.2)', timeVisible: true, secondsVisible: false,
      tickMarkFormatter: (time, kind) => tickText(time, kind, lib.TickMarkType, zone),
    },
    localization: { timeFormatter: (time) => `${dateText(time, zone)} ${clockText(time, zone)}` },
  });
  const series = chart.addSeries(lib.CandlestickSeries, {
    upColor: colours.up, downColor: colours.down, wickUpColor: colours.up, wickDownColor: colours.down,
    borderVisible: false,
  });
  const markers = lib.createSeriesMarkers(series, []);
  let priceLines = [];  // { line, handle } of each level shown
  let last = null;
  let shown = '';
  let dropped = () => {};
  let held = null;
  const paneY = (event) => event.clientY - box.getBoundingClientRect().top;
  const lineAt = (y) => priceLines.find(({ line }) => line.type !== 'exec'
    && Math.abs((series.priceToCoordinate(line.price) ?? -1e9) - y) <= GRAB_PX);
  // The press is taken before the chart sees it, so holding a line does not pan.
  box.addEventListener('pointerdown', (event) => {
    held = lineAt(paneY(event)) ?? null;
    if (!held) return;
    event.stopPropagation();
    chart.applyOptions({ handleScroll: false, handleScale: false });
    box.setPointerCapture(event.pointerId);
  }, true);
  box.addEventListener('pointermove', (event) => {
    const y = paneY(event);
    box.classList.toggle('grab-level', Boolean(held || lineAt(y)));
    const price = held ? series.coordinateToPrice(y) : null;
    if (price !== null) held.handle.applyOptions({ price });
  }, true);
  const release = () => {
    if (!held) return;
    const { line, handle } = held;
    held = null;
    chart.applyOptions({ handleScroll: true, handleScale: true });
    const price = handle.options().price;
    if (price !== line.price) dropped(line, price);
  };
  box.addEventListener('pointerup', release, true);
  box.addEventListener('pointercancel', () => {
    if (held) held.handle.applyOptions({ price: held.line.price });
    release();
  }, true);
  return {
    show(key, rows, digits) {
      series.applyOptions({ priceFormat: { type: 'price', precision: digits, minMove: 10 ** -digits } });
      const bars = barData(rows);
      series.setData(bars);
      last = bars.length ? { ...bars[bars.length - 1] } : null;
      if (key !== shown) chart.timeScale().fitContent();
      shown = key;
    },
    // The live price moves the last candle.
    tick(price) {
      if (!last || !(price > 0)) return;
      last = { ...last, close: price, high: Math.max(last.high, price), low: Math.min(last.low, price) };
      series.update(last);
    },
    setMarkers(list) { markers.setMarkers(list); },
    setLines(lines) {
      if (held) return;  // a line being dragged stays where the hand holds it
      for (const { handle } of priceLines) series.removePriceLine(handle);
      priceLines = lines.map((line) => ({ line, handle: series.createPriceLine({
        price: line.price, color: levelColours[line.type] ?? colours.text, lineWidth: 1,
        lineStyle: line.type === 'exec' ? lib.LineStyle.Solid : lib.LineStyle.Dashed,
        axisLabelVisible: true, title: levelTitle(line),
      }) }));
    },
    // `drop(line, price)` is called when a stop or target line is let go at a new price.
    onDrop(drop) { dropped = drop; },
    // The height in the pane of a price, or null off the scale, and the price at
    // a height: what the tests read.
    coordinate(price) { return series.priceToCoordinate(price); },
    priceAt(y) { return series.coordinateToPrice(y); },
    height() { return box.clientHeight; },
  };
}

// Without the library: the candles on a canvas, scaled to them alone, and
// the lines that fall inside.
function canvasChart(box, colours) {
  const canvas = document.createElement('canvas');
  box.append(canvas);
  let bars = [];
  let lines = [];
  const draw = () => {
    canvas.width = box.clientWidth;
    canvas.height = box.clientHeight;
    const g = canvas.getContext('2d');
    g.fillStyle = colours.background;
    g.fillRect(0, 0, canvas.width, canvas.height);
    if (bars.length === 0) return;
    const low = Math.min(...bars.map((b) => b.low));
    const high = Math.max(...bars.map((b) => b.high));
    const pad = high > low ? (high - low) * 0.05 : 1;
    const y = (p) => canvas.height - 10 - ((p - low + pad) / (high - low + 2 * pad)) * (canvas.height - 20);
    const step = (canvas.width - 60) / bars.length;
    bars.forEach((b, i) => {
      const x = step * i + step / 2;
      g.fillStyle = b.close >= b.open ? colours.up : colours.down;
      g.fillRect(x, y(b.high), 1, y(b.low) - y(b.high));
      g.fillRect(x - step * 0.35, y(Math.max(b.open, b.close)), Math.max(1, step * 0.7),
        Math.max(1, Math.abs(y(b.open) - y(b.close))));
    });
    for (const line of lines) {
      if (line.price < low - pad || line.price > high + pad) continue;
      g.fillStyle = levelColours[line.type] ?? colours.text;
      g.fillRect(0, y(line.price), canvas.width - 60, 1);
      g.fillText(levelTitle(line), 4, y(line.price) - 2);
    }
  };
  new ResizeObserver(draw).observe(box);
  return {
    show(key, rows) { bars = barData(rows); draw(); },
    tick(price) {
      const b = bars[bars.length - 1];
      if (!b || !(price > 0)) return;
      Object.assign(b, { close: price, high: Math.max(b.high, price), low: Math.min(b.low, price) });
      draw();
    },
    setMarkers() {},
    setLines(list) { lines = list; draw(); },
    onDrop() {},
    coordinate() { return null; },
    priceAt() { return null; },
    height() { return box.clientHeight; },
  };
}

export async function createPriceChart(box, zone, colours) {
  const lib = await library;
  return lib ? libraryChart(lib, box, zone, colours) : canvasChart(box, colours);
}

// Seconds of a bar of each timeframe, to put a deal on the bar that holds it.
const timeframeSeconds = { M1: 60, M5: 300, M15: 900, M30: 1800, H1: 3600, H4: 14400, D1: 86400 };

// A marker per trade deal of `symbol`: an arrow at an entry, a circle at an exit with its profit.
export function dealMarkers(deals, symbol, timeframe, colours, money) {
  const span = timeframeSeconds[timeframe] ?? 60;
  return deals.filter((d) => d.symbol === symbol && (d.type === 0 || d.type === 1)).map((d) => {
    const time = d.time - (d.time % span);
    const buy = d.type === 0;
    if (d.entry === 0) {
      return { time, position: buy ? 'belowBar' : 'aboveBar', shape: buy ? 'arrowUp' : 'arrowDown',
        color: buy ? colours.up : colours.down, text: `${buy ? 'Buy' : 'Sell'} ${d.volume}` };
    }
    return { time, position: buy ? 'belowBar' : 'aboveBar', shape: 'circle',
      color: d.profit >= 0 ? colours.up : colours.down, text: `Exit ${money(d.profit)}` };
  }).sort((a, b) => a.time - b.time);
}
