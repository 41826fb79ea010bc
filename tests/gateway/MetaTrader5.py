"""A stand-in for the platform's Python package, for tests: the same functions,
constants and return shapes as its documentation gives (named tuples with
_asdict(), rates as a numpy structured array, None and last_error() on a
failure), over a small account and market of its own.

The market: a few symbols quoted in US dollars whose prices are waves of the
wall clock, so that every call at one moment sees one price. When
MT5_STANDIN_JUMP is "SECONDS:PERCENT", a symbol's price jumps by PERCENT that
many seconds after each fill on it, so that a position's stop or target is
reached within a test. When MT5_STANDIN_STATE names a file, the account's
positions and deals are kept there, as a broker keeps them over a restart of
the terminal. MT5_STANDIN_SHIFT (seconds) moves the waves along the clock, so
that a test can see the same market whenever it runs; times stay the clock's.
"""

import collections
import json
import math
import os
import threading
import time as _time

import numpy as np

# Constants, with the platform's values.
TIMEFRAME_M1, TIMEFRAME_M5, TIMEFRAME_M15 = 1, 5, 15
TIMEFRAME_H1, TIMEFRAME_H4, TIMEFRAME_D1, TIMEFRAME_W1 = 16385, 16388, 16408, 32769
ORDER_TYPE_BUY, ORDER_TYPE_SELL = 0, 1
POSITION_TYPE_BUY, POSITION_TYPE_SELL = 0, 1
TRADE_ACTION_DEAL, TRADE_ACTION_SLTP = 1, 6
ORDER_TIME_GTC = 0
ORDER_FILLING_FOK, ORDER_FILLING_IOC, ORDER_FILLING_RETURN = 0, 1, 2
TRADE_RETCODE_REQUOTE, TRADE_RETCODE_DONE, TRADE_RETCODE_INVALID = 10004, 10009, 10013
TRADE_RETCODE_INVALID_VOLUME, TRADE_RETCODE_INVALID_STOPS = 10014, 10016
TRADE_RETCODE_INVALID_FILL, TRADE_RETCODE_POSITION_CLOSED = 10030, 10036
SYMBOL_TRADE_MODE_DISABLED, SYMBOL_TRADE_MODE_FULL = 0, 4
SYMBOL_TRADE_EXECUTION_MARKET = 2
ACCOUNT_MARGIN_MODE_RETAIL_HEDGING = 2
ACCOUNT_TRADE_MODE_DEMO = 0
DEAL_ENTRY_IN, DEAL_ENTRY_OUT, DEAL_ENTRY_OUT_BY = 0, 1, 3
DEAL_TYPE_BUY, DEAL_TYPE_SELL, DEAL_TYPE_BALANCE, DEAL_TYPE_CREDIT = 0, 1, 2, 3
DEAL_REASON_EXPERT, DEAL_REASON_SL, DEAL_REASON_TP = 3, 4, 5
POSITION_REASON_EXPERT = 3
RES_S_OK, RES_E_INVALID_PARAMS, RES_E_AUTH_FAILED = 1, -2, -6
RES_E_INTERNAL_FAIL_CONNECT = -10004

TerminalInfo = collections.namedtuple("TerminalInfo", "connected dlls_allowed trade_allowed tradeapi_disabled "
                                      "build maxbars codepage ping_last company name language path data_path")
AccountInfo = collections.namedtuple("AccountInfo", "login trade_mode leverage limit_orders margin_so_mode "
                                     "trade_allowed trade_expert margin_mode currency_digits fifo_close balance credit "
                                     "profit equity margin margin_free margin_level margin_so_call margin_so_so "
                                     "name server currency company")
SymbolInfo = collections.namedtuple("SymbolInfo", "custom select visible digits spread trade_calc_mode trade_mode "
                                    "trade_stops_level trade_freeze_level trade_exemode filling_mode bid ask point "
                                    "trade_tick_value trade_tick_size trade_contract_size volume_min volume_max "
                                    "volume_step currency_base currency_profit currency_margin description name path")
Tick = collections.namedtuple("Tick", "time bid ask last volume time_msc flags volume_real")
TradePosition = collections.namedtuple("TradePosition", "ticket time time_msc time_update time_update_msc type magic "
                                       "identifier reason volume price_open sl tp price_current swap profit symbol "
                                       "comment external_id")
TradeDeal = collections.namedtuple("TradeDeal", "ticket order time time_msc type entry magic position_id reason "
                                   "volume price commission swap profit fee symbol comment external_id")
TradeRequest = collections.namedtuple("TradeRequest", "action magic order symbol volume price stoplimit sl tp "
                                      "deviation type type_filling type_time expiration comment position position_by")
OrderSendResult = collections.namedtuple("OrderSendResult", "retcode deal order volume price bid ask comment "
                                         "request_id retcode_external request")

RATE_DTYPE = np.dtype([("time", "<i8"), ("open", "<f8"), ("high", "<f8"), ("low", "<f8"), ("close", "<f8"),
                       ("tick_volume", "<u8"), ("spread", "<i4"), ("real_volume", "<u8")])

LOGIN, SERVER = 7001001, "StandIn-Demo"
PASSWORD = os.environ.get("MT5_STANDIN_PASSWORD", "standin-pass")
BALANCE = 10000.0
LEVERAGE = 100

# name: (base price, digits, contract size, spread in points)
SYMBOLS = {
    "EURUSD": (1.0850, 5, 100000, 12),
    "GBPUSD": (1.2700, 5, 100000, 15),
    "XAUUSD": (2050.0, 2, 100, 25),
}
SECONDS = {TIMEFRAME_M1: 60, TIMEFRAME_M5: 300, TIMEFRAME_M15: 900, TIMEFRAME_H1: 3600,
           TIMEFRAME_H4: 14400, TIMEFRAME_D1: 86400, TIMEFRAME_W1: 604800}
# Waves of the price: (period in seconds, amplitude as a fraction of the price).
WAVES = ((97, 0.0004), (1301, 0.0015), (7919, 0.003), (86413, 0.008), (604801, 0.02), (2592000, 0.03))

_lock = threading.RLock()


class _Account:
    def __init__(self):
        self.initialized = False
        self.logged_in = False
        self.error = (RES_S_OK, "Success")
        self.positions = {}  # ticket -> dict of TradePosition fields
        self.deals = []      # dicts of TradeDeal fields
        self.jumps = {}      # symbol -> [(time, factor)]
        self.next_ticket = 1000
        self.state_file = os.environ.get("MT5_STANDIN_STATE", "")
        self._load()

    def _load(self):
        if not self.state_file or not os.path.exists(self.state_file):
            return
        with open(self.state_file, encoding="utf-8") as f:
            saved = json.load(f)
        self.positions = {p["ticket"]: p for p in saved["positions"]}
        self.deals = saved["deals"]
        self.jumps = {s: [tuple(j) for j in js] for s, js in saved["jumps"].items()}
        self.next_ticket = saved["next_ticket"]

    def save(self):
        if not self.state_file:
            return
        temporary = self.state_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump({"positions": list(self.positions.values()), "deals": self.deals, "jumps": self.jumps,
                       "next_ticket": self.next_ticket}, f)
        os.replace(temporary, self.state_file)

    def ticket(self):
        self.next_ticket += 1
        return self.next_ticket


_account = _Account()


def _now():
    return _time.time()


def _fail(code, text):
    _account.error = (code, text)
    return None


def _ok():
    _account.error = (RES_S_OK, "Success")


_SHIFT = int(os.environ.get("MT5_STANDIN_SHIFT", "0"))


def _mid(symbol, t):
    base, digits, _, _ = SYMBOLS[symbol]
    phase = sum(ord(c) for c in symbol)
    wave = sum(a * math.sin(2 * math.pi * (t - _SHIFT) / p + phase) for p, a in WAVES)
    factor = 1.0
    for when, jump in _account.jumps.get(symbol, []):
        if t >= when:
            factor *= jump
    return base * (1 + wave) * factor


def _quote(symbol, t):
    base, digits, _, spread = SYMBOLS[symbol]
    point = 10 ** -digits
    bid = round(_mid(symbol, t), digits)
    return bid, round(bid + spread * point, digits)


def _connected():
    if not _account.initialized:
        return _fail(RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection") or False
    _sweep(_now())
    return True


def _trading():
    return _connected() and (_account.logged_in or _fail(RES_E_AUTH_FAILED, "Authorization failed") or False)


def _profit(p, bid, ask):
    contract = SYMBOLS[p["symbol"]][2]
    if p["type"] == POSITION_TYPE_BUY:
        return round((bid - p["price_open"]) * p["volume"] * contract, 2)
    return round((p["price_open"] - ask) * p["volume"] * contract, 2)


def _deal(t, order, kind, entry, position, reason, volume, price, profit, symbol, comment, magic):
    deal = dict(ticket=_account.ticket(), order=order, time=int(t), time_msc=int(t * 1000), type=kind, entry=entry,
                magic=magic, position_id=position, reason=reason, volume=volume, price=price, commission=0.0,
                swap=0.0, profit=profit, fee=0.0, symbol=symbol, comment=comment, external_id="")
    _account.deals.append(deal)
    return deal


def _close(p, t, price, reason, volume, comment=""):
    bid, ask = _quote(p["symbol"], t)
    share = dict(p, volume=volume)
    profit = _profit(share, price, price)
    kind = DEAL_TYPE_SELL if p["type"] == POSITION_TYPE_BUY else DEAL_TYPE_BUY
    deal = _deal(t, _account.ticket(), kind, DEAL_ENTRY_OUT, p["ticket"], reason, volume, price, profit,
                 p["symbol"], comment, p["magic"])
    p["volume"] = round(p["volume"] - volume, 8)
    if p["volume"] <= 0:
        del _account.positions[p["ticket"]]
    return deal


def _sweep(t):
    """Closes the positions whose stop or target the price has reached."""
    changed = False
    for p in list(_account.positions.values()):
        bid, ask = _quote(p["symbol"], t)
        price = bid if p["type"] == POSITION_TYPE_BUY else ask
        up = p["type"] == POSITION_TYPE_BUY
        if p["sl"] and (price <= p["sl"] if up else price >= p["sl"]):
            _close(p, t, p["sl"], DEAL_REASON_SL, p["volume"], "[sl %s]" % p["sl"])
            changed = True
        elif p["tp"] and (price >= p["tp"] if up else price <= p["tp"]):
            _close(p, t, p["tp"], DEAL_REASON_TP, p["volume"], "[tp %s]" % p["tp"])
            changed = True
    if changed:
        _account.save()


def _jump_after_fill(symbol, t):
    spec = os.environ.get("MT5_STANDIN_JUMP", "")
    if spec:
        seconds, percent = (float(x) for x in spec.split(":"))
        _account.jumps.setdefault(symbol, []).append((t + seconds, 1 + percent / 100))


# The package's functions.

def initialize(path=None, login=None, password=None, server=None, timeout=None, portable=False):
    with _lock:
        _account.initialized = True
        if login is None:
            _ok()
            return True
        return login_(login, password, server)


def login(login, password=None, server=None, timeout=None):
    with _lock:
        return login_(login, password, server)


def login_(number, password, server):
    if not _account.initialized:
        return _fail(RES_E_INTERNAL_FAIL_CONNECT, "No IPC connection") or False
    if number != LOGIN or password != PASSWORD or server != SERVER:
        _account.logged_in = False
        return _fail(RES_E_AUTH_FAILED, "Terminal: Authorization failed") or False
    _account.logged_in = True
    _ok()
    return True


def shutdown():
    with _lock:
        _account.initialized = False
        _ok()


def last_error():
    with _lock:
        return _account.error


def terminal_info():
    with _lock:
        if not _connected():
            return None
        _ok()
        return TerminalInfo(True, False, True, False, 4000, 100000, 0, 20000, "Stand-in Ltd.", "Stand-in Terminal",
                            "English", "C:\\Stand-in", "C:\\Stand-in\\Data")


def account_info():
    with _lock:
        if not _trading():
            return None
        t = _now()
        profit = round(sum(_profit(p, *_quote(p["symbol"], t)) for p in _account.positions.values()), 2)
        balance = round(BALANCE + sum(d["profit"] for d in _account.deals), 2)
        margin = round(sum(p["volume"] * SYMBOLS[p["symbol"]][2] * p["price_open"] / LEVERAGE
                           for p in _account.positions.values()), 2)
        equity = round(balance + profit, 2)
        _ok()
        return AccountInfo(LOGIN, ACCOUNT_TRADE_MODE_DEMO, LEVERAGE, 200, 0, True, True,
                           ACCOUNT_MARGIN_MODE_RETAIL_HEDGING, 2, False, balance, 0.0, profit, equity, margin,
                           round(equity - margin, 2), round(equity / margin * 100, 2) if margin else 0.0, 100.0,
                           50.0, "Stand-in Trader", SERVER, "USD", "Stand-in Ltd.")


def _symbol_info(name, t):
    base, digits, contract, spread = SYMBOLS[name]
    point = 10 ** -digits
    bid, ask = _quote(name, t)
    return SymbolInfo(False, True, True, digits, spread, 0, SYMBOL_TRADE_MODE_FULL, 0, 0,
                      SYMBOL_TRADE_EXECUTION_MARKET, 3, bid, ask, point, contract * point, point, float(contract),
                      0.01, 100.0, 0.01, name[:3], name[3:], name[:3], name + " stand-in", name, "Stand-in\\" + name)


def symbols_get(group=None):
    with _lock:
        if not _connected():
            return None
        _ok()
        t = _now()
        return tuple(_symbol_info(name, t) for name in SYMBOLS)


def symbol_info(symbol):
    with _lock:
        if not _connected():
            return None
        if symbol not in SYMBOLS:
            return _fail(-1, "Terminal: Call failed")
        _ok()
        return _symbol_info(symbol, _now())


def symbol_info_tick(symbol):
    with _lock:
        if not _connected():
            return None
        if symbol not in SYMBOLS:
            return _fail(-1, "Terminal: Call failed")
        t = _now()
        bid, ask = _quote(symbol, t)
        _ok()
        return Tick(int(t), bid, ask, 0.0, 0, int(t * 1000), 6, 0.0)


def copy_rates_from_pos(symbol, timeframe, start_pos, count):
    with _lock:
        if not _connected():
            return None
        if symbol not in SYMBOLS or timeframe not in SECONDS:
            return _fail(RES_E_INVALID_PARAMS, "Terminal: Invalid params")
        length = SECONDS[timeframe]
        digits, spread = SYMBOLS[symbol][1], SYMBOLS[symbol][3]
        t = _now()
        # Bars begin on whole periods of the waves' own time, so that a
        # shifted market has the same bars whenever a test runs.
        newest = int(t - _SHIFT) // length * length - start_pos * length + _SHIFT
        rows = []
        for i in range(count - 1, -1, -1):
            begin = newest - i * length
            end = min(begin + length, t)
            samples = [_mid(symbol, begin + (end - begin) * k / 8) for k in range(9)]
            rows.append((begin, round(samples[0], digits), round(max(samples), digits), round(min(samples), digits),
                         round(samples[-1], digits), 40 + ((begin - _SHIFT) // 60) % 50, spread, 0))
        _ok()
        return np.array(rows, dtype=RATE_DTYPE)


def _position(p):
    bid, ask = _quote(p["symbol"], _now())
    return TradePosition(p["ticket"], p["time"], p["time"] * 1000, p["time"], p["time"] * 1000, p["type"], p["magic"],
                         p["ticket"], POSITION_REASON_EXPERT, p["volume"], p["price_open"], p["sl"], p["tp"],
                         bid if p["type"] == POSITION_TYPE_BUY else ask, 0.0, _profit(p, bid, ask), p["symbol"],
                         p["comment"], "")


def positions_get(symbol=None, group=None, ticket=None):
    with _lock:
        if not _trading():
            return None
        _ok()
        return tuple(_position(p) for p in _account.positions.values()
                     if (symbol is None or p["symbol"] == symbol) and (ticket is None or p["ticket"] == ticket))


def history_deals_get(date_from=None, date_to=None, group=None, ticket=None, position=None):
    with _lock:
        if not _trading():
            return None
        _ok()
        return tuple(TradeDeal(**d) for d in _account.deals
                     if (ticket is None or d["ticket"] == ticket) and (position is None or d["position_id"] == position)
                     and (date_from is None or date_from <= d["time"] <= date_to))


def _result(retcode, request, deal=0, order=0, volume=0.0, price=0.0, comment="Request executed"):
    fields = {name: request.get(name, 0) for name in TradeRequest._fields}
    fields["symbol"] = request.get("symbol", "")
    fields["comment"] = request.get("comment", "")
    bid, ask = _quote(request["symbol"], _now()) if request.get("symbol") in SYMBOLS else (0.0, 0.0)
    return OrderSendResult(retcode, deal, order, volume, price, bid, ask, comment, 1, 0, TradeRequest(**fields))


def _stops_valid(kind, price, sl, tp):
    buy = kind == POSITION_TYPE_BUY
    return (not sl or (sl < price if buy else sl > price)) and (not tp or (tp > price if buy else tp < price))


def _send(request):
    action, symbol = request.get("action"), request.get("symbol")
    t = _now()
    if action == TRADE_ACTION_SLTP:
        p = _account.positions.get(request.get("position"))
        if p is None:
            return _result(TRADE_RETCODE_POSITION_CLOSED, request, comment="Position doesn't exist")
        bid, ask = _quote(p["symbol"], t)
        sl, tp = request.get("sl", 0.0), request.get("tp", 0.0)
        if not _stops_valid(p["type"], bid if p["type"] == POSITION_TYPE_BUY else ask, sl, tp):
            return _result(TRADE_RETCODE_INVALID_STOPS, request, comment="Invalid stops")
        p["sl"], p["tp"] = sl, tp
        return _result(TRADE_RETCODE_DONE, request)
    if action != TRADE_ACTION_DEAL or symbol not in SYMBOLS or request.get("type") not in (0, 1):
        return _result(TRADE_RETCODE_INVALID, request, comment="Invalid request")
    volume = request.get("volume", 0.0)
    if not 0.01 <= volume <= 100 or abs(round(volume / 0.01) * 0.01 - volume) > 1e-9:
        return _result(TRADE_RETCODE_INVALID_VOLUME, request, comment="Invalid volume")
    if request.get("type_filling", ORDER_FILLING_FOK) not in (ORDER_FILLING_FOK, ORDER_FILLING_IOC):
        return _result(TRADE_RETCODE_INVALID_FILL, request, comment="Unsupported filling mode")
    bid, ask = _quote(symbol, t)
    kind = request["type"]
    price = ask if kind == ORDER_TYPE_BUY else bid
    order = _account.ticket()
    if "position" in request:
        p = _account.positions.get(request["position"])
        if p is None or p["symbol"] != symbol or p["type"] == kind:
            return _result(TRADE_RETCODE_POSITION_CLOSED, request, comment="Position doesn't exist")
        if volume > p["volume"] + 1e-9:
            return _result(TRADE_RETCODE_INVALID_VOLUME, request, comment="Invalid volume")
        deal = _close(p, t, price, DEAL_REASON_EXPERT, volume, request.get("comment", ""))
        return _result(TRADE_RETCODE_DONE, request, deal["ticket"], order, volume, price)
    sl, tp = request.get("sl", 0.0), request.get("tp", 0.0)
    if not _stops_valid(kind, bid if kind == ORDER_TYPE_BUY else ask, sl, tp):
        return _result(TRADE_RETCODE_INVALID_STOPS, request, comment="Invalid stops")
    ticket = _account.ticket()
    _account.positions[ticket] = dict(ticket=ticket, time=int(t), type=kind, magic=request.get("magic", 0),
                                      volume=volume, price_open=price, sl=sl, tp=tp, symbol=symbol,
                                      comment=request.get("comment", ""))
    deal = _deal(t, order, kind, DEAL_ENTRY_IN, ticket, DEAL_REASON_EXPERT, volume, price, 0.0, symbol,
                 request.get("comment", ""), request.get("magic", 0))
    _jump_after_fill(symbol, t)
    return _result(TRADE_RETCODE_DONE, request, deal["ticket"], order, volume, price)


def order_send(request):
    with _lock:
        if not _trading():
            return None
        if not isinstance(request, dict) or "action" not in request:
            return _fail(RES_E_INVALID_PARAMS, 'Invalid "request" argument')
        result = _send(request)
        _account.save()
        _ok()
        return result
