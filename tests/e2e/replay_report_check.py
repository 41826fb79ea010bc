#!/usr/bin/env python3
"""Works every figure of a replay's summary.json again from its CSV files, by
the definitions the README gives, and says which ones differ.

    replay_report_check.py REPORT_FOLDER

Also checks what must hold between the files: the balance the closed trades
make ends at the terminal's final balance, the final equity is that balance
plus the floating profit of the positions left open (so the start balance and
every trade make the terminal's final equity), and the equity fell at least as
far as the balance did. Every key of summary.json must be worked here, so a
new figure cannot go unchecked. Exit code 0 when everything agrees, else 1.
"""
import calendar
import csv
import json
import math
import sys
import time
from collections import OrderedDict
from pathlib import Path

END_OF_REPLAY = "end of replay"
DAY = 86400


def seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%d %H:%M:%S"))


def utc(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))


def cents(x):
    # Half away from zero, as the program rounds.
    return math.copysign(math.floor(abs(x) * 100 + 0.5), x) / 100


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def mean(values):
    return sum(values) / len(values) if values else None


def figures(profits):
    n = len(profits)
    wins = [p for p in profits if p > 0]
    gross_profit = sum(wins)
    gross_loss = -sum(p for p in profits if p <= 0)
    if n == 0:
        factor = None
    elif gross_loss > 0:
        factor = gross_profit / gross_loss
    else:
        factor = 0.0 if gross_profit == 0 else None
    return OrderedDict(
        trades=n,
        win_rate=len(wins) / n if n else 0.0,
        profit_factor=factor,
        total_profit=sum(profits),
        average_profit=sum(profits) / n if n else 0.0,
    )


def table(trades, key):
    groups = {}
    for t in trades:
        groups.setdefault(t[key], []).append(t["profit"])
    return {name: figures(profits) for name, profits in groups.items()}


def deepest_drawdown(curve, span_end):
    """(amount, percent, start, bottom, end, duration) of [(time, value)]."""
    amount, percent, start, bottom, end = 0.0, 0.0, None, None, None
    peak, peak_time = curve[0][1], curve[0][0]
    deepest_peak, bottom_index = peak, 0
    for i, (t, v) in enumerate(curve):
        if v >= peak:
            peak, peak_time = v, t
        if peak - v > amount:
            amount = peak - v
            percent = 100 * amount / peak if peak > 0 else 0.0
            start, bottom, deepest_peak, bottom_index = peak_time, t, peak, i
    if start is None:
        return amount, percent, None, None, None, 0
    for t, v in curve[bottom_index + 1:]:
        if v >= deepest_peak:
            end = t
            break
    return amount, percent, start, bottom, end, (end if end is not None else span_end) - start


def exposure(trades, span_start, span_end):
    spans = sorted((min(max(t["open"] or t["close"], span_start), span_end), min(max(t["close"], span_start), span_end))
                   for t in trades)
    total, covered = 0, span_start
    for a, b in spans:
        begin = max(a, covered)
        if b > begin:
            total += b - begin
        covered = max(covered, b)
    return total / (span_end - span_start) if span_end > span_start else 0.0


def expected_summary(folder):
    trades = []
    for row in read_csv(folder / "trades.csv"):
        trades.append(dict(
            open=seconds(row["open_time"]) if row["open_time"] else 0, close=seconds(row["close_time"]),
            symbol=row["symbol"], side=row["side"], strategy=row["strategy"], exit=row["exit"],
            profit=float(row["profit"]), swap=float(row["swap"]), commission=float(row["commission"]),
            spread_cost=float(row["spread_cost"]), turned=row["direction_changed"] == "1", row=row))
    open_rows = read_csv(folder / "open_positions.csv")
    equity = [(seconds(r["time"]), float(r["balance"]), float(r["equity"])) for r in read_csv(folder / "equity.csv")]
    span_start, span_end = equity[0][0], equity[-1][0]
    start_balance = equity[0][1]
    e = OrderedDict()

    profits = [t["profit"] for t in trades]
    e.update(figures(profits))

    balance = [(span_start, start_balance)]
    for t in trades:
        if t["exit"] != END_OF_REPLAY:
            balance.append((t["close"], cents(balance[-1][1] + t["profit"])))
    b_dd = deepest_drawdown(balance, span_end)
    e_dd = deepest_drawdown([(t, eq) for t, _, eq in equity], span_end)
    e["max_drawdown"], e["max_drawdown_percent"] = b_dd[0], b_dd[1]

    # Daily returns on the balance the trades make; a close at the very end
    # belongs to the last second before it.
    last_second = max(span_start, span_end - 1)
    day_profit, month_profits = {}, {}
    for t in trades:
        closed = min(t["close"], last_second)
        day_profit[closed // DAY] = day_profit.get(closed // DAY, 0.0) + t["profit"]
        month_profits.setdefault(utc(closed)[:7], []).append(t["profit"])
    returns, months, days = [], OrderedDict(), []
    running, month = start_balance, None
    for d in range(span_start // DAY, last_second // DAY + 1):
        m = utc(d * DAY)[:7]
        if m != month:
            month = m
            months[m] = figures(month_profits.get(m, []))
            months[m]["return_percent"] = 100 * months[m]["total_profit"] / running if running else 0.0
        p = day_profit.get(d, 0.0)
        returns.append(p / running if running else 0.0)
        days.append((d, p))
        running += p
    n = len(returns)
    sharpe = sortino = None
    if n >= 2:
        mu = sum(returns) / n
        sd = math.sqrt(sum((r - mu) ** 2 for r in returns) / (n - 1))
        sharpe = mu / sd if sd > 0 else None
        downside = math.sqrt(sum(min(r, 0.0) ** 2 for r in returns) / n)
        sortino = mu / downside if downside > 0 else None
    e["sharpe_daily"] = sharpe
    e["days"] = n
    e["strategies"] = table(trades, "strategy")

    e["from"], e["to"] = utc(span_start), utc(span_end)
    e["start_balance"], e["start_equity"] = start_balance, equity[0][2]
    e["final_balance"], e["final_equity"] = equity[-1][1], equity[-1][2]
    e["floating_profit"] = cents(sum(float(r["profit"]) for r in open_rows))
    e["return_percent"] = 100 * (equity[-1][2] - start_balance) / start_balance if start_balance else 0.0
    e["closed_trades"] = sum(1 for t in trades if t["exit"] != END_OF_REPLAY)
    e["open_trades"] = len(open_rows)
    for prefix, dd in (("max_drawdown", b_dd), ("equity_drawdown", e_dd)):
        if prefix == "equity_drawdown":
            e["equity_drawdown"], e["equity_drawdown_percent"] = dd[0], dd[1]
        e[prefix + "_start"] = utc(dd[2]) if dd[2] is not None else None
        e[prefix + "_bottom"] = utc(dd[3]) if dd[3] is not None else None
        e[prefix + "_end"] = utc(dd[4]) if dd[4] is not None else None
        e[prefix + "_duration_seconds"] = dd[5]

    wins = [t for t in trades if t["profit"] > 0]
    losses = [t for t in trades if t["profit"] < 0]
    average_win = mean([t["profit"] for t in wins])
    average_loss = mean([t["profit"] for t in losses])
    e["expectancy"] = (len(wins) / len(trades) * (average_win or 0) + len(losses) / len(trades) * (average_loss or 0)
                       if trades else 0.0)
    e["average_win"], e["average_loss"] = average_win, average_loss
    e["best_trade"] = max(profits) if profits else None
    e["worst_trade"] = min(profits) if profits else None
    held = lambda group: mean([t["close"] - t["open"] if t["open"] else 0 for t in group])
    e["average_win_hold_seconds"], e["average_loss_hold_seconds"] = held(wins), held(losses)
    longest = {True: 0, False: 0}
    run = {True: 0, False: 0}
    for t in trades:
        run[True] = run[True] + 1 if t["profit"] > 0 else 0
        run[False] = run[False] + 1 if t["profit"] < 0 else 0
        longest = {k: max(longest[k], run[k]) for k in longest}
    e["longest_winning_streak"], e["longest_losing_streak"] = longest[True], longest[False]
    e["direction_changed"] = sum(1 for t in trades if t["turned"])
    e["exposure"] = exposure(trades, span_start, span_end)
    for cost in ("swap", "commission", "spread_cost"):
        e[cost] = cents(sum(t[cost] for t in trades))
    e["sortino_daily"] = sortino
    e["calmar"] = e["return_percent"] / e_dd[1] if e_dd[1] > 0 else None
    best = max(days, key=lambda dp: dp[1])  # the first of equal days
    worst = min(days, key=lambda dp: dp[1])
    e["best_day"], e["best_day_date"] = cents(best[1]), utc(best[0] * DAY)[:10]
    e["worst_day"], e["worst_day_date"] = cents(worst[1]), utc(worst[0] * DAY)[:10]
    e["symbols"] = table(trades, "symbol")
    e["sides"] = table(trades, "side")
    e["exits"] = table(trades, "exit")
    e["months"] = months
    e["open_positions"] = [OrderedDict(
        position=int(r["position"]), symbol=r["symbol"], side=r["side"], volume=float(r["volume"]),
        open_time=r["open_time"], open_price=float(r["open_price"]), price=float(r["price"]), stop=float(r["stop"]),
        target=float(r["target"]), profit=float(r["profit"]), strategy=r["strategy"]) for r in open_rows]
    return e, trades, open_rows, equity, b_dd, e_dd


def same(a, b, where, problems):
    if isinstance(a, dict) and isinstance(b, dict):
        if set(a) != set(b):
            problems.append(f"{where}: keys {sorted(b)} where the files give {sorted(a)}")
        for k in a:
            if k in b:
                same(a[k], b[k], f"{where}.{k}", problems)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            problems.append(f"{where}: {len(b)} entries where the files give {len(a)}")
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{i}]", problems)
    elif isinstance(a, float) or isinstance(b, float):
        # Money is written to the cent in the CSV files.
        if not isinstance(a, (int, float)) or not isinstance(b, (int, float)) or \
                abs(a - b) > max(0.006, 1e-6 * abs(a)):
            problems.append(f"{where}: summary says {b!r}, the files give {a!r}")
    elif a != b:
        problems.append(f"{where}: summary says {b!r}, the files give {a!r}")


def main():
    folder = Path(sys.argv[1])
    summary = json.loads((folder / "summary.json").read_text(encoding="utf-8"))
    expected, trades, open_rows, equity, b_dd, e_dd = expected_summary(folder)
    problems = []
    same(expected, summary, "summary", problems)

    closed_sum = cents(equity[0][1] + sum(t["profit"] for t in trades if t["exit"] != END_OF_REPLAY))
    if abs(closed_sum - equity[-1][1]) > 0.006:
        problems.append(f"the closed trades make a balance of {closed_sum}, the terminal's is {equity[-1][1]}")
    traded = cents(equity[0][1] + sum(t["profit"] for t in trades))
    if abs(traded - summary["final_equity"]) > 0.006 + 0.005 * len(open_rows):
        problems.append(f"start balance and every trade make {traded}, the terminal's equity is {summary['final_equity']}")
    floating = sum(float(r["profit"]) for r in open_rows)
    if abs(equity[-1][1] + floating - equity[-1][2]) > 0.006 + 0.005 * len(open_rows):
        problems.append(f"final balance {equity[-1][1]} plus floating {floating} is not the equity {equity[-1][2]}")
    if len(open_rows) != sum(1 for t in trades if t["exit"] == END_OF_REPLAY):
        problems.append("open_positions.csv and the end-of-replay rows of trades.csv differ in number")
    if e_dd[0] + 1e-9 < b_dd[0]:
        problems.append(f"the equity drawdown {e_dd[0]} is smaller than the balance drawdown {b_dd[0]}")
    for p in problems:
        print(f"MISMATCH: {p}")
    if problems:
        return 1
    print(f"{folder}: {len(summary)} figures agree with the CSV files "
          f"({len(trades)} trades, {len(open_rows)} open, {len(equity)} equity samples)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
