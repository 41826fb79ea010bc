// The dashboard's exchange panel in headless Chromium against the paper
// exchange: connect with the paper account's key and secret (the secret never
// shows in the page again), buy by hand and see the holding with its average,
// sell part of it and find today's profit of /state equal to the exchange
// history's, start the auto-trading loop on two other symbols and see each
// one's scan, stop it, and close by profit, each close's count matching what
// the book then shows. Each action's result shows right below the buttons it
// was taken with, and no other action's result line changes.
//
// node exchange_panel.test.mjs LAUNCHER
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, runScenario } from './launcher_run.mjs';

const [launcher] = process.argv.slice(2);

// The paper exchange's account, from the program folder's exchange settings.
function paperAccount(home) {
  const settings = JSON.parse(readFileSync(join(home, 'exchange_sim.json'), 'utf8'));
  return settings.accounts[0];
}

const bookRows = (page) => page.$$eval('#bn-book tbody tr', (rows) => rows.map((tr) => ({
  symbol: tr.dataset.symbol, qty: Number(tr.cells[2].textContent), avg: Number(tr.cells[3].textContent),
})));

// Clicks a close button and answers the count it reports, once the book shows it.
async function closeBy(page, button) {
  await page.evaluate(() => { document.querySelector('#bn-book-result').textContent = ''; });
  await page.click(button);
  await page.waitForFunction(() => /^Closed \d+/.test(document.querySelector('#bn-book-result').textContent), null,
    { timeout: 15000 });
  const text = await page.textContent('#bn-book-result');
  const closed = Number(text.split(' ')[1].replace(':', ''));
  check(`a close of nothing says why (${text})`, closed > 0 || /^Closed 0: no /.test(text));
  return closed;
}

const RESULT_LINES = ['#bn-connect-result', '#bn-trade-result', '#bn-loop-result', '#bn-exit-result'];

// The result lines' texts, by id.
const resultTexts = (page) => page.evaluate((ids) => Object.fromEntries(ids.map((id) => [id,
  document.querySelector(id).textContent])), RESULT_LINES);

// Clicks `button` and waits for `text` in `result`, which must sit just below
// the button; every other result line keeps its text.
async function resultBelow(page, button, result, text) {
  const before = await resultTexts(page);
  await page.click(button);
  await page.waitForFunction(([id, want]) => document.querySelector(id).textContent === want, [result, text],
    { timeout: 20000 });
  const [b, r] = [await page.locator(button).boundingBox(), await page.locator(result).boundingBox()];
  const gap = r.y - (b.y + b.height);
  check(`"${text}" shows ${Math.round(gap)} px below ${button}`, gap >= 0 && gap < 40);
  const after = await resultTexts(page);
  const changed = RESULT_LINES.filter((id) => id !== result && after[id] !== before[id]);
  check(`${button} leaves the other result lines alone (${changed.join(', ') || 'none changed'})`,
    changed.length === 0);
}

async function scenario(page, url, home) {
  await page.setViewportSize({ width: 1366, height: 900 });
  await page.goto(url);
  const account = paperAccount(home);

  await page.fill('#bn-key', account.api_key);
  await page.fill('#bn-secret', account.secret);
  check('the test network is the default', await page.isChecked('#bn-testnet'));
  await resultBelow(page, '#bn-connect', '#bn-connect-result', 'Connected (test network)');
  await page.waitForFunction(() => document.querySelector('#bn-connection').textContent === 'Connected', null,
    { timeout: 15000 });
  await page.waitForFunction(() => document.querySelector('#bn-usdt').textContent !== '–');
  check(`the balance shows the paper account's USDT (${await page.textContent('#bn-usdt')})`,
    (await page.textContent('#bn-usdt')) === '10000.00');
  check('the secret field is cleared', (await page.inputValue('#bn-secret')) === '');
  check('the secret is nowhere in the page', !(await page.content()).includes(account.secret));

  await page.fill('#bn-symbol', 'btcusdt');
  await page.fill('#bn-qty', '0.001');
  await page.click('#bn-buy');
  const holding = page.locator('#bn-book tbody tr[data-symbol="BTCUSDT"]');
  await holding.waitFor({ timeout: 15000 });
  const [bought] = await bookRows(page);
  check(`the holding shows its quantity and average (${JSON.stringify(bought)})`,
    bought.qty === 0.001 && bought.avg > 1000);
  await page.waitForFunction(() => document.querySelector('#bn-book tbody tr td:nth-child(5)').textContent !== '–',
    null, { timeout: 15000 });
  check('and its current price', Number(await holding.locator('td').nth(4).textContent()) > 1000);

  // With OCO exits on, a buy leaves an open order list, cancelled from the panel.
  await page.fill('#bn-exit-symbol', 'SOLUSDT');
  await page.check('#bn-oco');
  await page.fill('#bn-tp', '5');
  await page.fill('#bn-sl', '5');
  await resultBelow(page, '#bn-exit-save', '#bn-exit-result', 'Exits saved');
  await page.fill('#bn-symbol', 'SOLUSDT');
  await page.fill('#bn-qty', '0.1');
  await page.click('#bn-buy');
  const list = page.locator('#bn-orders tbody tr', { hasText: 'SOLUSDT' }).first();
  await list.waitFor({ timeout: 15000 });
  const listId = await list.getAttribute('data-list');
  await list.locator('button').click();
  await page.waitForFunction((id) => document.querySelector('#bn-book-result').textContent
    === `Order list ${id} cancelled`, listId, { timeout: 15000 });
  await page.waitForFunction((id) => !document.querySelector(`#bn-orders tbody tr[data-list="${id}"]`), listId);
  const again = await page.evaluate(async (id) => (await fetch('/binance/cancel-order-list', { method: 'POST',
    headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ symbol: 'SOLUSDT', orderListId: Number(id) }),
  })).json(), listId);
  check(`a list cancelled twice gets the exchange's own refusal (${JSON.stringify(again)})`,
    again.ok === false && typeof again.error === 'string' && again.error.length > 0);
  await page.fill('#bn-symbol', 'btcusdt');

  // Half of it sold: the sale's profit is today's, in the history and in /state
  // (both read the swept symbols, BTCUSDT and ETHUSDT until a start says otherwise).
  await page.fill('#bn-qty', '0.0005');
  await resultBelow(page, '#bn-sell', '#bn-trade-result', 'Sold BTCUSDT');
  check('the history lists the sale', (await page.textContent('#bn-history tbody')).includes('SELL'));
  const history = await page.evaluate(async () => (await (await fetch('/binance/history')).json()).history);
  const realised = history.reduce((sum, e) => sum + e.pnl, 0);
  const state = await page.evaluate(async () => (await fetch('/state')).json());
  check(`today's profit of /state is the exchange's (${state.pnl.today} vs ${realised})`,
    Math.abs(state.pnl.today - realised) < 1e-6);

  // The loop on two symbols the book does not hold, with a quantity the paper
  // account cannot pay: it scans, its buys fail and its sells find nothing to
  // sell, so it never changes the book, even while a stopped sweep finishes.
  await page.fill('#bn-symbols', 'bnbusdt, ethusdt');
  await page.fill('#bn-loop-qty', '1000');
  await resultBelow(page, '#bn-start', '#bn-loop-result', 'Auto-trading started');
  await page.waitForFunction(() => document.querySelector('#bn-running').textContent === 'running');
  await page.waitForFunction(() => ['BNBUSDT', 'ETHUSDT'].every((s) =>
    document.querySelector(`#bn-detail tbody tr[data-symbol="${s}"]`)), null, { timeout: 20000 });
  const detail = await page.textContent('#bn-detail tbody tr[data-symbol="ETHUSDT"]');
  check(`a scan row gives levels and alignment (${detail})`, /\d+\/\d+/.test(detail) && /yes|no/.test(detail));
  // Each sweep tells each symbol's levels in the exchange log.
  await page.waitForFunction(() => [...document.querySelectorAll('#bn-log li')]
    .some((li) => li.textContent.includes('ETHUSDT: SR m5 S=')), null, { timeout: 10000 });

  await resultBelow(page, '#bn-stop', '#bn-loop-result', 'Stopping after the sweep under way');
  await page.waitForFunction(() => document.querySelector('#bn-running').textContent === 'stopped', null,
    { timeout: 20000 });

  // Each close's count is the number of holdings it took off the book.
  let held = (await bookRows(page)).length;
  check(`the book holds what is left of the two buys (${held} holdings)`, held === 2);
  for (const button of ['#bn-close-profitable', '#bn-close-losing']) {
    const closed = await closeBy(page, button);
    const left = (await bookRows(page)).length;
    check(`${button} closed ${closed} and the book went from ${held} to ${left} holdings`, held - left === closed);
    held = left;
  }
  if (held > 0) {
    await page.click('#bn-select-book');
    check('close selected takes the rest', (await closeBy(page, '#bn-close-selected')) === held);
  }
  check('the book is empty', (await bookRows(page)).length === 0);
}

await runScenario('exchange panel', launcher, { VELMORA_PAPER_EXCHANGE: '1' }, scenario);
