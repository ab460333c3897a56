#!/usr/bin/env python3
"""A soak at a real desk: the lending desk in the program's main window under
Xvfb with a window manager, on a loaded machine, scanned through the window
system (xdotool) while another desk holds the reader's row.

Each pair: the reader's row is held 1.5 s by another session; a scan lends
copy A (it waits for the row), the next scan (copy B) comes 0.35-0.6 s into
that work; once the work is done a third scan (copy C) comes, as the clerk
goes on. A scan is lost when it leaves neither a loan nor a row in the desk's
log. Prints the pairs and the lost scans.

Needs: Xvfb, openbox, xdotool, stress-ng (Debian packages; at-spi2-core and
dbus for --accessibility), a build with desksoak and vkdemo (scripts/run or
scripts/test builds them).

  tools/desksoak/soak.py --pairs 100 --burners 10
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=True, check=True, text=True, capture_output=True, **kw).stdout


class Server:
    """A private MariaDB server (scripts/lib/common.sh) with the demo library."""

    def __init__(self, folder, home, build):
        self.folder = folder
        lib = os.path.join(ROOT, "scripts/lib/common.sh")
        out = sh(f'source "{lib}" && vk_db_start "{folder}" soakpass >/dev/null && echo "$VK_DB_PORT $VK_DB_SOCKET"',
                 executable="/bin/bash")
        self.port, self.socket = out.split()
        env = dict(os.environ, HOME=home, VKDEMO_DB_PASSWORD="soakpass")
        subprocess.run([os.path.join(build, "tools/vkdemo/vkdemo"), "--host", "127.0.0.1", "--port", self.port,
                        "--user", "vkadmin", "--database", "vksoak"], env=env, check=True, capture_output=True)

    def sql(self, statements):
        return subprocess.run(["mariadb", "--no-defaults", "-S", self.socket, "-u", os.environ.get("USER", "root"),
                               "-N", "-B", "vksoak", "-e", statements],
                              check=True, text=True, capture_output=True).stdout

    def hold(self, sql, seconds):
        """Another desk holds rows for `seconds` (returns once they are held)."""
        p = subprocess.Popen(["mariadb", "--no-defaults", "-S", self.socket, "-u", os.environ.get("USER", "root"),
                              "-N", "-B", "-n", "vksoak"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        p.stdin.write(f"BEGIN; {sql}; SELECT 'held'; DO SLEEP({seconds}); ROLLBACK;\n")
        p.stdin.close()
        p.stdout.readline()  # the held rows
        p.stdout.readline()  # 'held'
        return p

    def stop(self):
        lib = os.path.join(ROOT, "scripts/lib/common.sh")
        sh(f'source "{lib}" && vk_db_stop "{self.folder}"', executable="/bin/bash")


class Desk:
    def __init__(self, build, home, display, reader, accessibility):
        env = dict(os.environ, HOME=home, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        cmd = [os.path.join(build, "tools/desksoak/desksoak"), "--reader", reader, "--trace"]
        # (--trace: what each key met, printed for a pair with a lost scan)
        if accessibility:
            # As on a desktop with a screen reader's bus: Qt's accessibility on.
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            cmd = ["dbus-run-session", "--"] + cmd
        # A session of its own: the desk and the bus around it end together.
        self.proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.rows = []
        self.trace = []
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        if not self.ready.wait(120):
            raise SystemExit("the desk did not come up")

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("READY"):
                self.ready.set()
            elif line.startswith("TRACE\t"):
                self.trace.append(line.rstrip("\n").split("\t", 2)[1:])
            elif line.startswith("ROW\t"):
                self.rows.append(line.rstrip("\n").split("\t")[1:])
            elif line.startswith("FAILED"):
                print(line, end="")

    def stop(self):
        os.killpg(self.proc.pid, 15)
        self.proc.wait(10)


def steal_focus(display, pid):
    """The window system gives the busy notice the focus (X's own focus, as a
    window manager late with it would): the program's window that is not the
    main window, while it is shown."""
    env = dict(os.environ, DISPLAY=display)
    for _ in range(50):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                             capture_output=True, text=True).stdout.split()
        for wid in ids:
            name = subprocess.run(["xdotool", "getwindowname", wid], env=env, capture_output=True,
                                  text=True).stdout.strip()
            if "Varnek" not in name:
                subprocess.run(["xdotool", "windowfocus", wid], env=env, capture_output=True)
                return True
        time.sleep(0.02)
    return False


def scan(display, code):
    """A scanner: the code and Enter, 3 ms a key."""
    subprocess.run(["xdotool", "type", "--delay", "3", code + "\r"], env=dict(os.environ, DISPLAY=display),
                   check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pairs", type=int, default=100)
    ap.add_argument("--burners", type=int, default=10)
    ap.add_argument("--display", default=":30")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--hold", type=float, default=1.5)
    ap.add_argument("--accessibility", action="store_true", help="run the desk with Qt's accessibility on")
    ap.add_argument("--steal-focus", action="store_true",
                    help="give the busy notice X's focus while it is up, before the scan that meets the work")
    args = ap.parse_args()
    random.seed(1)

    work = tempfile.mkdtemp(prefix="vk-soak-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    procs = []
    server = None
    desk = None
    try:
        procs.append(subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1366x768x24", "-nolisten", "tcp"],
                                      stderr=subprocess.DEVNULL))
        time.sleep(1)
        procs.append(subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=args.display),
                                      stderr=subprocess.DEVNULL))
        server = Server(os.path.join(work, "db"), home, args.build)
        reader = "10005"
        copies = server.sql("SELECT barid FROM tb_bookstore WHERE status = 1 ORDER BY barid LIMIT 3").split()
        a, b, c = copies
        desk = Desk(args.build, home, args.display, reader, args.accessibility)
        if args.burners:
            procs.append(subprocess.Popen(["stress-ng", "--cpu", str(args.burners), "--quiet"]))
            time.sleep(2)
        lost = []
        for i in range(args.pairs):
            server.sql(f"DELETE FROM tb_bookborrow WHERE rd_id = '{reader}'; "
                       f"UPDATE tb_bookstore SET status = 1 WHERE barid IN ('{a}', '{b}', '{c}')")
            before = len(desk.rows)
            traced = len(desk.trace)
            holder = server.hold(f"SELECT rd_id FROM tb_reader WHERE rd_id = '{reader}' FOR UPDATE", args.hold)
            started = time.monotonic()
            scan(args.display, a)
            time.sleep(random.uniform(0.35, 0.6))
            stolen = args.steal_focus and steal_focus(args.display, desk.proc.pid)
            scan(args.display, b)
            holder.wait()
            time.sleep(max(0.0, args.hold + 1.0 - (time.monotonic() - started)))
            scan(args.display, c)
            time.sleep(1.5)
            loans = set(server.sql(f"SELECT zl_id FROM tb_bookborrow WHERE rd_id = '{reader}'").split())
            rows = desk.rows[before:]
            seen = {code: [r for r in rows if len(r) > 4 and r[4] == code] for code in (a, b, c)}
            for code in (a, b, c):
                if code not in loans and not seen[code]:
                    lost.append((i, code))
            print(f"pair {i + 1}{' (notice had the focus)' if stolen else ''}: " + "  ".join(
                f"{code}:{'lent' if code in loans else (seen[code][0][0] + ' ' + seen[code][0][6]) if seen[code] else 'LOST'}"
                for code in (a, b, c)), flush=True)
            if any(l[0] == i for l in lost):
                # What the keys of the pair met (xkey: as X sent them; field:
                # what reached the barcode field).
                for ms, what in desk.trace[traced:]:
                    print(f"    {ms} {what}")
        print(f"{args.pairs} pairs, {len(lost)} lost scans: {lost}")
        load = open("/proc/loadavg").read().split()[:3]
        print("load average:", " ".join(load))
        return 1 if lost else 0
    finally:
        if desk:
            desk.stop()
        if server:
            server.stop()
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
