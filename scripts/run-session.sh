# A run's own session, sourced by scripts/run, scripts/screenshot and scripts/gallery (not a
# command of its own): every process a run starts carries the run's mark in its environment and
# finds a session bus of the run's own, and none outlives the run.
#
#   session_begin WORK   marks every process started from here on (VT_RUN_SESSION=WORK, the
#                        run's own folder) and starts the run's session bus, its socket in WORK
#                        (DBUS_SESSION_BUS_ADDRESS). Without it a GLib program on a display
#                        starts a bus of its own (dbus-launch, dbus-daemon and often the
#                        accessibility bus), which leaves the run's process group and outlives
#                        it. The run's bus starts no services: nothing it starts can outlive the
#                        run or take over the display's accessibility bus (at-spi's launcher
#                        names its bus on the display's root window).
#   session_end WORK     ends every process of the run, in whatever group or session it went:
#                        those with the mark and the programs of WORK (one that cleared its
#                        environment), a bootkeeper that starts a desk again while they end
#                        included; each is asked to end (SIGTERM), killed after 3 seconds. It
#                        then names any process of the run that still runs (on the standard
#                        error) and fails.

session_begin() {
  local work=$1 fd address
  export VT_RUN_SESSION=$work
  cat >"$work/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$work/session-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  exec {fd}<> <(:)
  dbus-daemon --config-file="$work/session-bus.conf" --nofork --print-address="$fd" \
    </dev/null >/dev/null 2>"$work/session-bus.log" &
  if ! read -r -t 20 address <&"$fd"; then
    exec {fd}>&-
    echo "${0##*/}: the run's session bus did not start (dbus-daemon; scripts/install-deps installs it):" >&2
    cat "$work/session-bus.log" >&2
    return 1
  fi
  exec {fd}>&-
  export DBUS_SESSION_BUS_ADDRESS=$address
}

# The processes of the run (their ids), but for this shell and the commands that look.
session_processes() {
  local work=$1
  (
    unset VT_RUN_SESSION
    {
      grep -lzxF "VT_RUN_SESSION=$work" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3
      find /proc/[0-9]*/exe -maxdepth 0 -lname "$work/*" 2>/dev/null | cut -d/ -f3
    } | sort -un | grep -vx "$$" || true
  )
}

# Milliseconds since the epoch.
session_now() {
  local now=${EPOCHREALTIME/[.,]/}
  echo $((now / 1000))
}

session_end() {
  local work=$1 pids pid asked=" " start elapsed
  start=$(session_now)
  while pids=$(session_processes "$work"); [ -n "$pids" ]; do
    elapsed=$(($(session_now) - start))
    [ "$elapsed" -lt 5000 ] || break
    for pid in $pids; do
      if [ "$elapsed" -ge 3000 ]; then
        kill -KILL "$pid" 2>/dev/null || true
      elif [[ $asked != *" $pid "* ]]; then
        kill -TERM "$pid" 2>/dev/null || true
        asked+="$pid "
      fi
    done
    sleep 0.1
  done
  [ -n "$pids" ] || return 0
  echo "${0##*/}: processes of the run outlived it:" >&2
  ps -o pid=,args= -p "$(echo $pids | tr ' ' ,)" >&2 || true
  return 1
}
