#!/usr/bin/env bash
# Drives the `kopia` stand-in through the command lines the desktop program uses.
# usage: cli_test.sh /path/to/kopia CASE
set -u
KOPIA=$1
CASE=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
CFG="$WORK/configs/acct.config"
REPO="$WORK/repo dir/acct"
mkdir -p "$WORK/configs" "$WORK/repo dir"
export KOPIA_PASSWORD='pw with spaces & $ymbols'

fail() { echo "FAIL: $*" >&2; exit 1; }
k() { "$KOPIA" --config-file "$CFG" "$@"; }

make_source() {
  mkdir -p "$WORK/src/sub/deeper" "$WORK/src/empty-dir"
  printf 'hello\n' > "$WORK/src/a.txt"
  : > "$WORK/src/empty.txt"
  head -c 3000000 /dev/urandom > "$WORK/src/sub/big.bin"
  printf 'deep' > "$WORK/src/sub/deeper/d.txt"
}

create_repo() {
  k repository create filesystem "--path=$REPO" --no-persist-credentials > "$WORK/create.out" 2>&1 || { cat "$WORK/create.out"; fail "create"; }
}

case "$CASE" in
  roundtrip)
    create_repo
    [ -f "$CFG" ] || fail "no config file written"
    grep -q "$REPO" "$CFG" || fail "config does not name the repository"
    grep -qF "$KOPIA_PASSWORD" "$CFG" && fail "config holds the password"
    make_source
    id=$(k snapshot create "$WORK/src" 2> "$WORK/snap.err") || { cat "$WORK/snap.err"; fail "snapshot create"; }
    [[ "$id" =~ ^[0-9a-f]{32}$ ]] || fail "snapshot id '$id'"
    k snapshot list | grep -q "^$id " || fail "list does not show $id"
    k snapshot list --json | grep -q "\"id\": \"$id\"" || fail "json list does not show $id"
    k snapshot restore "$id" "$WORK/out" > "$WORK/restore.out" 2>&1 || { cat "$WORK/restore.out"; fail "restore"; }
    diff -r "$WORK/src" "$WORK/out" || fail "restored tree differs"
    [ -d "$WORK/out/empty-dir" ] || fail "empty folder missing"
    # The program's own restore line: no file already there is replaced.
    k snapshot restore --no-overwrite-files --no-overwrite-symlinks "$id" "$WORK/out" > "$WORK/o" 2> "$WORK/e" \
      && fail "restore over existing files succeeded"
    grep -q "^ERROR: unable to create \"$WORK/out/.*\", it already exists$" "$WORK/e" || fail "no reason given for the refused restore"
    k snapshot restore --no-overwrite-files --no-overwrite-symlinks "$id" "$WORK/out2" > "$WORK/o" 2>&1 \
      || { cat "$WORK/o"; fail "restore with the program's flags"; }
    diff -r "$WORK/src" "$WORK/out2" || fail "restored tree differs (flags)"
    # A fresh connection with the same password sees the same snapshot.
    k repository disconnect > /dev/null || fail "disconnect"
    k repository connect filesystem "--path=$REPO" --no-persist-credentials > /dev/null || fail "connect"
    k snapshot list | grep -q "^$id " || fail "list after reconnect"
    ;;
  wrong_password)
    create_repo
    make_source
    id=$(k snapshot create "$WORK/src" 2> /dev/null) || fail "snapshot create"
    for cmd in "snapshot list" "snapshot restore $id $WORK/out"; do
      KOPIA_PASSWORD=wrong k $cmd > "$WORK/o" 2> "$WORK/e" && fail "$cmd succeeded with a wrong password"
      grep -qi "invalid repository password" "$WORK/e" || fail "$cmd: no message on stderr"
    done
    [ -e "$WORK/out/a.txt" ] && fail "files restored with a wrong password"
    KOPIA_PASSWORD= k snapshot list > /dev/null 2> "$WORK/e" && fail "empty password accepted"
    grep -q "KOPIA_PASSWORD" "$WORK/e" || fail "no hint about the missing password"
    KOPIA_PASSWORD=wrong k repository connect filesystem "--path=$REPO" 2> "$WORK/e" && fail "connect with a wrong password"
    grep -qi "invalid repository password" "$WORK/e" || fail "connect: no message"
    k repository create filesystem "--path=$REPO" 2> "$WORK/e" && fail "second create succeeded"
    grep -qi "existing repository" "$WORK/e" || fail "second create: no message"
    ;;
  unknown_snapshot)
    create_repo
    k snapshot restore 0123456789abcdef0123456789abcdef "$WORK/out" > "$WORK/o" 2> "$WORK/e" && fail "unknown id succeeded"
    grep -q "snapshot 0123456789abcdef0123456789abcdef not found" "$WORK/e" || fail "no message for unknown id"
    k snapshot restore ../../etc "$WORK/out" 2> "$WORK/e" && fail "path-like id succeeded"
    grep -qF 'ERROR: snapshot "../../etc" not found' "$WORK/e" || fail "no message for path-like id"
    ;;
  progress_lines)
    create_repo
    make_source
    id=$(k snapshot create "$WORK/src" 2> /dev/null) || fail "snapshot create"
    k snapshot restore "$id" "$WORK/out" > "$WORK/o" 2>&1 || fail "restore"
    grep -Eq '^Restored [0-9]+ files \([0-9]+(\.[0-9])?%\)$' "$WORK/o" || { cat "$WORK/o"; fail "no progress line"; }
    tail -n 1 "$WORK/o" | grep -q '(100.0%)$' || fail "last line is not 100%"
    # Percentages never go backwards.
    grep -Eo '\([0-9.]+%\)' "$WORK/o" | tr -d '()%' | sort -n -c || fail "percentages not increasing"
    ;;
  status_and_disconnect)
    k repository status > /dev/null 2> "$WORK/e" && fail "status without a repository"
    grep -qi "not connected" "$WORK/e" || fail "status: no message"
    create_repo
    # Status needs no password.
    env -u KOPIA_PASSWORD "$KOPIA" --config-file "$CFG" repository status --json > "$WORK/s" || fail "status --json"
    grep -q "\"configFile\": \"$CFG\"" "$WORK/s" || { cat "$WORK/s"; fail "status lacks configFile"; }
    grep -q "\"path\": \"$REPO\"" "$WORK/s" || fail "status lacks the path"
    k repository status | grep -q "Storage type: *filesystem" || fail "text status"
    k repository disconnect > /dev/null || fail "disconnect"
    [ -e "$CFG" ] && fail "config file kept after disconnect"
    k repository status 2> /dev/null && fail "status after disconnect"
    ;;
  usage_errors)
    "$KOPIA" repository status 2> "$WORK/e" && fail "ran without --config-file"
    grep -q -- "--config-file" "$WORK/e" || fail "no usage text"
    k frobnicate 2> /dev/null; [ $? -eq 2 ] || fail "unknown command exit code"
    k repository create s3 --path=x 2> /dev/null && fail "s3 accepted"
    k repository create filesystem "--path=$WORK/no/such/parent/repo" 2> "$WORK/e" && fail "created below a missing parent"
    grep -q "cannot create repository folder" "$WORK/e" || fail "missing parent: no message"
    ;;
  *)
    fail "unknown case $CASE"
    ;;
esac
echo "ok $CASE"
