#!/usr/bin/env bash
# The shared script steps on a busy machine: a package lock held by another
# installation, and the private server's port taken between the free-port test
# and the server's start, and a port claimed by a stopped server; an install of
# a server that did not finish, and the shared temporary folder; and the demo
# library that scripts/run sets up.
#   tst_scripts.sh BUILD_DIR    (the build folder that holds tools/vkdemo/vkdemo)
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
build=${1:?usage: tst_scripts.sh BUILD_DIR}

tmp=$(mktemp -d)
listener=""
binder=""
cleanup() {
  vk_db_stop "$tmp/db" || true
  vk_db_stop "$tmp/fresh" || true
  vk_db_stop "$tmp/demo" || true
  [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
  [ -z "$binder" ] || kill "$binder" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# --- vk_apt: a fake apt-get that reports the lock held for its first calls.
mkdir "$tmp/bin"
cat >"$tmp/bin/apt-get" <<'SH'
#!/bin/sh
n=$(cat "$VK_FAKE_COUNTER" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" >"$VK_FAKE_COUNTER"
if [ "$n" -le "$VK_FAKE_LOCKED_CALLS" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
[ "$1" = "broken" ] && { echo "E: Unable to locate package broken" >&2; exit 100; }
echo "ran: $* frontend=$DEBIAN_FRONTEND"
SH
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/apt-get" "$tmp/bin/sudo"
export PATH="$tmp/bin:$PATH" VK_FAKE_COUNTER="$tmp/counter" VK_APT_LOCK_POLL=0.1

echo "case: the lock is freed while waiting"
rm -f "$tmp/counter"
out=$(VK_FAKE_LOCKED_CALLS=2 vk_apt install -y pkg) || fail "vk_apt failed after the lock was freed: $out"
[ "$(cat "$tmp/counter")" = 3 ] || fail "expected 3 calls, got $(cat "$tmp/counter")"
grep -q "waiting for it" <<<"$out" || fail "no waiting message: $out"
[ "$(grep -c "waiting for it" <<<"$out")" = 1 ] || fail "waiting message repeated: $out"
grep -q "ran: install -y pkg frontend=noninteractive" <<<"$out" || fail "apt-get output missing: $out"

echo "case: the lock stays held past the limit"
rm -f "$tmp/counter"
rc=0
out=$(VK_FAKE_LOCKED_CALLS=100000 VK_APT_LOCK_WAIT=1 vk_apt update 2>&1) || rc=$?
[ "$rc" = 100 ] || fail "expected apt-get's status 100, got $rc"
grep -q "still held after 1 s" <<<"$out" || fail "no give-up message: $out"

echo "case: another failure is not waited for"
rm -f "$tmp/counter"
rc=0
out=$(VK_FAKE_LOCKED_CALLS=0 vk_apt broken 2>&1) || rc=$?
[ "$rc" = 100 ] || fail "expected status 100, got $rc"
[ "$(cat "$tmp/counter")" = 1 ] || fail "a failure other than the lock was retried"
grep -q "Unable to locate package" <<<"$out" || fail "apt-get's message lost: $out"

# --- vk_free_port: a port that is bound without listening (as the local end
# of an outgoing connection is) does not count as free.
echo "case: a bound port is not free"
# Another process (another test run on the machine) may bind the free port
# found before the binder does: then the next free one is tried.
from=24000
for _ in $(seq 1 20); do
  first=$(vk_free_port "$from")
  : >"$tmp/bound"
  python3 -c '
import socket, sys, time
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    print("taken", flush=True)
    sys.exit(0)
print("bound", flush=True)
time.sleep(600)
' "$first" >"$tmp/bound" &
  binder=$!
  for _ in $(seq 1 1200); do [ -s "$tmp/bound" ] && break; sleep 0.05; done
  grep -qx taken "$tmp/bound" || break
  from=$((first + 1))
done
grep -qx bound "$tmp/bound" || fail "the port binder did not start"
next=$(vk_free_port "$first")
kill "$binder" 2>/dev/null || true
[ "$next" -gt "$first" ] || fail "bound port $first reported free"

# --- vk_free_port: a port that another private server claims is not free,
# also while that server is stopped; the claiming server itself may take it.
echo "case: a claimed port is not free"
claims=$tmp/claims
mkdir -p "$tmp/stopped" "$tmp/held"
# The port is held for the case by a claim of the machine's own claims
# folder, so that no other private server takes it meanwhile.
free=$(vk_port_take 24000 "$tmp/held")
echo "$free" >"$tmp/stopped/port"
VK_PORT_CLAIMS=$claims vk_port_claim "$free" "$tmp/stopped"
[ "$(VK_PORT_CLAIMS=$claims vk_free_port "$free")" -gt "$free" ] || fail "claimed port $free reported free"
[ "$(VK_PORT_CLAIMS=$claims vk_free_port "$free" "$tmp/stopped")" = "$free" ] || fail "its own claim kept a server from its port"
echo other >"$tmp/stopped/port"
[ "$(VK_PORT_CLAIMS=$claims vk_free_port "$free")" = "$free" ] || fail "a claim outlived the server's port file"

# --- vk_port_take: servers that look for a port at the same time each claim
# one of their own.
echo "case: servers looking for a port at the same time take different ones"
takers=()
for i in 1 2 3 4 5 6; do
  mkdir -p "$tmp/taker$i"
  VK_PORT_CLAIMS=$tmp/claims-taken vk_port_take 24000 "$tmp/taker$i" >"$tmp/taker$i/taken" &
  takers+=($!)
done
for t in "${takers[@]}"; do wait "$t" || fail "a port search failed"; done
for i in 1 2 3 4 5 6; do
  [ "$(cat "$tmp/taker$i/taken")" = "$(cat "$tmp/taker$i/port")" ] || fail "taker $i: its port file differs"
done
[ "$(cat "$tmp"/taker*/taken | sort -u | wc -l)" = 6 ] || fail "two servers took one port: $(cat "$tmp"/taker*/taken)"

# --- vk_db_start: the asked-for port is held by another process.
echo "case: the server's port is taken"
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
print(s.getsockname()[1], flush=True)
time.sleep(600)
' >"$tmp/taken" &
listener=$!
for _ in $(seq 1 1200); do [ -s "$tmp/taken" ] && break; sleep 0.05; done
taken=$(cat "$tmp/taken")
[ -n "$taken" ] || fail "the port holder did not start"
out=$(vk_db_start "$tmp/db" "scripts-pass" "$taken" && echo "port=$VK_DB_PORT") || fail "server did not start: $out"
grep -q "Port $taken was taken" <<<"$out" || fail "no message about the taken port: $out"
port=$(echo "$out" | sed -n 's/^port=//p')
[ -n "$port" ] && [ "$port" != "$taken" ] || fail "server reported port '$port' (taken: $taken)"
[ "$(cat "$tmp/db/port")" = "$port" ] || fail "port file holds $(cat "$tmp/db/port"), not $port"
mariadb --no-defaults -h 127.0.0.1 -P "$port" -u vkadmin -pscripts-pass -e "select 1" >/dev/null \
  || fail "server does not answer on port $port"

# --- vk_db_start: an install that failed, or whose start was killed during
# it, leaves nothing that the next start takes for a finished one; that start
# installs again. The install and the server keep their temporary files in
# the server's folder: in the machine's shared temporary folder, a server
# that starts meanwhile would remove them.
echo "case: an unfinished install is made again, with temporary files of its own"
mkdir -p "$tmp/fake"
cat >"$tmp/fake/mariadb-install-db" <<'SH'
#!/bin/sh
for a; do case $a in --datadir=*) data=${a#--datadir=} ;; esac; done
mkdir -p "$data/mysql" && echo half >"$data/mysql/half-made"
echo "install broke off"
[ "$VK_FAKE_INSTALL" = killed ] && kill -9 "$PPID"
exit 1
SH
chmod +x "$tmp/fake/mariadb-install-db"
for how in failed killed; do
  rc=0
  out=$(PATH="$tmp/fake:$PATH" VK_FAKE_INSTALL=$how vk_db_start "$tmp/fresh" "scripts-pass" 2>&1) || rc=$?
  [ "$rc" != 0 ] || fail "$how install: the start succeeded: $out"
  [ "$how" = killed ] || grep -q "install broke off" <<<"$out" || fail "$how install: its output not shown: $out"
done
[ -f "$tmp/fresh/data/mysql/half-made" ] || fail "the killed start left no half-made folder to test with"
: >"$tmp/not-a-folder"
out=$(TMPDIR="$tmp/not-a-folder" vk_db_start "$tmp/fresh" "scripts-pass" && echo "port=$VK_DB_PORT") \
  || fail "the start after the unfinished install failed: $out"
grep -q "not installed to the end" <<<"$out" || fail "no message about the unfinished install: $out"
[ ! -e "$tmp/fresh/data/mysql/half-made" ] || fail "the half-made folder was kept"
port=$(echo "$out" | sed -n 's/^port=//p')
mariadb --no-defaults -h 127.0.0.1 -P "$port" -u vkadmin -pscripts-pass -e "select 1" >/dev/null \
  || fail "server does not answer on port $port"

# --- vk_demo_setup: the demo library a newcomer finds, for a user of his own.
echo "case: the demo library after scripts/run's set-up"
count() {
  mariadb --no-defaults -S "$tmp/demo/mysqld.sock" -u"$VK_DB_SOCKET_USER" -N -B vkdemo_t -e "$1"
}
mkdir -p "$tmp/home"
out=$(HOME="$tmp/home" vk_demo_setup "$tmp/demo" "$build" vkdemo_t 2>&1) || fail "demo set-up failed: $out"
[ -s "$tmp/home/.config/VkBookMngSys/config.yaml" ] || fail "no settings file written: $out"
checks=(
  "reader role 普通读者:1:SELECT COUNT(*) FROM tb_ReaderRole WHERE rolename = '普通读者'"
  "its parameters as seeded:12:SELECT COUNT(*) FROM tb_ReaderRoleActionRight r JOIN tb_ActionReader a ON a.right_id = r.rightid JOIN tb_ReaderRole o ON o.roleid = r.roleid WHERE o.rolename = '普通读者' AND r.valueset = a.default_value"
  "default location allowed:1:SELECT COUNT(*) FROM tb_ReaderRoleAreaRight r JOIN tb_ReaderRole o ON o.roleid = r.roleid WHERE o.rolename = '普通读者' AND r.areaid = '00001' AND r.allow = 1"
  "readers of the role:12:SELECT COUNT(*) FROM tb_reader r JOIN tb_ReaderRole o ON o.roleid = r.rd_roleid WHERE o.rolename = '普通读者'"
  "records:8:SELECT COUNT(*) FROM tb_info"
  "copies at the default location:16:SELECT COUNT(*) FROM tb_bookstore WHERE store = '00001'"
  "copies with a call number:16:SELECT COUNT(*) FROM tb_bookstore WHERE place LIKE '%/%'"
  "current loans:4:SELECT COUNT(*) FROM tb_bookborrow"
  "copies marked lent:4:SELECT COUNT(*) FROM tb_bookstore WHERE status = 0"
  "circulation log rows:7:SELECT COUNT(*) FROM tb_borrowed"
)
for c in "${checks[@]}"; do
  what=${c%%:*}; rest=${c#*:}; want=${rest%%:*}; sql=${rest#*:}
  got=$(count "$sql") || fail "$what: query failed"
  [ "$got" = "$want" ] || fail "$what: $got, expected $want"
done
# A second set-up (a new settings file) keeps the library as it is.
rm "$tmp/home/.config/VkBookMngSys/config.yaml"
out=$(HOME="$tmp/home" vk_demo_setup "$tmp/demo" "$build" vkdemo_t 2>&1) || fail "second set-up failed: $out"
[ "$(count "SELECT COUNT(*) FROM tb_reader")" = 12 ] || fail "the second set-up changed the readers"
echo "PASS"
