// The loopback exchange driven by a widely used third-party exchange client,
// as a user paper-trading another tool on it would: its exchange class in
// test-network mode for spot markets, every API address pointed at
// `exchange-sim`, the paper account's key and secret, nothing patched. It loads the markets, reads a ticker,
// the order book, bars and the balance, buys and sells at market (the client
// sends these signed in a form body), lists the trades, and gets a refused
// order as the error class it maps the exchange's code to.
//
// node third_party_client.test.mjs PROGRAM
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import ccxt from 'ccxt';

const [program] = process.argv.slice(2);
let failures = 0;
function check(name, ok) {
  if (!ok) {
    console.log(`FAILED: ${name}`);
    failures += 1;
  }
}

// Starts `exchange-sim` on a free port; answers the process and its address.
async function startExchange(home) {
  const child = spawn(program, ['exchange-sim', '--port', '0', '--seed', '6'], {
    env: { ...process.env, VELMORA_HOME: home }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`exchange-sim did not start: ${out}`)), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /^Loopback exchange on (http:\/\/127\.0\.0\.1:\d+)\/api\/v3\//m.exec(out);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`exchange-sim ended (${code}): ${out}`)));
  });
  return { child, url };
}

// The client as shipped, told what any user of a spot test network tells it:
// the test network (whose addresses then all point at the loopback exchange)
// and spot markets only, for a spot exchange lists no futures to load.
function clientFor(url, account) {
  const exchange = new ccxt.binance({
    apiKey: account.api_key, secret: account.secret, options: { fetchMarkets: { types: ['spot'] } },
  });
  exchange.setSandboxMode(true);
  for (const [name, address] of Object.entries(exchange.urls.api)) {
    if (typeof address === 'string') exchange.urls.api[name] = address.replace(/^https:\/\/[^/]+/, url);
  }
  return exchange;
}

async function scenario(exchange) {
  const markets = await exchange.loadMarkets();
  const symbols = Object.keys(markets).sort();
  check(`the five markets (${symbols})`,
    symbols.join() === 'BNB/USDT,BTC/USDT,ETH/USDT,SOL/USDT,XRP/USDT');
  check('the rules come from the filters', markets['BTC/USDT'].limits.amount.min === 0.00001
    && markets['BTC/USDT'].precision.price === 0.01 && markets['BTC/USDT'].limits.cost.min === 5);

  const ticker = await exchange.fetchTicker('BTC/USDT');
  check(`a ticker of the last day (${JSON.stringify(ticker)})`, ticker.symbol === 'BTC/USDT' && ticker.last > 0
    && ticker.bid === ticker.last && ticker.ask > ticker.bid && ticker.high >= ticker.last
    && ticker.low <= ticker.last && ticker.baseVolume > 0);
  const book = await exchange.fetchOrderBook('BTC/USDT', 5);
  check(`an order book around the quote (${JSON.stringify(book)})`, book.bids.length === 5
    && book.asks.length === 5 && book.bids[0][0] === ticker.bid && book.asks[0][0] === ticker.ask
    && book.bids[4][0] < book.bids[0][0] && book.asks[4][0] > book.asks[0][0]);
  const bars = await exchange.fetchOHLCV('ETH/USDT', '5m', undefined, 12);
  check(`bars, oldest first (${bars.length})`, bars.length === 12 && bars[1][0] - bars[0][0] === 300000
    && bars.every(([, open, high, low, close]) => low <= Math.min(open, close) && high >= Math.max(open, close)));
  const before = await exchange.fetchBalance();
  check(`the paper account's balance (${JSON.stringify(before.USDT)})`,
    before.USDT.free === 10000 && before.USDT.used === 0);

  const bought = await exchange.createMarketBuyOrder('BTC/USDT', 0.001);
  check(`a market buy fills (${JSON.stringify(bought.info)})`, bought.status === 'closed' && bought.filled === 0.001
    && bought.average > 0);
  const sold = await exchange.createMarketSellOrder('BTC/USDT', 0.0004);
  check(`a market sell fills (${JSON.stringify(sold.info)})`, sold.status === 'closed' && sold.filled === 0.0004);
  const after = await exchange.fetchBalance();
  check(`the balance holds what is left (${JSON.stringify(after.BTC)})`, after.BTC.free === 0.0006
    && Math.abs(after.USDT.free - (10000 - bought.cost + sold.cost)) < 1e-6);
  const trades = await exchange.fetchMyTrades('BTC/USDT');
  check(`the trades, oldest first (${JSON.stringify(trades.map((t) => [t.side, t.amount]))})`, trades.length === 2
    && trades[0].side === 'buy' && trades[0].amount === 0.001 && trades[1].side === 'sell'
    && trades[1].order === sold.id);

  try {
    await exchange.createMarketBuyOrder('BTC/USDT', 0.00001);  // far below the 5 USDT of the NOTIONAL filter
    check('an order below the minimum notional is refused', false);
  } catch (error) {
    check(`a filter failure is the client's bad request (${error.constructor.name}: ${error.message})`,
      error instanceof ccxt.BadRequest && error.message.includes('Filter failure: NOTIONAL'));
  }
  check('nothing refused was traded', (await exchange.fetchMyTrades('BTC/USDT')).length === 2);
}

const home = mkdtempSync(join(tmpdir(), 'velmora-client-'));
let exchangeSim;
try {
  exchangeSim = await startExchange(home);
  const account = JSON.parse(readFileSync(join(home, 'exchange_sim.json'), 'utf8')).accounts[0];
  await scenario(clientFor(exchangeSim.url, account));
} catch (error) {
  console.log(`FAILED: ${error.stack}`);
  failures += 1;
} finally {
  exchangeSim?.child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
if (failures) process.exit(1);
console.log('third-party exchange client: all checks passed');
