// The replay's report.html opened from its file in headless Chromium: it must
// draw its chart and tables with no script or console error and without a
// single request beyond its own file. With an output folder it replays the
// README's week instead and saves the picture there as replay-report.png.
//
// node replay_report.test.mjs PROGRAM [OUT_FOLDER]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [program, out] = process.argv.slice(2);
const HOUR = ['--symbols', 'EURUSD,GBPUSD,USDJPY,XAUUSD', '--lot', '1.0', '--seed', '1', '--auto-manage',
  '--from', '2026-12-15 10:02:00', '--to', '2026-12-15 11:02:00'];
// The README's week, that of the week test: positions closed all week and some left open at the end.
const WEEK = ['--symbols', 'EURUSD,GBPUSD,XAUUSD', '--seed', '3', '--lot', '0.05', '--auto-manage',
  '--from', '2026-12-07 00:00:00', '--to', '2026-12-14 00:00:00'];

let failures = 0;
function check(name, ok) {
  if (!ok) {
    failures += 1;
    console.log(`FAILED: ${name}`);
  }
}

const home = mkdtempSync(join(tmpdir(), 'velmora-report-'));
let browser = null;
try {
  const report = join(home, 'report');
  const replay = spawnSync(program, ['replay', ...(out ? WEEK : HOUR), '--report', report], {
    env: { ...process.env, VELMORA_HOME: home }, stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8',
    timeout: 600000,
  });
  check(`the replay exits 0 (got ${replay.status}: ${replay.stderr.split('\r').pop()})`, replay.status === 0);

  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', args });
  const page = await browser.newPage({ viewport: { width: 1280, height: 1280 } });
  const problems = [];
  const requests = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('request', (request) => requests.push(request.url()));
  const url = pathToFileURL(join(report, 'report.html')).href;
  await page.goto(url);
  await page.waitForLoadState('networkidle');

  check(`no script or console error (${problems.join('; ')})`, problems.length === 0);
  check(`no request beyond the file itself (${requests.join(', ')})`,
    requests.length === 1 && requests[0] === url);
  const seen = await page.evaluate(() => ({
    lines: document.querySelectorAll('#chart polyline').length,
    drawdown: document.querySelectorAll('#chart polygon').length,
    figures: document.querySelectorAll('#figures .figure').length,
    trades: document.querySelectorAll('#trades tbody tr').length,
    months: document.querySelectorAll('#months tbody tr').length,
    symbols: document.querySelectorAll('#symbols tbody tr').length,
    open: document.querySelectorAll('#open tbody tr').length,
    summary: JSON.parse(document.getElementById('data').textContent).summary,
  }));
  check('the chart draws equity and balance', seen.lines === 2);
  check('and the drawdown panel', seen.drawdown === 1);
  check(`the figures are shown (${seen.figures})`, seen.figures >= 30);
  check(`every trade has its row (${seen.trades} of ${seen.summary.trades})`, seen.trades === seen.summary.trades);
  check(`every position left open has its row (${seen.open} of ${seen.summary.open_trades})`,
    seen.open === seen.summary.open_trades);
  check('a month of returns', seen.months === Object.keys(seen.summary.months).length && seen.months > 0);
  check('the per-symbol table', seen.symbols === Object.keys(seen.summary.symbols).length);

  if (out) {
    check('the week leaves positions open', seen.open > 0);
    await page.screenshot({ path: join(out, 'replay-report.png'), fullPage: false });
  }
} catch (error) {
  failures += 1;
  console.log(`FAILED: ${error.stack || error}`);
} finally {
  if (browser) await browser.close();
  rmSync(home, { recursive: true, force: true });
}
if (failures) process.exit(1);
console.log('replay report: all checks passed');
