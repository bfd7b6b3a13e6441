#!/bin/sh
# Creates the Wine prefix that the Windows tests share, in $WINEPREFIX.
# wineboot returns while the first boot's server is still finishing the new
# prefix and shutting down, which takes seconds; a test that connects as that
# server exits dies with "wine client error:0: recvmsg: Connection reset by
# peer". Waiting for the server to be gone lets every test start a server of
# its own on a finished prefix.
set -e
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
"$(dirname "$0")/run-under-wine.sh" wineboot -i
wineserver -w
