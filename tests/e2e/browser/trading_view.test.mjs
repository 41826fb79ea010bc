// The dashboard as a trader reads it: the statistics of the last run before
// any start, the price chart with the deals as markers and the position's
// levels as lines that leave the candles their scale, a stop edited in the
// positions table and one on the wrong side refused with the terminal's text,
// a stop or target line dragged on the chart and the position modified there,
// the feed filtered to trades, Start offered only after a login (the demo
// account's, in one click, on the terminal discovery found) and the status
// after Stop, and the layout at 1440 × 900 and at 390 px.
//
// node trading_view.test.mjs LAUNCHER
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, demoAccount, runScenario } from './launcher_run.mjs';

const [launcher] = process.argv.slice(2);

// The journal of a run with one win and one loss, as the bot saves it.
function savedRun(home) {
  writeFileSync(join(home, 'bot_state.pkl'), JSON.stringify({
    performance_metrics: { total_trades: 2, win_rate: 0.5, avg_profit: -0.25, total_profit: -0.5 },
    strategy_performance: { 'Break & Retest': { trades: 2, total_profit: -0.5 } },
  }));
}

const text = (page, selector) => page.textContent(selector);
const rowOf = (page, ticket) => page.locator(`#positions tbody tr[data-ticket="${ticket}"]`);

// The row's stop (or target) typed and applied; resolves with the result line.
async function applyStop(page, ticket, stop, field = 'sl') {
  await page.evaluate(() => { document.querySelector('#order-result').textContent = ''; });
  await rowOf(page, ticket).locator(`input[name="${field}"]`).fill(String(stop));
  await rowOf(page, ticket).locator('button[data-kind="modify"]').click();
  await page.waitForFunction((t) => document.querySelector('#order-result').textContent.startsWith(`Position ${t} `),
    ticket, { timeout: 10000 });
  return text(page, '#order-result');
}

async function scenario(page, url, home) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelector('#perf-trades').textContent === '2');
  check(`one win in two reads 50.0 % before any start (${await text(page, '#perf-winrate')})`,
    (await text(page, '#perf-winrate')) === '50.0 %');
  check('a loss shows without a minus zero', !(await text(page, '.figures')).includes('-0.00'));
  check('the page names its time zone', (await text(page, '#chart-zone')).includes('Africa/Kampala'));

  check('Start is not offered before a login', await page.isDisabled('#start'));
  await page.waitForFunction(() => document.querySelector('#resolved-path').textContent !== '');
  check(`discovery finds the simulated terminal (${await text(page, '#resolved-path')})`,
    (await text(page, '#resolved-path')).startsWith('Resolved: C:\\Program Files\\MetaTrader 5\\terminal64.exe'));
  const account = demoAccount(home);
  await page.waitForFunction(() => document.querySelectorAll('#demo-accounts option').length > 0);
  check('the login panel offers the demo accounts with the default first picked',
    (await page.inputValue('#demo-accounts')) === account.login && (await page.inputValue('#server')) === account.server);
  await page.click('#demo-login');
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Connected', null,
    { timeout: 30000 });
  check(`the demo account logs in with one click, on the first try (${await text(page, '#connect-result')})`,
    (await text(page, '#connect-result')) === `Connected to ${account.login} on ${account.server}`
    && await page.locator('#attempts.hidden').count() === 1);
  check('its password is nowhere in the page', !(await page.content()).includes(account.password));
  await page.waitForFunction(() => document.querySelectorAll('#order-symbol option').length > 2);

  await page.selectOption('#order-symbol', 'EURUSD');
  await page.click('#send-order');
  await page.waitForFunction(() => /Order filled/.test(document.querySelector('#order-result').textContent), null,
    { timeout: 15000 });
  const row = page.locator('#positions tbody tr', { hasText: 'EURUSD' }).first();
  await row.waitFor({ timeout: 10000 });
  const ticket = await row.getAttribute('data-ticket');
  check('the row shows the current price to the symbol\'s five digits',
    /^\d+\.\d{5}$/.test(await row.locator('[data-field="current"]').textContent()));
  check('and the strategy the order carried', (await row.locator('[data-field="strategy"]').textContent()) === 'WebAPI');

  await page.selectOption('#chart-symbol', 'EURUSD');
  await page.waitForFunction((t) => ['Entry', 'Stop', 'Target'].every((name) =>
    document.querySelector('#chart-lines').textContent.includes(`${name} #${t}`)), ticket, { timeout: 15000 });
  await page.waitForFunction(() => Number(document.querySelector('#chart').dataset.markers) > 0, null,
    { timeout: 15000 });
  check('the chart is drawn by the chart library', await page.evaluate(() => document.querySelector('#chart canvas')
    !== null && typeof document.querySelector('#chart').priceChart?.coordinate === 'function'));
  const position = async () => (await (await page.request.get(`${url}positions`)).json())
    .find((p) => String(p.ticket) === ticket);
  const opened = await position();
  const scale = await page.evaluate(([entry, stop]) => {
    const view = document.querySelector('#chart').priceChart;
    return { entry: view.coordinate(entry), stop: view.coordinate(stop), height: view.height() };
  }, [opened.price_open, opened.sl]);
  check(`the entry is on the chart (${JSON.stringify(scale)})`, scale.entry > 0 && scale.entry < scale.height);
  check('the far stop does not squash the candles into its scale',
    scale.stop === null || scale.stop < 0 || scale.stop > scale.height);

  // A stop closer to the price, typed in the table, moves the position's stop.
  const stop = Number((opened.price_open - 0.005).toFixed(5));
  const applied = await applyStop(page, ticket, stop);
  check(`the edited stop is applied (${applied})`, applied.includes('modified') && !applied.includes('not'));
  check('the terminal holds the new stop', Math.abs((await position()).sl - stop) < 1e-9);
  check('and the target it had', (await position()).tp === opened.tp);
  await page.waitForFunction(([t, s]) => document.querySelector('#chart-lines').textContent.includes(`Stop #${t} ${s}`),
    [ticket, stop.toFixed(5)], { timeout: 5000 });

  // A stop above the price of a buy is refused with the terminal's own words.
  const refused = await applyStop(page, ticket, Number((opened.price_open + 0.05).toFixed(5)));
  check(`a stop on the wrong side is refused with its retcode text (${refused})`,
    refused.includes('not modified (10016): Invalid stops'));
  check('and the position keeps its stop', Math.abs((await position()).sl - stop) < 1e-9);
  // The refused value stays in its field for the user to mend; put the held stop back.
  await rowOf(page, ticket).locator('input[name="sl"]').fill(String(stop));

  // A level on the candles' scale, dragged on the chart, moves there: the stop
  // when the price has room below it, else the target above. The side is
  // taken from the price now, which may have left the entry far behind.
  const view = (script, arg) => page.evaluate(([s, a]) => {
    const chart = document.querySelector('#chart').priceChart;
    return s === 'at' ? chart.priceAt(a) : s === 'y' ? chart.coordinate(a) : chart.height() - 40;
  }, [script, arg]);
  const priceY = await view('y', Number(await row.locator('[data-field="current"]').textContent()));
  const paneHeight = await view('height');
  const below = paneHeight - priceY >= priceY;
  const [field, name] = below ? ['sl', 'Stop'] : ['tp', 'Target'];
  const [fromY, toY] = below ? [priceY + (paneHeight - priceY) * 0.7, priceY + (paneHeight - priceY) * 0.35]
    : [priceY * 0.3, priceY * 0.65];
  const typed = Number((await view('at', fromY)).toFixed(5));
  const placed = await applyStop(page, ticket, typed, field);
  check(`the ${name.toLowerCase()} typed onto the candles' scale is applied (${placed})`, !placed.includes('not'));
  await page.waitForFunction(([t, n, p]) => document.querySelector('#chart-lines').textContent.includes(`${n} #${t} ${p}`),
    [ticket, name, typed.toFixed(5)], { timeout: 5000 });
  const box = await page.locator('#chart').boundingBox();
  const x = box.x + box.width * 0.4;
  await page.evaluate(() => { document.querySelector('#order-result').textContent = ''; });
  await page.mouse.move(x, box.y + await view('y', typed));
  await page.mouse.down();
  await page.mouse.move(x, box.y + toY, { steps: 8 });
  const wanted = await view('at', toY);
  const pixel = Math.abs((await view('at', 0)) - (await view('at', 100))) / 100;
  await page.mouse.up();
  await page.waitForFunction((t) => document.querySelector('#order-result').textContent.startsWith(`Position ${t} `),
    ticket, { timeout: 10000 });
  const dragged = await position();
  check(`the dragged ${name.toLowerCase()} modifies the position (${await text(page, '#order-result')})`,
    !(await text(page, '#order-result')).includes('not'));
  check(`the ${name.toLowerCase()} is where it was let go (${dragged[field]} for ${wanted.toFixed(5)})`,
    Math.abs(dragged[field] - wanted) <= 3 * pixel && Math.abs(dragged[field] - typed) > 3 * pixel);
  check('and the other level stays', below ? dragged.tp === opened.tp : Math.abs(dragged.sl - stop) < 1e-9);

  // The order form's own stop goes out with the order and stays its stop.
  const quote = (await (await page.request.get(`${url}quotes`)).json()).find((q) => q.symbol === 'USDCHF');
  const formStop = Number((quote.bid + 0.004).toFixed(5));
  await page.selectOption('#order-symbol', 'USDCHF');
  await page.selectOption('#order-side', 'SELL');
  await page.fill('#order-sl', String(formStop));
  await page.click('#send-order');
  await page.waitForFunction(() => /Order filled/.test(document.querySelector('#order-result').textContent), null,
    { timeout: 15000 });
  const withStop = (await (await page.request.get(`${url}positions`)).json()).find((p) => p.symbol === 'USDCHF');
  check(`an order with the form's stop holds that stop (${withStop?.sl} for ${formStop})`,
    withStop !== undefined && Math.abs(withStop.sl - formStop) < 1e-9);
  await page.fill('#order-sl', '');
  await page.selectOption('#order-side', 'BUY');

  // The bot's own trades reach the feed; the filter keeps only trade lines.
  await page.selectOption('#symbols', ['GBPUSD', 'XAUUSD', 'AUDUSD']);
  await page.fill('#initial-scan', '1');
  await page.click('#start');
  await page.selectOption('#feed-filter', 'trades');
  await page.waitForFunction(() => document.querySelectorAll('#feed li').length > 0, null, { timeout: 60000 });
  const kinds = await page.$$eval('#feed li', (items) => items.map((li) => li.className));
  check(`the trades filter shows trade lines only (${[...new Set(kinds)]})`, kinds.every((k) => k === 'trade'));
  await page.fill('#feed-search', 'order executed');
  const found = await page.$$eval('#feed li', (items) => items.map((li) => li.textContent));
  check(`the search keeps matching lines (${found.length})`, found.length > 0 && found.every((l) => l.includes('order executed')));
  await page.fill('#feed-search', '');
  await page.selectOption('#feed-filter', 'all');
  await page.click('#feed-pause');
  const frozen = await text(page, '#feed');
  await page.waitForTimeout(3000);  // two polls of the feed
  check('a paused feed holds still', (await text(page, '#feed')) === frozen);
  await page.click('#feed-pause');
  const trades = await text(page, '#trades');
  check(`the trade list shows the deposit and the fill (${trades.slice(0, 120)})`,
    trades.includes('Deposit 10000.00') && trades.includes('BUY 0.01 EURUSD'));

  // Seen as the page opens: the clicks above may have scrolled it.
  const inView = await page.evaluate(() => {
    window.scrollTo(0, 0);
    return ['#chart', '#positions', '#feed'].map((s) => {
      const box = document.querySelector(s).getBoundingClientRect();
      return { s, top: box.top, bottom: box.bottom };
    });
  });
  check(`at 1440 × 900 the chart, positions and feed show without scrolling (${JSON.stringify(inView)})`,
    inView.every((b) => b.top >= 0 && b.top < 860) && inView[0].bottom <= 900);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(500);  // the layout settles
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    cut: [...document.querySelectorAll('#order-form > *, .sidebar input, .sidebar button, #chart')]
      .filter((n) => n.getBoundingClientRect().right > window.innerWidth + 0.5).map((n) => n.id || n.tagName),
  }));
  check(`at 390 px nothing scrolls sideways (${widths.page} px)`, widths.page <= 390);
  check(`and no control is cut (${widths.cut})`, widths.cut.length === 0);

  await page.click('#stop');
  await page.waitForFunction(() => document.querySelector('#phase').textContent === 'stopped', null,
    { timeout: 20000 });
  await page.waitForFunction(() => document.querySelector('#status-text').textContent === 'Stopped', null,
    { timeout: 20000 });
  check('after Stop no symbol is said to be scanned', (await text(page, '#scanning-symbol')) === '–');
}

await runScenario('trading_view', launcher, {}, scenario, savedRun);
