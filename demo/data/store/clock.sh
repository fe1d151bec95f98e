#!/bin/sh
# The demo store's clock app.
exec xclock -title "时钟" "$@"
