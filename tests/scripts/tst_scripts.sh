#!/usr/bin/env bash
# The shared script steps on a busy machine: a package lock held by another
# installation, and the private server's port taken between the free-port test
# and the server's start, and a port claimed by a stopped server, also by
# another user of the machine; an install of a server that did not finish, and
# the shared temporary folder; two starts of one server at the same time; a
# server that was killed while the program that started it runs on, pid files
# that name no server, and a server that does not answer yet; and the demo
# library that scripts/run sets up, whose server passes over a port that
# another server claims.
#   tst_scripts.sh BUILD_DIR    (the build folder that holds tools/vkdemo/vkdemo)
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib/common.sh"
build=${1:?usage: tst_scripts.sh BUILD_DIR}

tmp=$(mktemp -d)
listener=""
binder=""
others=()
cleanup() {
  local d
  for d in "$tmp/db" "$tmp/fresh" "$tmp"/twice-*/db "$tmp/demo"; do
    vk_db_stop "$d" || true
  done
  [ -z "$listener" ] || kill "$listener" 2>/dev/null || true
  [ -z "$binder" ] || kill "$binder" 2>/dev/null || true
  for d in "${others[@]}"; do kill "$d" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
# await WHAT COMMAND...: waits until COMMAND succeeds (60 s at most).
await() {
  local what=$1 i
  shift
  for i in $(seq 1 1200); do
    "$@" && return 0
    sleep 0.05
  done
  fail "$what did not happen within 60 s"
}
# answers PORT: the server on PORT lets vkadmin in.
answers() {
  mariadb --no-defaults -h 127.0.0.1 -P "$1" -u vkadmin -pscripts-pass -e "select 1" >/dev/null 2>&1
}
# servers_in DATADIR: how many server processes work in DATADIR/data.
servers_in() {
  local data pid n=0
  data=$(cd "$1/data" && pwd -P)
  for pid in $(pgrep -x mariadbd) $(pgrep -x mysqld); do
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$data" ] && vk_process_runs "$pid" && n=$((n + 1))
  done
  echo "$n"
}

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

# --- vk_alone: of two runs that start together, the one that waits for the
# other says so, and only it; each runs its command, one after the other,
# without the lock (what the command leaves running keeps nothing).
echo "case: two runs of one lock at the same time"
alone=$tmp/alone
mkdir -p "$alone"
# run_alone NAME: a run whose command marks that it runs and holds on until
# it is let go.
run_alone() {
  vk_alone "$alone/lock" "Another run is under way" \
    sh -c ': >"$1/$2-runs"; i=0; while [ ! -e "$1/go" ]; do i=$((i + 1)); [ $i -le 1200 ] || exit 9; sleep 0.05; done' \
    sh "$alone" "$1" >"$alone/$1.out" 2>&1
}
run_alone a &
run_a=$!
run_alone b &
run_b=$!
ran_one() { [ -e "$alone/a-runs" ] || [ -e "$alone/b-runs" ]; }
await "one run's command" ran_one
if [ -e "$alone/a-runs" ]; then first=a waiter=b; else first=b waiter=a; fi
await "the other run's waiting message" grep -q "waiting for it" "$alone/$waiter.out"
[ ! -e "$alone/$waiter-runs" ] || fail "both runs held the lock at once"
: >"$alone/go"
rc_a=0
wait "$run_a" || rc_a=$?
rc_b=0
wait "$run_b" || rc_b=$?
[ "$rc_a" = 0 ] && [ "$rc_b" = 0 ] || fail "a run failed: $rc_a $rc_b"
[ -e "$alone/$waiter-runs" ] || fail "the run that waited never ran its command"
! grep -q "waiting for it" "$alone/$first.out" || fail "the run that went first said it waits: $(cat "$alone/$first.out")"
rc=0
vk_alone "$alone/lock" "Another run is under way" sh -c 'exit 7' || rc=$?
[ "$rc" = 7 ] || fail "the command's status was not handed back: $rc"
vk_alone "$alone/lock" "Another run is under way" \
  sh -c 'sleep 60 </dev/null >/dev/null 2>&1 & echo $! >"$1"' sh "$alone/left"
others+=("$(cat "$alone/left")")
flock -n "$alone/lock" true || fail "what the command left running keeps the lock"

# --- vk_free_port: a port that is bound without listening (as the local end
# of an outgoing connection is) does not count as free.
echo "case: a bound port is not free"
# The port is claimed for the binder before it binds it, as a server's is, so
# that another test run on the machine, which passes over claimed ports, does
# not take it meanwhile (nor find it bound when it has just claimed it). A
# process that claims nothing may still bind it first: then the next free one
# is tried.
mkdir -p "$tmp/binder"
from=24000
for _ in $(seq 1 20); do
  first=$(vk_port_take "$from" "$tmp/binder") || fail "no port could be claimed for the binder"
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
# Asked for the binder's own server, so that only the binding, not the claim,
# keeps the port from being found free.
next=$(vk_free_port "$first" "$tmp/binder")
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
  [ "$how" = killed ] || [ ! -e "$tmp/fresh/data" ] || fail "the failed install left its half-made folder"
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

# --- vk_db_start: two starts of one server at the same time (two scripts/run
# at once, two tests' own servers). The first start's install is held until
# the second waits for it (or, should it not wait, has begun its own
# install); a second's install that began ends only after the first start.
# When the first install works, both starts get the one server; when it
# fails, its clean-up removes its own half-made folder only, and the second
# start installs and comes up. An install here copies the system tables that
# the last case's install made.
echo "case: two starts of one server at the same time"
vk_db_stop "$tmp/fresh"
mkdir -p "$tmp/held"
cat >"$tmp/held/mariadb-install-db" <<'SH'
#!/bin/sh
ctl=$VK_HELD_CTL
for a; do case $a in --datadir=*) data=${a#--datadir=} ;; esac; done
wait_for() {
  i=0
  while [ ! -e "$1" ]; do
    i=$((i + 1))
    [ "$i" -le 1200 ] || { echo "$1 never came"; exit 1; }
    sleep 0.05
  done
}
install() { mkdir -p "$data" && cp -a "$VK_INSTALLED/." "$data/"; }
if [ "$VK_HELD_ROLE" = first ]; then
  : >"$ctl/first-installing"
  wait_for "$ctl/go"
  if [ "$VK_HELD_INSTALL" = fails ]; then
    mkdir -p "$data/mysql" && echo half >"$data/mysql/half-made"
    echo "install broke off"
    exit 1
  fi
  install
  exit
fi
: >"$ctl/second-installing"
install || exit 1
wait_for "$ctl/first-done"
SH
chmod +x "$tmp/held/mariadb-install-db"
start_as() { # ROLE CASE
  PATH="$tmp/held:$PATH" VK_HELD_ROLE=$1 VK_HELD_INSTALL=$2 VK_HELD_CTL="$tmp/twice-$2/ctl" \
    VK_INSTALLED="$tmp/fresh/data" vk_db_start "$tmp/twice-$2/db" "scripts-pass" && echo "port=$VK_DB_PORT"
}
second_waits_or_installs() { # CASE
  grep -q "waiting for it" "$tmp/twice-$1/second.out" || [ -e "$tmp/twice-$1/ctl/second-installing" ]
}
for first in works fails; do
  d=$tmp/twice-$first
  mkdir -p "$d/ctl"
  start_as first "$first" >"$d/first.out" 2>&1 &
  first_start=$!
  await "the first start's install ($first)" test -e "$d/ctl/first-installing"
  start_as second "$first" >"$d/second.out" 2>&1 &
  second_start=$!
  await "the second start's wait ($first)" second_waits_or_installs "$first"
  : >"$d/ctl/go"
  rc1=0
  wait "$first_start" || rc1=$?
  : >"$d/ctl/first-done"
  rc2=0
  wait "$second_start" || rc2=$?
  port1=$(sed -n 's/^port=//p' "$d/first.out")
  port2=$(sed -n 's/^port=//p' "$d/second.out")
  [ "$rc2" = 0 ] && [ -n "$port2" ] || fail "first install $first: the second start failed: $(cat "$d/second.out")"
  answers "$port2" || fail "first install $first: no server answers on the second start's port $port2"
  [ "$(servers_in "$d/db")" = 1 ] || fail "first install $first: $(servers_in "$d/db") servers run on the folder"
  if [ "$first" = works ]; then
    [ "$rc1" = 0 ] || fail "the first start failed: $(cat "$d/first.out")"
    [ "$port1" = "$port2" ] || fail "the two starts got ports $port1 and $port2"
    [ ! -e "$d/ctl/second-installing" ] || fail "the second start installed over the first"
  else
    [ "$rc1" != 0 ] && grep -q "install broke off" "$d/first.out" || fail "the failing install: $(cat "$d/first.out")"
    [ ! -e "$d/db/data/mysql/half-made" ] || fail "the failed install's folder was kept"
  fi
  vk_db_stop "$d/db"
done

# --- vk_db_start: a server runs when it answers. scripts/run becomes the
# client once its server runs; a server killed while the client runs on must
# be started again, not taken for running, and a pid file that names no
# server (a zombie: a process that ended and that its parent has not
# collected; another process that has the number by now) is nobody's to stop
# and no reason to wait.
echo "case: a start after the server was killed while its starter runs on"
vk_db_stop "$tmp/db"
bash -c 'source "$1"; vk_db_start "$2" scripts-pass >/dev/null || exit 1; : >"$2/../starter-up"; exec sleep 600' \
  starter "$(dirname "$0")/../../scripts/lib/common.sh" "$tmp/db" &
starter=$!
others+=("$starter")
await "the starter's start" test -e "$tmp/starter-up"
killed=$(vk_db_pid "$tmp/db") || fail "no server runs after the starter's start"
[ "$(cut -d' ' -f4 "/proc/$killed/stat")" != "$starter" ] || fail "the server is a child of the program that started it"
kill -9 "$killed"
await "the killed server's end" eval '! vk_process_runs "$killed"'
out=$(vk_db_start "$tmp/db" "scripts-pass" && echo "port=$VK_DB_PORT") || fail "the start after the kill failed: $out"
port=$(echo "$out" | sed -n 's/^port=//p')
answers "$port" || fail "the start after the kill reported port $port, where nothing answers"
vk_process_runs "$starter" || fail "the starter ended"

echo "case: pid files that name no server"
# A zombie: a child that ended, whose parent (sleep) never collects it.
bash -c 'sleep 0 & echo $! >"$1"; exec sleep 600' zombie-maker "$tmp/zombie" &
others+=($!)
await "the zombie" test -s "$tmp/zombie"
zombie=$(cat "$tmp/zombie")
await "the zombie's end" eval '! vk_process_runs "$zombie"'
sleep 600 &
other=$!
others+=("$other")
for named in zombie other; do
  vk_db_stop "$tmp/db"
  echo "${!named}" >"$tmp/db/mysqld.pid"
  began=$SECONDS
  vk_db_stop "$tmp/db"
  [ $((SECONDS - began)) -lt 10 ] || fail "$named: the stop waited $((SECONDS - began)) s"
  vk_process_runs "$other" || fail "$named: the stop ended another process"
  echo "${!named}" >"$tmp/db/mysqld.pid"
  out=$(vk_db_start "$tmp/db" "scripts-pass" && echo "port=$VK_DB_PORT") || fail "$named: the start failed: $out"
  port=$(echo "$out" | sed -n 's/^port=//p')
  answers "$port" || fail "$named: the start reported port $port, where nothing answers"
  [ "$(vk_db_pid "$tmp/db")" != "${!named}" ] || fail "$named: taken for the server"
done

# A server of the folder that runs but does not answer yet (one whose start
# was broken off: it has written no pid file yet) is waited for, not started
# over; here a server held stopped (SIGSTOP) until the start waits for it.
echo "case: a start while the server does not answer yet"
still=$(vk_db_pid "$tmp/db") || fail "no server runs on the folder"
kill -STOP "$still"
rm "$tmp/db/mysqld.pid"
{ vk_db_start "$tmp/db" "scripts-pass" && echo "port=$VK_DB_PORT"; } >"$tmp/still.out" 2>&1 &
starting=$!
await "the start's wait for the server" grep -q "does not answer; waiting" "$tmp/still.out"
kill -CONT "$still"
wait "$starting" || fail "the start failed: $(cat "$tmp/still.out")"
answers "$(sed -n 's/^port=//p' "$tmp/still.out")" || fail "nothing answers on the port: $(cat "$tmp/still.out")"
[ "$(vk_db_pid "$tmp/db")" = "$still" ] || fail "the server was started over"

# --- vk_port_take: another user of the machine claims ports in the claims
# folder that one user made (as an earlier version of these scripts made it:
# the owner's umask), passing over a stale claim that he may not replace.
# as_nobody COMMAND...: runs COMMAND as the user nobody, with the system's PATH.
as_nobody() {
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env -i PATH=/usr/bin:/bin "$@"
}
chmod 711 "$tmp"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 \
  && as_nobody test -x "$tmp"; then
  echo "case: another user of the machine claims ports"
  # The steps as he would read them: the clone may be in a folder of root's own.
  cp "$(dirname "$0")/../../scripts/lib/common.sh" "$tmp/common.sh"
  chmod 644 "$tmp/common.sh"
  claims=$tmp/claims-users
  mkdir -m 755 "$claims"
  (umask 022 && : >"$claims/.lock")
  mkdir -p "$tmp/mine" "$tmp/gone" "$tmp/theirs"
  mine=$(VK_PORT_CLAIMS=$claims vk_port_take 24000 "$tmp/mine") || fail "root's port search failed"
  gone=$(VK_PORT_CLAIMS=$claims vk_port_take "$mine" "$tmp/gone") || fail "root's second port search failed"
  rm "$tmp/gone/port"
  chown nobody "$tmp/theirs"
  out=$(as_nobody VK_PORT_CLAIMS="$claims" bash -c 'source "$1"; vk_port_take "$2" "$3"' \
    other "$tmp/common.sh" "$mine" "$tmp/theirs" 2>&1) || fail "the other user's port search failed: $out"
  [ "$out" != "$mine" ] && [ "$out" != "$gone" ] || fail "the other user took port $out (root's: $mine, stale: $gone)"
  [ "$(cat "$tmp/theirs/port")" = "$out" ] && [ "$(cat "$claims/$out")" = "$tmp/theirs" ] \
    || fail "the other user's claim of port $out was not written"
  [ "$(cat "$claims/$mine")" = "$tmp/mine" ] || fail "root's claim was replaced"
else
  echo "case skipped: another user of the machine claims ports (needs root, setpriv and the user nobody)"
fi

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

# --- vk_demo_start_db: the demo server starts again on the port of earlier
# runs, but not on one that another server of ours claims meanwhile.
echo "case: the demo server passes over a port that another server claims"
demo_pass=$(cat "$tmp/demo/password")
for claimed in no yes; do
  before=$(cat "$tmp/demo/port")
  vk_db_stop "$tmp/demo"
  mkdir -p "$tmp/claimer"
  [ "$claimed" = no ] || vk_port_claim "$before" "$tmp/claimer"
  out=$(vk_demo_start_db "$tmp/demo" "$demo_pass" && echo "port=$VK_DB_PORT") || fail "the demo server's start failed: $out"
  port=$(echo "$out" | sed -n 's/^port=//p')
  if [ "$claimed" = no ]; then
    [ "$port" = "$before" ] || fail "the demo server left its free port $before for $port"
  else
    [ "$port" != "$before" ] || fail "the demo server took port $before, which another server claims"
    [ "$(cat "$tmp/claimer/port")" = "$before" ] || fail "the other server's claim was lost"
  fi
done
echo "PASS"
