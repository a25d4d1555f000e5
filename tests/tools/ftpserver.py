#!/usr/bin/python3
"""Loopback FTP/FTPS server for the integration tests.

usage: ftpserver.py ROOT PORT USER PASSWORD [CERT_AND_KEY_PEM]
PORT 0 picks a free port; prints "ready <port>" once listening.
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.servers import FTPServer

root, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
cert = sys.argv[5] if len(sys.argv) > 5 else None

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")

if cert:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    class DataChannel(TLS_DTPHandler):
        # libcurl finishes the data-channel TLS handshake right after connecting,
        # before RETR; without this the server drops the channel.
        def readable(self):
            if self._ssl_accepting or (self._ssl_established and not self._initialized):
                return True
            return super().readable()

    class Handler(TLS_FTPHandler):
        dtp_handler = DataChannel

    Handler.certfile = cert
    Handler.tls_control_required = True
    Handler.tls_data_required = True
else:
    from pyftpdlib.handlers import FTPHandler as Handler

Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0  # answer a wrong password at once
logging.basicConfig(level=logging.DEBUG if os.environ.get("FTPDEBUG") else logging.WARNING)
server = FTPServer(("127.0.0.1", port), Handler)
print("ready", server.address[1], flush=True)
server.serve_forever()
