// The README's pictures of the dashboard, from a real run: the launcher on a
// seeded simulated market at high speed, the demo account's one-click login, the
// bot started on three symbols, and the pictures taken once the bot has
// filled orders of its own (nothing is arranged for it).
//
// node screenshots.mjs LAUNCHER OUT_FOLDER
import { join } from 'node:path';
import { check, runScenario } from './launcher_run.mjs';

const [launcher, out] = process.argv.slice(2);

async function scenario(page, url) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(url);
  await page.waitForFunction(() => document.querySelectorAll('#demo-accounts option').length > 0);
  await page.click('#demo-login');
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Connected', null,
    { timeout: 30000 });
  await page.waitForFunction(() => document.querySelectorAll('#symbols option').length > 2);
  await page.selectOption('#symbols', ['GBPUSD', 'XAUUSD', 'AUDUSD']);
  await page.fill('#initial-scan', '1');
  await page.click('#start');

  // The bot's own fills: positions whose comment is a strategy, not the manual form's.
  const own = async () => (await (await page.request.get(`${url}details`)).json()).positions
    .filter((p) => p.comment && p.comment !== 'WebAPI');
  let positions = [];
  for (let i = 0; i < 120 && positions.length < 2; i += 1) {
    await page.waitForTimeout(1000);
    positions = await own();
  }
  check(`the bot filled orders of its own (${positions.length})`, positions.length > 0);
  const open = (await (await page.request.get(`${url}positions`)).json())
    .find((p) => p.ticket === positions[0]?.ticket);
  if (open) await page.selectOption('#chart-symbol', open.symbol);
  await page.waitForFunction(() => document.querySelector('#chart-lines').textContent.includes('Entry'), null,
    { timeout: 15000 });
  await page.waitForTimeout(6000);  // a fresh round of every poll, the deals and the candles included
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(out, 'dashboard.png') });
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(2000);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(out, 'dashboard-phone.png') });
  await page.click('#stop');
  await page.waitForFunction(() => document.querySelector('#phase').textContent === 'stopped', null,
    { timeout: 20000 });
}

await runScenario('screenshots', launcher, { VELMORA_SPEED: '60' }, scenario);
