#!/usr/bin/env python3
"""The terminal gateway: runs beside a MetaTrader 5 terminal and lets the bot,
on this machine or another, call the terminal's operations over TLS.

Protocol: one JSON object per line each way, one request at a time per
connection. A request is

    {"token": "...", "op": "symbol_info_tick", "args": {"symbol": "EURUSD"}}

and order_send carries "order_id" as well, a text the gateway remembers for a
minute: a request repeated with the same id gets the first answer again
instead of a second order. A reply is

    {"ok": true, "result": ..., "last_error": [code, text]}

with the terminal's records as objects under their own field names, rates as
{"columns": [...], "rows": [[...], ...]}, and nothing as null; a request the
gateway refuses gets {"ok": false, "error": "..."}, and a wrong token also
ends the connection.

Python 3.8 or later, the standard library and the MetaTrader5 package only.
"""

import argparse
import hmac
import json
import logging
import socket
import socketserver
import ssl
import sys
import threading
import time

import MetaTrader5 as mt5

MAX_LINE = 64 * 1024
MAX_DEPTH = 16
IDLE_SECONDS = 600
ORDER_MEMORY_SECONDS = 60
MAX_SYMBOL = 64
MAX_TEXT = 256
MAX_BARS = 100000

log = logging.getLogger("gateway")


class Refused(Exception):
    """A request the gateway does not pass to the terminal."""


# Arguments: each operation's names with the type each must have.
def _int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _number(value):
    return _int(value) or isinstance(value, float)


def _text(limit):
    return lambda value: isinstance(value, str) and len(value) <= limit


_symbol = _text(MAX_SYMBOL)
_ticket = lambda value: _int(value) and value >= 0

REQUEST_KEYS = {
    "action": _int, "symbol": _symbol, "volume": _number, "type": _int, "position": _ticket,
    "price": _number, "sl": _number, "tp": _number, "deviation": _int, "magic": _int,
    "comment": _text(MAX_TEXT), "type_time": _int, "type_filling": _int,
}

CREDENTIALS = {"login": _ticket, "password": _text(MAX_TEXT), "server": _text(MAX_TEXT)}


def _checked(args, kinds, required=()):
    if not isinstance(args, dict):
        raise Refused("args must be an object")
    for name, value in args.items():
        check = kinds.get(name)
        if check is None:
            raise Refused("unknown argument " + name[:MAX_SYMBOL])
        if not check(value):
            raise Refused("bad argument " + name)
    for name in required:
        if name not in args:
            raise Refused("missing argument " + name)
    return args


def _record(value):
    """A named tuple as an object with its own field names; nested records too."""
    if value is None:
        return None
    if hasattr(value, "_asdict"):
        return {key: _record(field) for key, field in value._asdict().items()}
    if hasattr(value, "tolist"):
        return value.tolist()
    return value


def _records(values):
    return None if values is None else [_record(v) for v in values]


def _rates(array):
    if array is None:
        return None
    return {"columns": list(array.dtype.names), "rows": [list(row) for row in array.tolist()]}


def _initialize(args):
    args = _checked(args, dict(CREDENTIALS, path=_text(1024)))
    kwargs = {k: args[k] for k in ("login", "password", "server") if k in args}
    return mt5.initialize(args["path"], **kwargs) if args.get("path") else mt5.initialize(**kwargs)


def _login(args):
    args = _checked(args, CREDENTIALS, ("login", "password", "server"))
    return mt5.login(args["login"], password=args["password"], server=args["server"])


def _positions_get(args):
    args = _checked(args, {"symbol": _symbol, "ticket": _ticket})
    if len(args) > 1:
        raise Refused("positions_get takes a symbol or a ticket")
    return _records(mt5.positions_get(**args))


def _history_deals_get(args):
    args = _checked(args, {"date_from": _int, "date_to": _int, "ticket": _ticket})
    if "ticket" in args:
        if len(args) > 1:
            raise Refused("history_deals_get takes a period or a ticket")
        return _records(mt5.history_deals_get(ticket=args["ticket"]))
    args = _checked(args, {"date_from": _int, "date_to": _int}, ("date_from", "date_to"))
    return _records(mt5.history_deals_get(args["date_from"], args["date_to"]))


def _copy_rates_from_pos(args):
    kinds = {"symbol": _symbol, "timeframe": _int, "start_pos": _ticket,
             "count": lambda v: _int(v) and 0 < v <= MAX_BARS}
    args = _checked(args, kinds, tuple(kinds))
    return _rates(mt5.copy_rates_from_pos(args["symbol"], args["timeframe"], args["start_pos"], args["count"]))


def _order_send(args):
    args = _checked(args, {"request": lambda v: isinstance(v, dict)}, ("request",))
    return _record(mt5.order_send(_checked(args["request"], REQUEST_KEYS)))


def _no_args(call):
    return lambda args: call(_checked(args, {}))


def _of_symbol(call):
    return lambda args: call(_checked(args, {"symbol": _symbol}, ("symbol",))["symbol"])


# The terminal's operations the bot uses; every other name is refused.
OPERATIONS = {
    "initialize": _initialize,
    "login": _login,
    "shutdown": _no_args(lambda _: mt5.shutdown()),
    "last_error": _no_args(lambda _: list(mt5.last_error())),
    "terminal_info": _no_args(lambda _: _record(mt5.terminal_info())),
    "account_info": _no_args(lambda _: _record(mt5.account_info())),
    "symbols_get": _no_args(lambda _: _records(mt5.symbols_get())),
    "symbol_info": _of_symbol(lambda symbol: _record(mt5.symbol_info(symbol))),
    "symbol_info_tick": _of_symbol(lambda symbol: _record(mt5.symbol_info_tick(symbol))),
    "copy_rates_from_pos": _copy_rates_from_pos,
    "positions_get": _positions_get,
    "history_deals_get": _history_deals_get,
    "order_send": _order_send,
}


def _depth_within(text, limit):
    """Whether no array or object in the JSON text nests deeper than limit."""
    depth = 0
    in_string = escaped = False
    for ch in text:
        if in_string:
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                in_string = False
        elif ch == '"':
            in_string = True
        elif ch in "[{":
            depth += 1
            if depth > limit:
                return False
        elif ch in "]}":
            depth -= 1
    return True


def _result_code(op, result):
    if op == "order_send" and isinstance(result, dict):
        return "retcode=%s" % result.get("retcode")
    return "code=%s" % mt5.last_error()[0]


class Gateway:
    """The terminal behind one lock (its library is not thread-safe), and the
    order ids answered within the last minute."""

    def __init__(self, token, clock=time.monotonic):
        self._token = token.encode()
        self._lock = threading.Lock()
        self._answered = {}  # order id -> (when, reply)
        self._clock = clock

    def authorised(self, token):
        return isinstance(token, str) and hmac.compare_digest(token.encode(), self._token)

    def answer(self, request):
        op = request.get("op")
        call = OPERATIONS.get(op) if isinstance(op, str) else None
        if call is None:
            raise Refused("operation not served")
        order_id = request.get("order_id")
        if op == "order_send" and not _text(MAX_SYMBOL)(order_id):
            raise Refused("order_send needs an order_id")
        with self._lock:
            if op == "order_send":
                self._forget_old()
                if order_id in self._answered:
                    log.info("order_send %s answered again", order_id)
                    return self._answered[order_id][1]
            started = time.perf_counter()
            result = call(request.get("args", {}))
            error = list(mt5.last_error())
            log.info("%s %.1f ms %s", op, (time.perf_counter() - started) * 1000, _result_code(op, result))
            reply = {"ok": True, "result": result, "last_error": error}
            if op == "order_send":
                self._answered[order_id] = (self._clock(), reply)
            return reply

    def _forget_old(self):
        cutoff = self._clock() - ORDER_MEMORY_SECONDS
        for key in [k for k, (when, _) in self._answered.items() if when < cutoff]:
            del self._answered[key]


def reply_to(gateway, line):
    """The reply to one request line (None for none), and whether the connection goes on."""
    if len(line) > MAX_LINE:
        return {"ok": False, "error": "request too long"}, False
    if not line.endswith(b"\n"):
        return None, False  # the connection ended inside a request
    try:
        text = line.decode("utf-8")
        if not _depth_within(text, MAX_DEPTH):
            return {"ok": False, "error": "request nested too deep"}, False
        request = json.loads(text)
    except (UnicodeDecodeError, ValueError):
        return {"ok": False, "error": "request is not JSON"}, False
    if not isinstance(request, dict):
        return {"ok": False, "error": "request is not an object"}, False
    if not gateway.authorised(request.get("token")):
        log.warning("refused a request with a wrong token")
        return {"ok": False, "error": "unauthorized"}, False
    try:
        return gateway.answer(request), True
    except Refused as refusal:
        log.warning("refused %s: %s", str(request.get("op"))[:MAX_SYMBOL], refusal)
        return {"ok": False, "error": str(refusal)}, True


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            self.connection.do_handshake()
            self.connection.settimeout(IDLE_SECONDS)
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while True:
                line = self.rfile.readline(MAX_LINE + 1)
                if not line:
                    return
                reply, go_on = reply_to(self.server.gateway, line)
                if reply is None:
                    return
                self.wfile.write(json.dumps(reply, separators=(",", ":")).encode() + b"\n")
                self.wfile.flush()
                if not go_on:
                    return
        except (OSError, ssl.SSLError) as error:
            log.info("connection from %s ended: %s", self.client_address[0], error.__class__.__name__)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, gateway, context):
        self.gateway = gateway
        self.context = context
        super().__init__(address, Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        sock.settimeout(30)  # the handshake, made on the connection's own thread
        try:
            return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address
        except (OSError, ssl.SSLError):
            sock.close()
            raise


def read_token(path):
    with open(path, encoding="utf-8") as f:
        token = f.read().strip()
    if len(token) < 16:
        raise SystemExit("token file %s: the token must be at least 16 characters" % path)
    return token


def main(argv=None):
    parser = argparse.ArgumentParser(description="Serve the MetaTrader 5 terminal to the bot over TLS")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=18812, help="port to listen on (default 18812)")
    parser.add_argument("--cert", required=True, help="the server's certificate (PEM)")
    parser.add_argument("--key", required=True, help="its private key (PEM)")
    parser.add_argument("--token-file", required=True, help="file holding the bearer token")
    args = parser.parse_args(argv)
    logging.basicConfig(level=logging.INFO, format="%(asctime)s | %(levelname)s | %(message)s")

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server = Server((args.host, args.port), Gateway(read_token(args.token_file)), context)
    log.info("gateway listening on %s:%d", args.host, server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
