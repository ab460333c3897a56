# Shared steps of the project's scripts: installing what is missing, building,
# and running a private MariaDB server (own data folder, socket and loopback
# port; never the system's service).

VK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

VK_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  mariadb-server mariadb-client libmariadb-dev
  freetds-dev libyaml-cpp-dev libicu-dev libsodium-dev
  python3
)

vk_install_packages() {
  local missing=() p
  for p in "${VK_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  # The system's own MariaDB service is never started: our scripts run private servers.
  DEBIAN_FRONTEND=noninteractive RUNLEVEL=1 $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

vk_build() { # build dir
  local build=$1
  local launcher=()
  # A compiler cache, where one is installed, makes rebuilds in several trees cheap.
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$VK_ROOT" -B "$build" -G Ninja "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"${VK_JOBS:-$(nproc)}"
}

vk_free_port() {
  local p
  for p in $(seq "${1:-33060}" 65000); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/"$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  return 1
}

vk_mariadbd() {
  local d
  for d in /usr/sbin/mariadbd /usr/sbin/mysqld /usr/libexec/mariadbd; do
    [ -x "$d" ] && { echo "$d"; return 0; }
  done
  command -v mariadbd || command -v mysqld
}

# vk_db_start DATADIR PASSWORD [PORT]: starts (or reuses) a private server whose
# files live in DATADIR; exports VK_DB_SOCKET and VK_DB_PORT. The account
# "vkadmin"@"127.0.0.1" with PASSWORD may create databases.
vk_db_start() {
  local dir=$1 pass=$2 port=${3:-}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  export VK_DB_SOCKET="$dir/mysqld.sock"
  if [ -f "$dir/mysqld.pid" ] && kill -0 "$(cat "$dir/mysqld.pid")" 2>/dev/null && [ -f "$dir/port" ]; then
    export VK_DB_PORT=$(cat "$dir/port")
    return 0
  fi
  local user_opt=()
  [ "$(id -u)" -eq 0 ] && user_opt=(--user=root)
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" "${user_opt[@]}" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 \
      || { cat "$dir/install.log"; return 1; }
  fi
  [ -n "$port" ] || port=$(vk_free_port 33060)
  echo "$port" >"$dir/port"
  export VK_DB_PORT=$port
  "$(vk_mariadbd)" --no-defaults --datadir="$dir/data" --socket="$VK_DB_SOCKET" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
    --log-error="$dir/error.log" "${user_opt[@]}" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --max-connections=500 --max-allowed-packet=64M >/dev/null 2>&1 &
  local i
  for i in $(seq 1 150); do
    mariadb --no-defaults -S "$VK_DB_SOCKET" -uroot -e "select 1" >/dev/null 2>&1 && break
    sleep 0.2
  done
  mariadb --no-defaults -S "$VK_DB_SOCKET" -uroot -e "select 1" >/dev/null 2>&1 \
    || { echo "private MariaDB server did not start:"; tail -20 "$dir/error.log"; return 1; }
  mariadb --no-defaults -S "$VK_DB_SOCKET" -uroot <<SQL
CREATE USER IF NOT EXISTS 'vkadmin'@'127.0.0.1' IDENTIFIED BY '${pass}';
ALTER USER 'vkadmin'@'127.0.0.1' IDENTIFIED BY '${pass}';
GRANT ALL PRIVILEGES ON *.* TO 'vkadmin'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
}

vk_db_stop() { # DATADIR
  local dir=$1
  [ -f "$dir/mysqld.pid" ] || return 0
  local pid
  pid=$(cat "$dir/mysqld.pid")
  kill "$pid" 2>/dev/null || true
  local i
  for i in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/mysqld.pid"
}
