#!/bin/sh
# The demo store's eyes app.
exec xeyes -title "眼睛" "$@"
