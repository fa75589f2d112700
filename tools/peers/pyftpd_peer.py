#!/usr/bin/python3
"""An FTP server for the integration tests, built on pyftpdlib.

It listens on 127.0.0.1 only, logs one user in with a password (and, when
asked, anonymous users read-only) into a home folder, and writes the port it
bound to a file once it accepts connections. Every command it receives goes
to a command log, one line each (passwords hidden), so a test can check the
order of commands a client sent.

Options for the tests:
  --disable CMD,...   commands the server does not know (500) and leaves out
                      of FEAT, e.g. MLST,MLSD or REST or MFMT
  --stall-after N     a download stops sending after N bytes of its data and
                      keeps the connection open, so a test can kill the
                      server in the middle of a transfer at a known point;
                      the file named by --stall-file appears when it stops
"""

import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--home", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--anonymous", action="store_true")
    ap.add_argument("--disable", default="")
    ap.add_argument("--stall-after", type=int, default=0)
    ap.add_argument("--stall-file", default="")
    ap.add_argument("--commands-log", required=True)
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    if args.anonymous:
        authorizer.add_anonymous(args.home)

    commands = open(args.commands_log, "a", buffering=1, encoding="utf-8",
                    errors="backslashreplace")
    disabled = {c.strip().upper() for c in args.disable.split(",") if c.strip()}
    stall_after = args.stall_after

    class StallingDTPHandler(DTPHandler):
        """Sends at most stall_after bytes of a download, then goes quiet."""

        def use_sendfile(self):
            return False if stall_after else super().use_sendfile()

        def send(self, data):
            if not stall_after or self.receive:
                return super().send(data)
            left = stall_after - self.tot_bytes_sent
            if left <= 0:
                # Leave the socket open but stop writing to it for good.
                self.del_channel()
                if args.stall_file:
                    open(args.stall_file, "w").close()
                return 0
            return super().send(data[:left])

    class Handler(FTPHandler):
        proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items()
                      if k not in disabled}
        dtp_handler = StallingDTPHandler
        # Keep the tests' own time-outs in charge.
        timeout = 0
        banner = "pyftpdlib test server ready."
        auth_failed_timeout = 0
        # Names that are not UTF-8 go out and come back as their own bytes,
        # as on a real server's disk, instead of as U+FFFD.
        unicode_errors = "surrogateescape"

        def pre_process_command(self, line, cmd, arg):
            shown = line if cmd != "PASS" else "PASS ******"
            commands.write(shown + "\n")
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    # A restarted server asks for the port it had; when that is taken, any.
    try:
        server = FTPServer(("127.0.0.1", args.port), Handler)
    except OSError:
        server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 0
    port = server.address[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
