# The demo installation, sourced by scripts/screenshot and scripts/run (not a command of its
# own). Each run works on a fresh copy in a folder of its own, so the stage stays as built:
#
#   demo_install STAGE WORK     copies the installation as staged (bin/, lib/) into WORK and lays
#                               the demo's files over it: the demo's own installation files
#                               (stage/demo/install over bin/: the recommended page's list and
#                               pictures, the store page, the app pages, the advertisement), the
#                               component manager's configuration (the demo pupil, logged in),
#                               the demo's application data with its app-use records written for
#                               the day it runs (demo_days), and the engine's service as its
#                               installer would define it
#   demo_appservice STAGE WORK  starts the demo's loopback app service for the lists, the store and
#                               feedback, and names it in WORK's update.ini and in the feedback
#                               page that pagehost shows (WORK's copy; the stage's names the
#                               maker's service)
#   demo_environment WORK       exports the settings that keep a program's files in WORK (the
#                               application data, the registry, the runtime folder) and give real
#                               windows on a display

demo_install() {
  local stage=$1 work=$2
  cp -a "$stage/bin" "$work/bin"
  cp -a "$stage/lib" "$work/lib"
  if [ -d "$stage/demo/install" ]; then
    cp -a "$stage/demo/install/." "$work/bin/"
  fi
  mkdir -p "$work/appdata" "$work/programdata" "$work/runtime" "$work/config" "$work/registry" \
    "$work/maps"
  chmod 700 "$work/runtime"
  if [ -d "$stage/demo/appdata" ]; then
    cp -a "$stage/demo/appdata/." "$work/appdata/"
    "$stage/demo/demo_days" "$work/appdata" || return 1
    mkdir -p "$work/appdata/vantor/appTrajectory/default"
  fi
  if [ -f "$stage/demo/config/vezuzozezuv.xml" ]; then
    cp "$stage/demo/config/vezuzozezuv.xml" "$work/bin/bookling/config/vezuzozezuv.xml"
  fi
  # The learning engine's service, as the engine's installer defines it.
  mkdir -p "$work/config/vantor/services"
  printf 'command="%s" --report\nreport_status=1\n' "$work/bin/engine/vantorHttpSvr" \
    >"$work/config/vantor/services/vantorHttpSvr.service"
}

demo_appservice() {
  local stage=$1 work=$2
  [ -x "$stage/demo/demo_appservice" ] || return 0
  # The pupil's own list gets what the catalogue holds, the school list the catalogue's apps
  # whose programs this machine has.
  "$stage/demo/demo_appservice" --catalogue="$work/appdata/vantor/app/applist.xml" \
    --user-apps=catalogue --school-apps=installed >"$work/appservice.url" 2>"$work/appservice.log" &
  for _ in $(seq 1 100); do
    [ -s "$work/appservice.url" ] && break
    sleep 0.1
  done
  if [ -s "$work/appservice.url" ]; then
    local service page="$work/bin/bookling/fankui/index.html"
    service=$(head -n 1 "$work/appservice.url")
    printf '[update]\r\nSynchroApp=%s\r\n' "$service" >"$work/bin/app/update.ini"
    # pagehost's feedback page sends to the maker's feedback service; the demo's copy sends to
    # the demo service, as the desk's own feedback page does.
    if [ -f "$page" ]; then
      sed -i "s|^\( *var serviceUrl = '\)[^']*';|\1${service}appsystem/client/feedback';|" "$page"
      grep -qF "'${service}appsystem/client/feedback'" "$page" ||
        echo "pagehost's feedback page ($page) names no service the demo can set; it sends to the maker's" >&2
    fi
  else
    echo "the demo app service did not start; the lists are not synced" >&2
  fi
}

demo_environment() {
  local work=$1
  export APPDATA="$work/appdata" ProgramData="$work/programdata"
  # Settings, the registry, the services and the session's autostart entry stay in the copy.
  export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" VT_REGISTRY_DIR="$work/registry"
  export VT_CONTROL_MAP="$work/maps" NO_AT_BRIDGE=1
  if [ -n "${DISPLAY:-}" ]; then
    export VT_REAL_WINDOWS=${VT_REAL_WINDOWS:-1}
  fi
}
