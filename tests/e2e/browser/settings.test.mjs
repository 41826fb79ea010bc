// The advanced settings in the browser: values the bot cannot take are
// refused on the page before anything is sent, and a saved configuration
// comes back after the launcher restarts on the same program folder. The
// program folder's assets lack the chart library, as without scripts/setup's
// npm step: the page works all the same, with its plain chart.
//
// node settings.test.mjs LAUNCHER
import { cpSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { check, demoAccount, logIn, runScenario } from './launcher_run.mjs';

const [launcher] = process.argv.slice(2);
const field = (section, key) => `#advanced-sections fieldset[data-section="${section}"] [data-key="${key}"]`;
const advanced = async (page) => page.evaluate(async () => (await fetch('/advanced')).json());

// Types into a field as a user would, applies, and answers the result line.
async function apply(page, selector, typed) {
  await page.fill(selector, '');
  await page.type(selector, typed);
  await page.evaluate(() => { document.querySelector('#advanced-result').textContent = ''; });
  await page.click('#advanced-apply');
  await page.waitForFunction(() => document.querySelector('#advanced-result').textContent !== '');
  return page.textContent('#advanced-result');
}

async function scenario(page, url, home, restart) {
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.goto(url);
  await page.waitForSelector(field('limits', 'max_open_trades'));
  check('the page says where settings are saved', (await page.textContent('#advanced-pane')).includes('bot_config.json'));
  check('without the chart library the page draws its plain chart',
    await page.evaluate(() => document.querySelector('#chart canvas') !== null && document.body.dataset.chartLibrary === ''));

  // The lot mode "risk"'s keys, once the document holds them, are typed fields with their ranges.
  await page.evaluate(async () => {
    const doc = await (await fetch('/advanced')).json();
    Object.assign(doc.stops, { risk_percent: 1, stop_atr: 1.5, stop_atr_timeframe: 'M15' });
    await fetch('/advanced', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(doc) });
  });
  await page.reload();
  await page.waitForSelector(field('stops', 'risk_percent'));
  check('the ATR timeframe is a choice of timeframes', (await page.$$eval(`${field('stops', 'stop_atr_timeframe')} option`,
    (options) => options.map((o) => o.value).join(','))) === 'M1,M5,M15,H1,H4,D1,W1');

  let sent = 0;
  page.on('request', (request) => { if (new URL(request.url()).pathname === '/advanced' && request.method() === 'POST') sent += 1; });
  const refusals = [
    ['limits', 'max_open_trades', 'abc', 'limits.max_open_trades: "" is not a number', '10'],
    ['limits', 'max_open_trades', '2.5', 'limits.max_open_trades: a whole number is needed', '10'],
    ['stops', 'percent', '-5', 'stops.percent: at least 0.01', '2'],
    ['stops', 'risk_percent', '12', 'stops.risk_percent: at most 10', '1'],
    ['stops', 'stop_atr', '0', 'stops.stop_atr: at least 0.01', '1.5'],
  ];
  for (const [section, key, typed, reason, before] of refusals) {
    const result = await apply(page, field(section, key), typed);
    check(`"${typed}" in ${section}.${key} is refused on the page (${result})`, result === reason);
    await page.fill(field(section, key), before);
  }
  check(`nothing refused was sent (${sent} posts)`, sent === 0);
  const kept = await advanced(page);
  check('the document keeps its values', kept.limits.max_open_trades === 10 && kept.stops.percent === 2
    && kept.stops.risk_percent === 1);

  check('a good value applies', (await apply(page, field('limits', 'max_open_trades'), '4')) === 'Settings applied');
  await page.selectOption(field('general', 'direction_filter'), 'buy');
  await page.click('#advanced-apply');
  await page.waitForFunction(async () => (await (await fetch('/advanced')).json()).general.direction_filter === 'buy');

  // Saving needs a logged-in terminal for the chosen symbols; the settings are what matters here.
  const account = demoAccount(home);
  await logIn(page, account, account.password);
  await page.waitForFunction(() => document.querySelector('#connection').textContent === 'Connected', null,
    { timeout: 30000 });
  await page.click('#save-config');
  await page.waitForFunction(() => document.querySelector('#save-result').textContent === 'Configuration saved');

  const again = await restart();
  await page.goto(again);
  await page.waitForSelector(field('limits', 'max_open_trades'));
  const restored = await advanced(page);
  check(`after a restart the saved settings are back (${JSON.stringify(restored.limits)})`,
    restored.limits.max_open_trades === 4 && restored.general.direction_filter === 'buy');
  check('and the form shows them', (await page.inputValue(field('limits', 'max_open_trades'))) === '4');
  await page.waitForFunction(() => [...document.querySelectorAll('#feed li')]
    .some((li) => li.textContent.includes('Settings loaded from')), null, { timeout: 10000 });
}

// The shipped assets without the chart library, in the program folder, where the launcher looks first.
function assetsWithoutChartLibrary(home) {
  cpSync(join(dirname(launcher), 'assets'), join(home, 'assets'), {
    recursive: true, filter: (source) => !source.split(/[\\/]/).includes('lib'),
  });
}

await runScenario('settings', launcher, {}, scenario, assetsWithoutChartLibrary);
