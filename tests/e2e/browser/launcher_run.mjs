// One browser scenario against a freshly started launcher: a temporary
// program folder, the launcher on a free port with a fixed market, headless
// Chromium, and a tally of failed checks. Everything started is stopped and
// the folder removed, however the scenario ends; the process exits 1 on any
// failure.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

let failures = 0;

export function check(name, ok) {
  if (!ok) {
    failures += 1;
    console.log(`FAILED: ${name}`);
  }
}

// Starts the launcher on a free port and resolves with its address.
function startLauncher(launcher, home, env) {
  const child = spawn(launcher, [], {
    env: {
      ...process.env, VELMORA_HOME: home, VELMORA_NO_BROWSER: '1', VELMORA_PORT: '0',
      VELMORA_SPEED: '30', VELMORA_SEED: '7', VELMORA_START: '2026-03-04 10:00:00', ...env,
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the launcher printed no address')), 15000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^Serving on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (match) resolve({ child, url: match[1] });
      else reject(new Error(`unexpected first line: ${line}`));
    });
    lines.on('line', () => {});
  });
}

// The default demo account and its password, from the program folder's settings.
export function demoAccount(home) {
  const settings = JSON.parse(readFileSync(join(home, 'sim_terminal.json'), 'utf8'));
  const account = settings.accounts.find((a) => a.login === settings.default_login) ?? settings.accounts[0];
  return { login: String(account.login), server: account.server, password: account.password };
}

export async function logIn(page, account, password) {
  await page.fill('#login', account.login);
  await page.fill('#server', account.server);
  await page.fill('#password', password);
  await page.click('#connect');
}

// Runs `scenario(page, url, home, restart)` and reports; `env` adds to the launcher's
// environment and `prepare(home)` may put files in the program folder first.
// Any script error, console error or failed request fails the run.
export async function runScenario(name, launcher, env, scenario, prepare) {
  const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
  const home = mkdtempSync(join(tmpdir(), 'velmora-browser-'));
  let launched = null;
  let browser = null;
  try {
    if (prepare) prepare(home);
    launched = await startLauncher(launcher, home, env);
    const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
    browser = await chromium.launch({ executablePath: chromiumPath, args });
    const page = await browser.newPage();
    const pageErrors = [];
    const consoleErrors = [];
    const failedRequests = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
    // A request the page's own reload cancels (net::ERR_ABORTED) has not failed.
    page.on('requestfailed', (request) => {
      const reason = request.failure()?.errorText ?? '';
      if (reason !== 'net::ERR_ABORTED') failedRequests.push(`${request.url()} ${reason}`);
    });
    page.on('response', (response) => {
      if (response.status() >= 400) failedRequests.push(`${response.url()} ${response.status()}`);
    });
    // A new launcher on the same program folder, for what must outlast a restart.
    const restart = async () => {
      launched.child.kill('SIGTERM');
      await new Promise((resolve) => launched.child.once('exit', resolve));
      launched = await startLauncher(launcher, home, env);
      return launched.url;
    };
    await scenario(page, launched.url, home, restart);
    check(`the page raised no script errors (${pageErrors.join('; ')})`, pageErrors.length === 0);
    check(`the console showed no errors (${consoleErrors.join('; ')})`, consoleErrors.length === 0);
    check(`no request failed (${failedRequests.join('; ')})`, failedRequests.length === 0);
  } catch (error) {
    failures += 1;
    console.log(`FAILED: ${error.stack || error}`);
  } finally {
    if (browser) await browser.close();
    if (launched) {
      launched.child.kill('SIGTERM');
      await new Promise((resolve) => launched.child.once('exit', resolve));
    }
    if (existsSync(home)) rmSync(home, { recursive: true, force: true });
  }
  if (failures) process.exit(1);
  console.log(`${name}: all checks passed`);
}
