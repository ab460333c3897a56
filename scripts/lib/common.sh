# Shared steps of the project's scripts: installing what is missing, building,
# and running a private MariaDB server (own data folder, socket and loopback
# port; never the system's service).

VK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

VK_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libgl-dev
  mariadb-server mariadb-client libmariadb-dev
  freetds-dev libyaml-cpp-dev libicu-dev libsodium-dev
  python3 python3-icu
  qt6-translations-l10n
)

vk_install_packages() {
  local missing=() p
  for p in "${VK_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  vk_apt update -qq
  # The system's own MariaDB service is never started: our scripts run private servers.
  vk_apt install -y -qq --no-install-recommends "${missing[@]}"
}

# vk_apt ARGS...: apt-get ARGS (through sudo when not root). While another
# package installation holds the package lock it waits, up to VK_APT_LOCK_WAIT
# seconds (default 600), checking every VK_APT_LOCK_POLL seconds (default 5).
vk_apt() {
  local limit=${VK_APT_LOCK_WAIT:-600} poll=${VK_APT_LOCK_POLL:-5}
  local sudo=() log rc start=$SECONDS told=""
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  log=$(mktemp)
  while :; do
    rc=0
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 apt-get "$@" >"$log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ] && grep -qiE 'could not (get|open) lock|unable to (acquire|lock)|is held by process' "$log"; then
      if [ $((SECONDS - start)) -lt "$limit" ]; then
        [ -n "$told" ] || echo "Another package installation holds the package lock; waiting for it (at most ${limit} s)..."
        told=1
        sleep "$poll"
        continue
      fi
      echo "The package lock was still held after ${limit} s; giving up." >&2
    fi
    cat "$log"
    rm -f "$log"
    return "$rc"
  done
}

# vk_build BUILD [TARGET...]: configures BUILD and builds the targets named,
# or everything (the tests and benchmarks too) when none is named.
vk_build() {
  local build=$1
  shift
  local launcher=() targets=()
  # A compiler cache, where one is installed, makes rebuilds in several trees cheap.
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  [ $# -eq 0 ] || targets=(--target "$@")
  # One build at a time in a folder (two scripts/run at once, or scripts/run
  # beside scripts/test): two would write the same files.
  mkdir -p "$build"
  local lock=$build/.vk-build.lock
  vk_alone "$lock" "Another build in $build is under way" cmake -S "$VK_ROOT" -B "$build" -G Ninja "${launcher[@]}" >/dev/null
  vk_alone "$lock" "Another build in $build is under way" cmake --build "$build" -j"${VK_JOBS:-$(nproc)}" "${targets[@]}"
}

# vk_alone LOCKFILE WHAT COMMAND ARGS...: runs COMMAND (a program) while
# holding LOCKFILE's lock, after saying "WHAT; waiting for it..." when another
# holds it. The lock is tried and taken in one step, so that of two runs that
# start together the one that waits is the one that says so. The lock is not
# handed on to COMMAND, so that nothing that it leaves running keeps it.
vk_alone() {
  local lock=$1 what=$2 fd rc=0
  shift 2
  exec {fd}>>"$lock" || return 1
  if ! flock -n "$fd"; then
    echo "$what; waiting for it..."
    flock "$fd" || { exec {fd}>&-; return 1; }
  fi
  "$@" {fd}>&- || rc=$?
  exec {fd}>&-
  return "$rc"
}

# Every private server's port is claimed in a file named after it in
# VK_PORT_CLAIMS, which holds the server's folder. The claim stands while that
# folder's port file names the port, also while the server is stopped to be
# started again on it, so that no other server of ours takes the port meanwhile.
VK_PORT_CLAIMS=${VK_PORT_CLAIMS:-${TMPDIR:-/tmp}/vk-db-ports}

# vk_port_claimed PORT [DIR]: whether a private server other than DIR's holds
# a claim on PORT.
vk_port_claimed() {
  local claim=$VK_PORT_CLAIMS/$1 owner
  [ -f "$claim" ] || return 1
  owner=$(cat "$claim" 2>/dev/null) || return 1
  [ "$owner" != "${2:-}" ] && [ "$(cat "$owner/port" 2>/dev/null)" = "$1" ]
}

# vk_port_claim PORT DIR: DIR's server claims PORT (DIR/port names it).
vk_port_claim() {
  vk_port_claims_locked _vk_port_claim_unlocked "$@"
}

# The claim is written first: a stale claim of another user of the machine,
# which only he may replace, leaves DIR's port file as it was.
_vk_port_claim_unlocked() { # PORT DIR
  { echo "$2" >"$VK_PORT_CLAIMS/$1"; } 2>/dev/null && echo "$1" >"$2/port"
}

# vk_port_take FROM DIR: the first free port from FROM on (vk_free_port),
# claimed for DIR's server; prints it. No other server of ours that looks for
# a port or claims one meanwhile can pick the same.
vk_port_take() {
  vk_port_claims_locked _vk_port_take_unlocked "$@"
}

_vk_port_take_unlocked() { # FROM DIR
  local from=$1 port
  while port=$(vk_free_port "$from" "$2"); do
    _vk_port_claim_unlocked "$port" "$2" && { echo "$port"; return 0; }
    # A stale claim that another user's server left, which only he may
    # replace: the search goes on. Any other failure ends it.
    [ -e "$VK_PORT_CLAIMS/$port" ] && [ ! -O "$VK_PORT_CLAIMS/$port" ] || return 1
    from=$((port + 1))
  done
  return 1
}

# vk_port_reclaim PORT DIR: claims PORT for DIR's server again when nothing
# holds it and no other server of ours claims it (tested and claimed in one
# step); prints it.
vk_port_reclaim() {
  vk_port_claims_locked _vk_port_reclaim_unlocked "$@"
}

_vk_port_reclaim_unlocked() { # PORT DIR
  vk_port_free "$1" && ! vk_port_claimed "$1" "$2" && _vk_port_claim_unlocked "$1" "$2" && echo "$1"
}

# vk_port_claims_locked COMMAND ARGS...: runs COMMAND while holding the lock
# of the claims folder, which every search, claim and reading of a claim
# takes. The folder serves every user of the machine: it is writable by all
# with the sticky bit (as /tmp is: each replaces only his own claims), and its
# lock file, made writable by all, is opened for reading, which is all that a
# lock needs.
vk_port_claims_locked() {
  local lock=$VK_PORT_CLAIMS/.lock
  if [ ! -d "$VK_PORT_CLAIMS" ]; then
    # Another may make it meanwhile.
    { mkdir -p "$(dirname "$VK_PORT_CLAIMS")" && mkdir -m 1777 "$VK_PORT_CLAIMS"; } 2>/dev/null || true
    [ -d "$VK_PORT_CLAIMS" ] || { echo "cannot make the port claims folder $VK_PORT_CLAIMS" >&2; return 1; }
  fi
  [ -e "$lock" ] || (umask 0 && : >>"$lock") 2>/dev/null
  # A folder or lock file made by an earlier version of these scripts, with
  # the owner's umask: opened up by its owner.
  if [ -O "$VK_PORT_CLAIMS" ]; then chmod 1777 "$VK_PORT_CLAIMS" 2>/dev/null || true; fi
  if [ -O "$lock" ]; then chmod 0666 "$lock" 2>/dev/null || true; fi
  (
    flock 9 || exit 1
    "$@"
  ) 9<"$lock"
}

# vk_free_port [FROM] [DIR]: the first port from FROM on that nothing holds
# and no other private server (than DIR's) claims. Ports are taken below the
# kernel's range of outgoing (ephemeral) ports, where the many client
# connections of a test run would otherwise take them; a port counts as free
# when it can be bound, not only when nothing answers on it.
vk_free_port() {
  local p
  for p in $(seq "${1:-23306}" 32000); do
    vk_port_claimed "$p" "${2:-}" && continue
    if python3 -c 'import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))' "$p" 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# The account through which these scripts reach a private server: over its
# socket, as the system user who runs them (mariadb-install-db makes that
# account for him, known by the socket, without a password; for root it is
# the server's own root).
VK_DB_SOCKET_USER=$(id -un)

vk_mariadbd() {
  local d
  for d in /usr/sbin/mariadbd /usr/sbin/mysqld /usr/libexec/mariadbd; do
    [ -x "$d" ] && { echo "$d"; return 0; }
  done
  command -v mariadbd || command -v mysqld
}

# vk_db_start DATADIR PASSWORD [PORT]: starts (or reuses) a private server whose
# files live in DATADIR; exports VK_DB_SOCKET and VK_DB_PORT. The account
# "vkadmin"@"127.0.0.1" with PASSWORD may create databases. Without PORT, the
# server takes the first free port from VK_DB_PORT_FROM (default 23306) on.
# One start or stop of a folder's server runs at a time (vk_db_locked): a
# second start waits for the first and then finds its server.
vk_db_start() {
  local dir=$1
  shift
  mkdir -p "$dir" || return 1
  dir=$(cd "$dir" && pwd) || return 1
  vk_db_locked "$dir" _vk_db_start_unlocked "$dir" "$@"
}

_vk_db_start_unlocked() { # DATADIR PASSWORD [PORT]
  local dir=$1 pass=$2 port=${3:-}
  export VK_DB_SOCKET="$dir/mysqld.sock"
  # A server runs when it answers: the process that a pid file names may have
  # ended (another process may have its number by now), or be a zombie whose
  # parent has not collected it.
  if [ -s "$dir/port" ] && vk_db_answers "$dir"; then
    export VK_DB_PORT=$(cat "$dir/port")
    return 0
  fi
  # A server process of the folder that runs without answering: one that is
  # still starting (its start was broken off) is waited for as a start waits
  # for its server (30 s); one that hangs holds the data files that another
  # would start on, and is stopped.
  local pid deadline
  if pid=$(vk_db_pid "$dir"); then
    echo "The private MariaDB server in $dir runs but does not answer; waiting for it (at most 30 s)..."
    deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ] && vk_process_runs "$pid"; do
      if [ -s "$dir/port" ] && vk_db_answers "$dir"; then
        export VK_DB_PORT=$(cat "$dir/port")
        return 0
      fi
      sleep 0.2
    done
    _vk_db_stop_unlocked "$dir"
  fi
  rm -f "$dir/mysqld.pid"
  vk_db_install "$dir" || return 1
  # Another process may take the port between the test for a free port and
  # the server's start: then the server is started again on another port.
  local attempt rc started="" from=${VK_DB_PORT_FROM:-23306}
  for attempt in 1 2 3 4 5; do
    if [ -n "$port" ]; then
      vk_port_claim "$port" "$dir" || { echo "port $port cannot be claimed for the private MariaDB server"; return 1; }
    else
      port=$(vk_port_take "$from" "$dir") || { echo "no free port from $from on for the private MariaDB server"; return 1; }
    fi
    export VK_DB_PORT=$port
    rc=0
    vk_db_launch "$dir" "$port" || rc=$?
    if [ "$rc" -eq 0 ]; then
      started=1
      break
    fi
    [ "$rc" -eq 2 ] || break
    echo "Port $port was taken before the private MariaDB server could bind it; trying another port."
    # Search on after a port of our range that the probe took for free.
    if [ "$port" -ge "$from" ] && [ "$port" -lt 32000 ]; then from=$((port + 1)); fi
    port=""
  done
  [ -n "$started" ] || { echo "private MariaDB server did not start:"; tail -20 "$dir/error.log"; return 1; }
  mariadb --no-defaults -S "$VK_DB_SOCKET" -u"$VK_DB_SOCKET_USER" <<SQL
CREATE USER IF NOT EXISTS 'vkadmin'@'127.0.0.1' IDENTIFIED BY '${pass}';
ALTER USER 'vkadmin'@'127.0.0.1' IDENTIFIED BY '${pass}';
GRANT ALL PRIVILEGES ON *.* TO 'vkadmin'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
}

# vk_db_locked DATADIR COMMAND ARGS...: runs COMMAND (in this shell: what it
# exports stays) while holding the lock of DATADIR's server (a flock on
# DATADIR/server.lock), which every start and stop of that server takes; says
# so when it waits for another. DATADIR is a full path. While this shell holds
# the lock (COMMAND, or a trap that runs meanwhile, goes through here again),
# COMMAND runs at once. The server itself never holds the lock
# (vk_db_launch).
_VK_DB_LOCKED=""
vk_db_locked() {
  local dir=$1 fd rc=0
  shift
  if [ "$_VK_DB_LOCKED" = "$dir" ]; then
    "$@"
    return
  fi
  exec {fd}>>"$dir/server.lock" || return 1
  if ! flock -n "$fd"; then
    echo "Another start or stop of the private MariaDB server in $dir is under way; waiting for it..."
    flock "$fd" || { exec {fd}>&-; return 1; }
  fi
  local outer=$_VK_DB_LOCKED
  _VK_DB_LOCKED=$dir
  "$@" || rc=$?
  _VK_DB_LOCKED=$outer
  exec {fd}>&-
  return "$rc"
}

# vk_db_answers DATADIR: DATADIR's server answers on its socket.
vk_db_answers() {
  [ -S "$1/mysqld.sock" ] || return 1
  timeout 20 mariadb --no-defaults --connect-timeout=10 -S "$1/mysqld.sock" -u"$VK_DB_SOCKET_USER" \
    -e "select 1" >/dev/null 2>&1
}

# vk_db_pid DATADIR: prints the process id of DATADIR's server while its
# process runs: a server program working in DATADIR/data (which it makes its
# working folder), alive (a zombie is not). The process that DATADIR/mysqld.pid
# names is only a candidate: the number of a server that ended may be another
# process's by now, and a server that is still starting has written no pid
# file yet.
vk_db_pid() {
  local pid data
  data=$(cd "$1/data" 2>/dev/null && pwd -P) || return 1
  for pid in $(cat "$1/mysqld.pid" 2>/dev/null) $(pgrep -x mariadbd 2>/dev/null) $(pgrep -x mysqld 2>/dev/null); do
    if [[ "$pid" =~ ^[0-9]+$ ]] && vk_process_runs "$pid" \
      && [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$data" ]; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# vk_process_runs PID: the process runs; a zombie (ended, not yet collected
# by its parent) does not.
vk_process_runs() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # "pid (name) state ...": the state follows the name's closing bracket.
  stat=${stat##*) }
  case ${stat%% *} in Z | X | x) return 1 ;; esac
  return 0
}

# vk_process_end PID: ends the process (TERM, and KILL after 20 s) and waits
# until it has gone.
vk_process_end() {
  local pid=$1 i
  kill "$pid" 2>/dev/null || return 0
  # A process that was stopped (SIGSTOP) takes the TERM once it goes on.
  kill -CONT "$pid" 2>/dev/null || true
  for i in $(seq 1 100); do
    vk_process_runs "$pid" || return 0
    sleep 0.2
  done
  kill -9 "$pid" 2>/dev/null || true
  for i in $(seq 1 50); do
    vk_process_runs "$pid" || return 0
    sleep 0.1
  done
}

# vk_db_install DATADIR: makes the server's system tables in DATADIR/data,
# unless a finished install is there. DATADIR/installed is written last: a
# folder without it (an install that failed or was killed half-way) is
# removed and made again; this runs under the folder's lock (vk_db_start), so
# such a folder is never one that another start is making. The install keeps
# its temporary tables in DATADIR/tmp: a server that starts removes the
# temporary tables it finds in its temporary folder, so the machine's shared
# one would lose them to any server started meanwhile.
vk_db_install() {
  local dir=$1
  [ -f "$dir/installed" ] && [ -d "$dir/data/mysql" ] && return 0
  # A folder installed before the mark was written: mariadb-install-db
  # writes its version file once every table is made.
  if [ -d "$dir/data/mysql" ] && { [ -f "$dir/data/mysql_upgrade_info" ] || [ -f "$dir/data/mariadb_upgrade_info" ]; }; then
    : >"$dir/installed"
    return 0
  fi
  rm -f "$dir/installed"
  if [ -e "$dir/data" ]; then
    echo "The private MariaDB server in $dir was not installed to the end; installing it again."
    rm -rf "$dir/data"
  fi
  rm -rf "$dir/tmp"
  mkdir -p "$dir/tmp"
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  # Through TMPDIR, which the server reads when no --tmpdir is given:
  # mariadb-install-db hands its options on to the server split at spaces.
  if ! TMPDIR="$dir/tmp" mariadb-install-db --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$VK_DB_SOCKET_USER" \
    --skip-test-db >"$dir/install.log" 2>&1; then
    cat "$dir/install.log"
    rm -rf "$dir/data"
    return 1
  fi
  : >"$dir/installed"
}

# vk_db_launch DATADIR PORT: starts mariadbd and waits until it answers on its
# socket. Returns 0 when it runs, 2 when it ended because the port was taken,
# 1 on any other failure. VK_DB_MAX_PACKET sets the server's max_allowed_packet
# (default 64M; a test of the older servers' 4M sets it lower).
# The server is nobody's child: started from a shell that goes at once, in a
# session of its own, it outlives its caller (scripts/run becomes the
# client) without becoming a zombie of it when it ends, and no signal of the
# caller's terminal reaches it. It holds none of the caller's descriptors: no
# pipe that a caller reads to its end, and no lock (vk_db_locked).
vk_db_launch() {
  local dir=$1 port=$2
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  local logged=0
  [ -f "$dir/error.log" ] && logged=$(wc -c <"$dir/error.log")
  # Temporary tables in the server's own folder: a shared /tmp may be cleaned under it.
  mkdir -p "$dir/tmp"
  local server pid i
  server=$(vk_mariadbd) || return 1
  pid=$(
    vk_close_descriptors
    setsid "$server" --no-defaults --datadir="$dir/data" --socket="$VK_DB_SOCKET" \
      --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" --tmpdir="$dir/tmp" \
      --log-error="$dir/error.log" "${user_opt[@]}" \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
      --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
      --max-connections=500 --max-allowed-packet="${VK_DB_MAX_PACKET:-64M}" </dev/null >/dev/null 2>&1 &
    echo $!
  )
  for i in $(seq 1 150); do
    vk_db_answers "$dir" && return 0
    vk_process_runs "$pid" || break
    sleep 0.2
  done
  vk_db_answers "$dir" && return 0
  # Still starting after 30 s, or ended: make sure it is gone before a retry.
  vk_process_end "$pid"
  rm -f "$dir/mysqld.pid"
  # grep reads it all (no -q): a reader that stops at the first match would
  # cut tail off, which pipefail counts as a failure.
  if tail -c +"$((logged + 1))" "$dir/error.log" 2>/dev/null | grep -iE 'Address already in use|Bind on TCP/IP port' >/dev/null; then
    return 2
  fi
  return 1
}

# vk_close_descriptors: closes every descriptor of this (sub)shell above 2.
vk_close_descriptors() {
  local fd
  for fd in /proc/"$BASHPID"/fd/*; do
    fd=${fd##*/}
    if [[ "$fd" =~ ^[0-9]+$ ]] && [ "$fd" -gt 2 ]; then
      { eval "exec $fd>&-"; } 2>/dev/null || true
    fi
  done
  return 0
}

# vk_db_stop DATADIR: stops DATADIR's server, when its process runs, and waits
# until it has gone; a pid file of a server that ended (or of a zombie) is
# only removed. Waits for a start of that server that is under way.
vk_db_stop() {
  local dir=$1
  [ -d "$dir" ] || return 0
  dir=$(cd "$dir" && pwd) || return 0
  vk_db_locked "$dir" _vk_db_stop_unlocked "$dir"
}

_vk_db_stop_unlocked() { # DATADIR
  local pid
  if pid=$(vk_db_pid "$1"); then
    vk_process_end "$pid"
  fi
  rm -f "$1/mysqld.pid"
}

# vk_demo_setup DEMO_DIR BUILD DATABASE: the demo's server and database, as
# scripts/run prepares them. Starts (or reuses) the private server whose files
# live in DEMO_DIR (its password made once and kept there, mode 0600; the port
# of earlier runs kept while it is free). On the first run, a new port, or for
# a user without a settings file, BUILD/tools/vkdemo/vkdemo creates DATABASE
# (kept when it exists), points the user's settings file at it and fills an
# untouched library with the demonstration library (or completes a fill that
# stopped half-way: a failed or interrupted run leaves the demo unmarked, so
# the next run fills up again). Exports VK_DB_PORT and VK_DB_SOCKET. Runs
# under the lock of the demo server's folder: a second scripts/run at the same
# time waits, then finds the server and the library made.
vk_demo_setup() {
  local dir=$1
  shift
  mkdir -p "$dir" || return 1
  chmod 700 "$dir" || return 1
  dir=$(cd "$dir" && pwd) || return 1
  vk_db_locked "$dir" _vk_demo_setup_unlocked "$dir" "$@"
}

_vk_demo_setup_unlocked() { # DEMO_DIR BUILD DATABASE
  local dir=$1 build=$2 db=$3 pass
  if [ ! -s "$dir/password" ]; then
    (umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' >"$dir/password") || return 1
  fi
  pass=$(cat "$dir/password") || return 1
  vk_demo_start_db "$dir" "$pass" || { rm -f "$dir/port"; vk_demo_start_db "$dir" "$pass"; } || return 1
  local config_file="$HOME/.config/VkBookMngSys/config.yaml"
  if [ "$(cat "$dir/demo-ready" 2>/dev/null)" != "$VK_DB_PORT" ] || [ ! -f "$config_file" ]; then
    VKDEMO_DB_PASSWORD=$pass "$build/tools/vkdemo/vkdemo" \
      --host 127.0.0.1 --port "$VK_DB_PORT" --user vkadmin --database "$db" || return 1
    echo "$VK_DB_PORT" >"$dir/demo-ready"
  fi
}

# vk_demo_start_db DIR PASSWORD: starts the demo server, on the port of
# earlier runs while that is free and no other server of ours claims it. DIR
# is a full path.
vk_demo_start_db() {
  local dir=$1 pass=$2 port=""
  if [ -s "$dir/port" ] && ! vk_db_answers "$dir"; then
    port=$(vk_port_reclaim "$(cat "$dir/port")" "$dir") || port=""
  fi
  vk_db_start "$dir" "$pass" "$port"
}

# vk_port_free PORT: nothing answers on the loopback PORT.
vk_port_free() { ! (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; }
