// The dashboard in headless Chromium, as a user would drive it: log in (a
// wrong password first, after which an order is refused), start the bot on
// two symbols, watch the initial scan finish and the feed fill, send a manual
// order and close it, add and remove a per-symbol record, save the
// configuration, stop and log out. Text from the server that looks like
// markup must show as text.
//
// node dashboard.test.mjs LAUNCHER [--screenshot FILE]
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, demoAccount, logIn, runScenario } from './launcher_run.mjs';

const [launcher, ...rest] = process.argv.slice(2);
const screenshotAt = rest[0] === '--screenshot' ? rest[1] : null;
const xss = '<img src=x onerror=window.__xss=1>';

const rowsOf = (page, table) => page.locator(`#${table} tbody tr`);

async function scenario(page, url, home) {
  await page.setViewportSize({ width: 1366, height: 768 });
  const response = await page.goto(url);
  check('the root page lands on /bot', page.url() === `${url}bot`);
  const policy = (await response.allHeaders())['content-security-policy'] ?? '';
  check(`the page is served with a same-origin policy (${policy})`, policy.includes("default-src 'self'"));
  await page.waitForFunction(() => document.querySelector('#resolved-path').textContent !== '');
  check('discovery answers on the page', (await page.textContent('#resolved-path')).length > 0);

  const account = demoAccount(home);
  await logIn(page, account, `${account.password}-wrong`);
  await page.waitForSelector('#attempts:not(.hidden)', { timeout: 30000 });
  const attempts = await rowsOf(page, 'attempts').count();
  check(`a wrong password lists every attempt (got ${attempts})`, attempts === 10);
  check('and says the login failed', (await page.textContent('#connect-result')).includes('Login failed'));
  check('with the terminal\'s refusal', (await page.textContent('#connect-result')).includes('-6 Terminal: Authorization failed'));
  await page.click('#send-order');
  await page.waitForFunction(() => document.querySelector('#order-result').textContent !== '', null, { timeout: 10000 });
  check('an order before a login succeeds says so', (await page.textContent('#order-result')) === 'No account is logged in: connect first');

  await logIn(page, account, account.password);
  await page.waitForFunction(() => document.querySelector('#connect-result').textContent.startsWith('Connected'),
    null, { timeout: 30000 });
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Connected');
  check('the attempts table hides after a good login', await page.locator('#attempts.hidden').count() === 1);
  check('the password field is cleared', (await page.inputValue('#password')) === '');
  await page.waitForFunction(() => document.querySelectorAll('#symbols option').length > 2);

  await page.selectOption('#symbols', ['EURUSD', 'GBPUSD']);
  await page.fill('#initial-scan', '1');
  await page.click('#start');
  await page.waitForFunction(() => document.querySelector('#phase').textContent !== 'stopped');
  await page.waitForFunction(() => document.querySelector('#progress').value === 100, null, { timeout: 30000 });
  await page.waitForFunction(() => document.querySelectorAll('#feed li').length > 0, null, { timeout: 15000 });
  check('feed lines arrive', (await page.locator('#feed li').count()) > 0);
  check('the account line shows the balance', (await page.textContent('#account-line')).includes('Balance'));
  await page.waitForFunction(() => document.querySelectorAll('#quotes tbody tr').length > 2, null, { timeout: 10000 });

  // A manual order on a symbol the bot does not trade, so its row is ours.
  await page.selectOption('#order-symbol', 'USDJPY');
  await page.selectOption('#order-side', 'BUY');
  await page.click('#send-order');
  await page.waitForFunction(() => /Order filled/.test(document.querySelector('#order-result').textContent), null,
    { timeout: 15000 });
  const ours = page.locator('#positions tbody tr', { hasText: 'USDJPY' });
  await ours.first().waitFor({ timeout: 10000 });
  const ticket = await ours.first().getAttribute('data-ticket');
  check('the order shows as a BUY in the positions table', (await ours.first().textContent()).includes('BUY'));
  // Its stop at 2 % of equity lies far beyond five D1 ATRs: the feed's warnings keep saying so after the
  // scan's lines have pushed the line out of the server's ring.
  await page.selectOption('#feed-filter', 'warnings');
  await page.waitForFunction(() => [...document.querySelectorAll('#feed li.warning')]
    .some((li) => /USDJPY: stop [0-9,]+ pips away \(2 % of equity at 0\.01 lot\): raise the lot or set a per-symbol stop/
      .test(li.textContent)), null, { timeout: 15000 });
  check('the far stop shows among the feed\'s warnings', true);
  await page.selectOption('#feed-filter', 'all');
  // Its stop at 2 % of equity lies far beyond five D1 ATRs: the feed shows that among its warnings.
  await page.selectOption('#feed-filter', 'warnings');
  await page.waitForFunction(() => [...document.querySelectorAll('#feed li.warning')]
    .some((li) => /USDJPY: stop [0-9,]+ pips away \(2 % of equity at 0\.01 lot\): raise the lot or set a per-symbol stop/
      .test(li.textContent)), null, { timeout: 15000 });
  check('the far stop shows as a warning in the feed', true);
  await page.selectOption('#feed-filter', 'all');
  await page.selectOption('#chart-symbol', 'USDJPY');
  await page.waitForFunction((t) => document.querySelector('#chart-lines').textContent.includes(`Entry #${t}`),
    ticket, { timeout: 10000 });
  check('the chart lists the entry level', (await page.textContent('#chart-lines')).includes(`#${ticket}`));
  await page.click('.close-image summary');
  await page.waitForFunction(() => document.querySelector('#chart-image').naturalWidth === 800, null,
    { timeout: 10000 });
  if (screenshotAt) {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForTimeout(2500);  // a fresh round of every poll
    await page.screenshot({ path: screenshotAt });
  }
  await page.click(`#positions tbody tr[data-ticket="${ticket}"] button[data-kind="close"]`);
  await page.waitForFunction((t) => !document.querySelector(`#positions tbody tr[data-ticket="${t}"]`), ticket,
    { timeout: 10000 });
  check('the closed position leaves the table', true);

  await page.selectOption('#ps-symbol', 'XAUUSD');
  await page.fill('#ps-orders', '3');
  await page.click('#ps-save');
  const record = page.locator('#per-symbol tbody tr[data-symbol="XAUUSD"]');
  await record.waitFor({ timeout: 5000 });
  check('the record shows its orders', (await record.locator('td').nth(1).textContent()) === '3');
  await record.locator('button').click();
  await record.waitFor({ state: 'detached', timeout: 5000 });

  await page.click('#save-config');
  await page.waitForFunction(() => document.querySelector('#save-result').textContent === 'Configuration saved');
  const config = JSON.parse(readFileSync(join(home, 'bot_config.json'), 'utf8'));
  check(`bot_config.json holds the chosen symbols (${JSON.stringify(config.symbols)})`,
    config.symbols?.EURUSD === true && config.symbols?.GBPUSD === true);
  check('bot_config.json holds the settings', typeof config.advanced_settings?.limits === 'object');

  await page.click('#stop');
  await page.waitForFunction(() => document.querySelector('#phase').textContent === 'stopped', null,
    { timeout: 20000 });

  // Markup in a symbol name reaches the feed and the records as text only.
  await page.evaluate(async (name) => {
    await fetch(`/advanced/per_symbol?symbol=${encodeURIComponent(name)}`, { method: 'POST' });
    await fetch('/start', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ symbols: [name] }) });
  }, xss);
  await page.waitForFunction((name) => [...document.querySelectorAll('#feed li')]
    .some((li) => li.textContent.includes(name)), xss, { timeout: 15000 });
  await page.evaluate(() => fetch('/stop', { method: 'POST' }));
  await page.reload();
  await page.waitForFunction((name) => [...document.querySelectorAll('#per-symbol tbody td')]
    .some((td) => td.textContent === name), xss, { timeout: 10000 });
  await page.waitForFunction(() => document.querySelectorAll('#feed li').length > 0);
  check('no markup from the server became an element',
    await page.evaluate(() => document.querySelectorAll('#feed img, #per-symbol img, #symbols img').length === 0));
  check('no handler in it ran', await page.evaluate(() => window.__xss === undefined));

  await page.waitForFunction(() => document.querySelector('#phase').textContent === 'stopped', null,
    { timeout: 20000 });

  // A hidden tab polls nothing; shown again, it resumes.
  let polls = 0;
  page.on('request', (request) => {
    if (/^\/(state|logs|quotes|candles)$/.test(new URL(request.url()).pathname)) polls += 1;
  });
  const setHidden = (hidden) => page.evaluate((value) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await page.waitForTimeout(1500);  // polls under way finish
  polls = 0;
  await page.waitForTimeout(3000);
  check(`a hidden tab polls nothing (got ${polls} requests)`, polls === 0);
  await setHidden(false);
  await page.waitForTimeout(1500);
  check('a shown tab polls again', polls > 0);

  await page.click('#logout');
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Not connected', null,
    { timeout: 10000 });
}

await runScenario('dashboard', launcher, {}, scenario);
