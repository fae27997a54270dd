#!/usr/bin/python3
"""A real FTP server on loopback for the download tests (pyftpdlib).

Prints the port it listens on as the first line of stdout, then serves until
it is terminated. Every command line it receives is appended to --log (the
password argument replaced by "***", so the log itself never holds it).

  --root DIR          served folder (read only)
  --user U --password P
  --encoding E        how command lines are decoded (utf8, or gbk for names
                      sent as GBK bytes)
  --size-delta N      SIZE announces the real size plus N
  --rate BYTES        limit each data transfer to BYTES per second
  --size-reply TEXT   SIZE of an existing file is answered with TEXT as it is
  --pwd-reply TEXT    PWD is answered with TEXT as it is
  --withhold-226      the reply that ends a data transfer is never sent
  --withhold-quit     QUIT is never answered
  --hold SECONDS      a connection whose reply is withheld is closed by the
                      server after this long (60), so the server never waits
                      without an end
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

ap = argparse.ArgumentParser()
ap.add_argument("--root", required=True)
ap.add_argument("--user", required=True)
ap.add_argument("--password", required=True)
ap.add_argument("--encoding", default="utf8")
ap.add_argument("--size-delta", type=int, default=0)
ap.add_argument("--rate", type=int, default=0)
ap.add_argument("--size-reply", default="")
ap.add_argument("--pwd-reply", default="")
ap.add_argument("--withhold-226", action="store_true")
ap.add_argument("--withhold-quit", action="store_true")
ap.add_argument("--hold", type=float, default=60)
ap.add_argument("--log", default=os.devnull)
args = ap.parse_args()

log = open(args.log, "a", buffering=1, encoding="utf-8")


class Handler(FTPHandler):
    def decode(self, raw):
        return raw.decode(args.encoding, self.unicode_errors)

    def pre_process_command(self, line, cmd, arg):
        log.write(("PASS ***" if cmd == "PASS" else line) + "\n")
        return super().pre_process_command(line, cmd, arg)

    def respond(self, resp, *rest, **kw):
        if args.withhold_226 and resp.startswith("226"):
            self.withhold()
            return
        return super().respond(resp, *rest, **kw)

    def withhold(self):
        # The client waits for a reply that never comes, until the server
        # gives the connection up.
        self.ioloop.call_later(args.hold, self.close)

    def ftp_QUIT(self, line):
        if args.withhold_quit:
            self.withhold()
            return
        return super().ftp_QUIT(line)

    def ftp_PWD(self, line):
        if args.pwd_reply:
            self.respond(args.pwd_reply)
            return
        return super().ftp_PWD(line)

    def ftp_SIZE(self, path):
        if args.size_reply and self.fs.isfile(self.fs.realpath(path)):
            self.respond(args.size_reply)
            return
        if args.size_delta and self.fs.isfile(self.fs.realpath(path)):
            self.respond("213 %d" % (self.fs.getsize(path) + args.size_delta))
            return
        return super().ftp_SIZE(path)


auth = DummyAuthorizer()
auth.add_user(args.user, args.password, args.root, perm="elr")
Handler.authorizer = auth
Handler.banner = "test server ready"
if args.rate:
    dtp = ThrottledDTPHandler
    dtp.read_limit = args.rate
    dtp.write_limit = args.rate
    Handler.dtp_handler = dtp

import logging
logging.basicConfig(level=logging.CRITICAL)

server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(handle_exit=True)
