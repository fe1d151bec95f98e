#!/bin/sh
# The demo's Python app: the interpreter in a terminal window of its own.
exec xterm -title Python -e python3 "$@"
