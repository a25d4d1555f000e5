#!/usr/bin/env bash
# Setup mode against a real credential store: gnome-keyring's Secret Service
# on a private session bus. Stores the password, reads it back, and checks
# that it appears in no file and no output. Exit 77 = skipped.
set -euo pipefail
updater="$1"
if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  echo "dbus-run-session or gnome-keyring-daemon missing"
  # scripts/test sets OKV_TEST_REQUIRE_SERVICES: there a missing store fails the run.
  [ "${OKV_TEST_REQUIRE_SERVICES:-0}" != 0 ] && exit 1
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings file lives beside the executable: use a copy in our own folder.
cp "$updater" "$work/Updater"
mkdir -m 700 "$work/run"
export HOME="$work" XDG_DATA_HOME="$work/share" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen

# Without a session bus the password cannot be stored: set-up fails and writes nothing.
if printf "s3cret pw\n" | env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY "$work/Updater" --setup ftpUser=tester \
    --password-stdin > "$work/nobus.out" 2>&1; then
  echo "set-up without a session bus claimed success"; cat "$work/nobus.out"; exit 1
fi
if [ -e "$work/Updater.ini" ]; then
  echo "set-up without a session bus wrote Updater.ini"; cat "$work/nobus.out"; exit 1
fi

dbus-run-session -- bash -c '
  set -euo pipefail
  work=$1
  printf unlock | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  trap "kill $keyring 2>/dev/null || true; wait $keyring 2>/dev/null || true" EXIT
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  printf "s3cret pw\n" | "$work/Updater" --setup ftpServer=127.0.0.1:2121 ftpUser=tester \
    makerSite=https://maker.example familySite=https://family.example paymentPage=https://family.example/pay \
    makerPhone=555-0100 makerOldPhone=555-0199 publicKey=RWQg7PFbZgDf8mmTqHwDGZufNZiMTPCjvs1VeKWxJAhGuvGX7kHGT0GB \
    --password-stdin > "$work/setup.out" 2>&1
  "$work/Updater" --show-settings > "$work/show.out" 2>&1
' bash "$work" || { cat "$work"/*.out 2>/dev/null; exit 1; }

cat "$work/show.out"
grep -q "ftpPassword: stored" "$work/show.out"
if grep -q "problem:" "$work/show.out"; then exit 1; fi
if grep -rq "s3cret" "$work/Updater.ini" "$work/setup.out" "$work/show.out" "$work/nobus.out"; then
  echo "the password leaked into a file or the output"
  exit 1
fi
