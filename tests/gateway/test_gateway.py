"""The gateway over a real TLS connection, in front of the platform package's
stand-in: every operation reaches the terminal under its own name, anything
else is refused, secrets stay out of the log and a repeated order is
answered, not sent again."""

import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "gateway"))

import MetaTrader5  # noqa: E402  the stand-in
import velmora_mt5_gateway as gateway  # noqa: E402

TOKEN = "test-token-0123456789abcdef"
CREDENTIALS = {"login": MetaTrader5.LOGIN, "password": MetaTrader5.PASSWORD, "server": MetaTrader5.SERVER}


def make_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    return cert, key


class Client:
    def __init__(self, port, cafile):
        context = ssl.create_default_context(cafile=cafile)
        raw = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock = context.wrap_socket(raw, server_hostname="127.0.0.1")
        self.file = self.sock.makefile("rwb")

    def send_line(self, line):
        self.file.write(line)
        self.file.flush()
        answer = self.file.readline()
        return json.loads(answer) if answer else None

    def call(self, op, token=TOKEN, **request):
        return self.send_line(json.dumps(dict(request, token=token, op=op)).encode() + b"\n")

    def result(self, op, **args):
        reply = self.call(op, args=args)
        assert reply["ok"], reply
        return reply["result"]

    def close(self):
        self.file.close()
        self.sock.close()


class GatewayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.cert, key = make_certificate(cls.folder.name)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cls.cert, key)
        cls.server = gateway.Server(("127.0.0.1", 0), gateway.Gateway(TOKEN), context)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.folder.cleanup()

    def setUp(self):
        MetaTrader5._account.__init__()
        self.client = Client(self.server.server_address[1], self.cert)
        self.addCleanup(self.client.close)

    def logged_in(self):
        self.assertTrue(self.client.result("initialize", **CREDENTIALS))

    def buy(self, order_id, **fields):
        request = dict(action=MetaTrader5.TRADE_ACTION_DEAL, symbol="EURUSD", volume=0.01,
                       type=MetaTrader5.ORDER_TYPE_BUY, deviation=20, magic=7, comment="bot order",
                       type_time=MetaTrader5.ORDER_TIME_GTC, type_filling=MetaTrader5.ORDER_FILLING_IOC, **fields)
        return self.client.call("order_send", order_id=order_id, args={"request": request})

    def test_every_operation_reaches_the_terminal_with_its_own_shapes(self):
        c = self.client
        self.assertTrue(c.result("initialize"))
        self.assertTrue(c.result("login", **CREDENTIALS))
        self.assertTrue(c.result("terminal_info")["connected"])
        account = c.result("account_info")
        self.assertEqual((account["login"], account["currency"], account["margin_mode"]), (MetaTrader5.LOGIN, "USD", 2))
        self.assertEqual([s["name"] for s in c.result("symbols_get")], list(MetaTrader5.SYMBOLS))
        info = c.result("symbol_info", symbol="XAUUSD")
        self.assertEqual((info["digits"], info["trade_contract_size"], info["filling_mode"]), (2, 100.0, 3))
        tick = c.result("symbol_info_tick", symbol="EURUSD")
        self.assertLess(tick["bid"], tick["ask"])
        rates = c.result("copy_rates_from_pos", symbol="EURUSD", timeframe=MetaTrader5.TIMEFRAME_H1, start_pos=0,
                         count=50)
        self.assertEqual(rates["columns"], list(MetaTrader5.RATE_DTYPE.names))
        times = [row[0] for row in rates["rows"]]
        self.assertEqual(len(times), 50)
        self.assertEqual(times, sorted(times))
        self.assertEqual(times[1] - times[0], 3600)

        done = self.buy("first")["result"]
        self.assertEqual(done["retcode"], MetaTrader5.TRADE_RETCODE_DONE)
        self.assertEqual(done["request"]["comment"], "bot order")
        # The stand-in's price moves with the clock between two calls: compare the position without it.
        def standing(positions):
            return [{k: v for k, v in p.items() if k not in ("price_current", "profit")} for p in positions]
        [position] = c.result("positions_get")
        self.assertEqual(standing(c.result("positions_get", symbol="EURUSD")), standing([position]))
        self.assertEqual(standing(c.result("positions_get", ticket=position["ticket"])), standing([position]))
        self.assertEqual(c.result("positions_get", symbol="GBPUSD"), [])
        sl = round(position["price_open"] - 0.005, 5)
        self.assertEqual(c.call("order_send", args={"request": {}})["error"], "order_send needs an order_id")
        reply = c.call("order_send", order_id="sltp", args={"request": {
            "action": MetaTrader5.TRADE_ACTION_SLTP, "symbol": "EURUSD", "position": position["ticket"], "sl": sl}})
        self.assertEqual(reply["result"]["retcode"], MetaTrader5.TRADE_RETCODE_DONE)
        self.assertEqual(c.result("positions_get")[0]["sl"], sl)

        [deal] = c.result("history_deals_get", date_from=0, date_to=tick["time"] + 60)
        self.assertEqual((deal["position_id"], deal["entry"]), (position["ticket"], MetaTrader5.DEAL_ENTRY_IN))
        self.assertEqual(c.result("history_deals_get", ticket=deal["ticket"]), [deal])
        self.assertEqual(c.result("last_error"), [1, "Success"])
        self.assertIsNone(c.result("shutdown"))
        reply = c.call("account_info", args={})
        self.assertEqual((reply["result"], reply["last_error"]), (None, [-10004, "No IPC connection"]))

    def test_operations_it_does_not_serve_and_bad_arguments_are_refused(self):
        self.logged_in()
        for op, args, error in [
            ("symbol_select", {"symbol": "EURUSD"}, "operation not served"),
            ("orders_get", {}, "operation not served"),
            ("__class__", {}, "operation not served"),
            (None, {}, "operation not served"),
            ("symbol_info", {}, "missing argument symbol"),
            ("symbol_info", {"symbol": 5}, "bad argument symbol"),
            ("copy_rates_from_pos", {"symbol": "EURUSD", "timeframe": 1, "start_pos": 0, "count": 10 ** 9},
             "bad argument count"),
            ("positions_get", {"symbol": "EURUSD", "ticket": 1}, "positions_get takes a symbol or a ticket"),
            ("account_info", {"path": "x"}, "unknown argument path"),
        ]:
            with self.subTest(op=op):
                self.assertEqual(self.client.call(op, args=args), {"ok": False, "error": error})
        reply = self.client.call("order_send", order_id="o", args={"request": {"action": 1, "expiration": 5}})
        self.assertEqual(reply, {"ok": False, "error": "unknown argument expiration"})
        self.assertEqual(self.client.result("positions_get"), [])  # and the connection serves on

    def test_a_wrong_token_is_refused_before_the_terminal_and_ends_the_connection(self):
        with mock.patch.object(MetaTrader5, "initialize", side_effect=AssertionError("reached the terminal")):
            self.assertEqual(self.client.call("initialize", token="wrong-token", args=CREDENTIALS),
                             {"ok": False, "error": "unauthorized"})
        self.assertIsNone(self.client.send_line(b'{}\n'))

    def test_input_out_of_bounds_is_refused_and_ends_the_connection(self):
        for line, error in [
            (b"x" * (gateway.MAX_LINE + 10) + b"\n", "request too long"),
            (b"[" * 100 + b"]" * 100 + b"\n", "request nested too deep"),
            (b"not json\n", "request is not JSON"),
            (b"[1]\n", "request is not an object"),
        ]:
            with self.subTest(error=error):
                client = Client(self.server.server_address[1], self.cert)
                self.assertEqual(client.send_line(line), {"ok": False, "error": error})
                self.assertIsNone(client.send_line(b"{}\n"))
                client.close()

    def test_the_log_names_calls_and_codes_but_no_secret(self):
        with self.assertLogs("gateway", "INFO") as logs:
            self.logged_in()
            self.buy("secret-check", sl=0.5)
            self.client.call("login", token="wrong-" + TOKEN, args=CREDENTIALS)
        text = "\n".join(logs.output)
        self.assertIn("initialize", text)
        self.assertIn("order_send", text)
        self.assertIn("retcode=10009", text)
        self.assertIn("wrong token", text)
        for secret in (MetaTrader5.PASSWORD, TOKEN, "bot order"):
            self.assertNotIn(secret, text)

    def test_an_order_repeated_with_its_id_is_answered_again_not_sent(self):
        self.logged_in()
        first = self.buy("order-1")
        self.assertEqual(self.buy("order-1"), first)
        self.assertEqual(len(self.client.result("positions_get")), 1)
        self.assertNotEqual(self.buy("order-2")["result"]["deal"], first["result"]["deal"])
        self.assertEqual(len(self.client.result("positions_get")), 2)

    def test_an_order_id_is_forgotten_after_a_minute(self):
        now = [1000.0]
        memory = gateway.Gateway(TOKEN, clock=lambda: now[0])
        MetaTrader5.initialize(**CREDENTIALS)
        request = {"op": "order_send", "order_id": "again", "args": {"request": {
            "action": 1, "symbol": "EURUSD", "volume": 0.01, "type": 0, "type_filling": 1}}}
        first = memory.answer(request)
        now[0] += 59
        self.assertEqual(memory.answer(request), first)
        now[0] += 2
        self.assertNotEqual(memory.answer(request)["result"]["deal"], first["result"]["deal"])
        self.assertEqual(len(MetaTrader5.positions_get()), 2)


class StandInMarketTest(unittest.TestCase):
    """The stand-in's own market: a jump after a fill reaches a stop or a target."""

    def test_a_jump_after_a_fill_closes_the_position_at_its_stop_or_target(self):
        for percent, reason in [(2, MetaTrader5.DEAL_REASON_TP), (-2, MetaTrader5.DEAL_REASON_SL)]:
            with self.subTest(percent=percent), mock.patch.dict(os.environ, {"MT5_STANDIN_JUMP": "10:%d" % percent}):
                MetaTrader5._account.__init__()
                MetaTrader5.initialize(**CREDENTIALS)
                now = [MetaTrader5._now()]
                with mock.patch.object(MetaTrader5, "_now", lambda: now[0]):
                    ask = MetaTrader5.symbol_info_tick("EURUSD").ask
                    result = MetaTrader5.order_send({"action": 1, "symbol": "EURUSD", "volume": 0.1, "type": 0,
                                                     "sl": round(ask - 0.01, 5), "tp": round(ask + 0.01, 5)})
                    self.assertEqual(result.retcode, MetaTrader5.TRADE_RETCODE_DONE)
                    [position] = MetaTrader5.positions_get()
                    now[0] += 11
                    self.assertEqual(MetaTrader5.positions_get(), ())
                    close = MetaTrader5.history_deals_get(ticket=MetaTrader5._account.deals[-1]["ticket"])[0]
                    self.assertEqual((close.entry, close.reason, close.position_id),
                                     (MetaTrader5.DEAL_ENTRY_OUT, reason, position.ticket))


if __name__ == "__main__":
    unittest.main()
