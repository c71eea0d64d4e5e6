#!/bin/sh
# Runs the key store tests against throw-away secret stores, each in a private D-Bus session
# with a temporary HOME: a gnome-keyring whose login collection is unlocked, a fresh one for
# the test that locks it, and a bus that has no secret service at all.
set -eu
program="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GLYPHTIDE_SAAS_API_KEY

# A session bus that activates nothing: no service folders.
cat > "$work/no-services.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# phase NAME FILTER [dbus-run-session options]: one fresh HOME and bus per phase.
phase() {
  name="$1"; filter="$2"; shift 2
  home="$work/$name"
  mkdir -p "$home/home" "$home/run"
  chmod 700 "$home/run"
  rc=0
  HOME="$home/home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/home/.local/share" \
  XDG_CONFIG_HOME="$home/home/.config" XDG_CACHE_HOME="$home/home/.cache" \
    dbus-run-session "$@" -- /bin/sh -c '
      if [ "$2" != none ]; then
        printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      fi
      exec "$0" --gtest_filter="$1"' "$program" "$filter" "$name" >"$home/log" 2>&1 || rc=$?
  # The bus complains when it may not raise its file limit; that is not the tests' concern.
  grep -v "Failed to set fd limit" "$home/log" || true
  return $rc
}

status=0
phase unlocked 'KeyStore.*' || status=1
phase locked 'KeyStoreLocked.*' || status=1
phase none 'KeyStoreNoProvider.*' --config-file="$work/no-services.conf" || status=1
exit $status
