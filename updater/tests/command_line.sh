#!/usr/bin/env bash
# The built executable's command-line modes without a network: the headless
# commands' exit codes when the arguments or the set-up are wrong (nothing is
# fetched then), and the help page shipped beside the executable and installed
# into the product folder.
# usage: command_line.sh UPDATER BUILD_FOLDER
set -uo pipefail
updater="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

build="$2"
[ -s "$(dirname "$updater")/UpdaterHelp.html" ] || fail "UpdaterHelp.html is not beside the executable"

# The package carries the help page beside the executable in the product
# folder, with this platform's name of the executable in its commands.
cmake --install "$build" --component updater_help --prefix "$work/root" > /dev/null || fail "the help page does not install"
page="$work/root/opt/okv/UpdaterHelp.html"
[ -s "$page" ] || fail "the install puts no UpdaterHelp.html into opt/okv"
grep -qF "./$(basename "$updater") --setup" "$page" || fail "the help page does not name $(basename "$updater")"
! grep -q "@[A-Z_]*@" "$page" || fail "the help page holds an unfilled name"

# A copy in our own folder: the settings file lives beside the executable.
cp "$updater" "$work/Updater"
cd "$work"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY

expect() {  # expect CODE TEXT-ON-STDERR ARGS...
  local code=$1 text=$2; shift 2
  "$work/Updater" "$@" > out.txt 2> err.txt
  local got=$?
  [ "$got" -eq "$code" ] || { cat out.txt err.txt; fail "Updater $* exited $got, expected $code"; }
  grep -qF -- "$text" err.txt || { cat err.txt; fail "Updater $*: no \"$text\" on standard error"; }
}

expect 2 "usage: Updater --update" --update everything
expect 2 "usage: Updater --update" --update
expect 1 "is not set up for downloads" --update program
expect 1 "is not set up for downloads" --update program --allow-older
expect 2 "usage: Updater --update" --allow-older --update everything
expect 1 "The setting publicKey is missing." --check-version
[ ! -s out.txt ] || fail "a run that fetched nothing printed log lines"
[ ! -e Updater.ini ] || fail "a headless run wrote Updater.ini"
echo "ok"
