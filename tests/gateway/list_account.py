"""Lists the account behind a gateway, as the tests compare it with the bot's
report: one line per open position ("TICKET SYMBOL BUY|SELL VOLUME sl=SL tp=TP")
and one per closing deal ("closed POSITION reason=REASON").

    list_account.py HOST PORT CA_FILE TOKEN_FILE
"""

import json
import socket
import ssl
import sys


def main(host, port, ca_file, token_file):
    with open(token_file, encoding="utf-8") as f:
        token = f.read().strip()
    context = ssl.create_default_context(cafile=ca_file)
    with context.wrap_socket(socket.create_connection((host, int(port)), timeout=30), server_hostname=host) as sock:
        stream = sock.makefile("rwb")

        def call(op, **args):
            stream.write(json.dumps({"token": token, "op": op, "args": args}).encode() + b"\n")
            stream.flush()
            reply = json.loads(stream.readline())
            if not reply.get("ok"):
                raise SystemExit("gateway refused %s: %s" % (op, reply.get("error")))
            return reply["result"]

        for p in call("positions_get") or []:
            print("%d %s %s %s sl=%s tp=%s" % (p["ticket"], p["symbol"], "BUY" if p["type"] == 0 else "SELL",
                                              p["volume"], p["sl"], p["tp"]))
        for d in call("history_deals_get", date_from=0, date_to=2 ** 40) or []:
            if d["entry"] == 1:
                print("closed %d reason=%d" % (d["position_id"], d["reason"]))


if __name__ == "__main__":
    main(*sys.argv[1:])
