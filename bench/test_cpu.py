#!/usr/bin/env python3
"""CPU time of every test of a build, the way ctest runs them.

    bench/test_cpu.py build-test [-j 8] [-R regex] [--csv out.csv] [--top 20]

Runs the tests ctest lists (fixture set-ups first, then the rest with the same
PROCESSORS budget ctest uses), each in its own cgroup so that everything a test
starts (its Xvfb, the program, the Racket backends, orphans included) is
counted. Prints the total and the most expensive tests by CPU time, not wall
time. Run by hand on a quiet machine; nothing in CI calls it.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

CGROUP_ROOT = "/sys/fs/cgroup/cpuacct"
TICKS = os.sysconf("SC_CLK_TCK")


def load_tests(build, regex):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    tests = []
    for t in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        if props.get("DISABLED"):
            continue
        tests.append({
            "name": t["name"],
            "command": t.get("command", []),
            "cwd": props.get("WORKING_DIRECTORY", build),
            "env": props.get("ENVIRONMENT", []),
            "processors": int(props.get("PROCESSORS", 1)),
            "setup": bool(props.get("FIXTURES_SETUP")),
            "timeout": float(props.get("TIMEOUT", 1500)),
        })
    if regex:
        keep = re.compile(regex)
        tests = [t for t in tests if t["setup"] or keep.search(t["name"])]
    return tests


def base_environment(build):
    """ctest's own environment: the variables the build's include file sets."""
    env = dict(os.environ)
    path = os.path.join(build, "test_environment.cmake")
    if os.path.exists(path):
        text = open(path).read()
        for name, value in re.findall(r"set\(ENV\{(\w+)\} \[==\[(.*?)\]==\]\)", text):
            env.setdefault(name, value)
    return env


class Group:
    """A cgroup of its own for one test, or rusage of the direct child where none can be made."""

    def __init__(self, name):
        self.path = None
        if os.access(CGROUP_ROOT, os.W_OK):
            self.path = os.path.join(CGROUP_ROOT, "vtest-%d-%s" % (os.getpid(), re.sub(r"\W", "_", name)[:80]))
            os.makedirs(self.path, exist_ok=True)

    def enter(self):
        if self.path:
            with open(os.path.join(self.path, "tasks"), "w") as f:
                f.write(str(os.getpid()))

    def cpu(self):
        with open(os.path.join(self.path, "cpuacct.stat")) as f:
            fields = dict(line.split() for line in f)
        return int(fields["user"]) / TICKS, int(fields["system"]) / TICKS

    def end(self):
        if not self.path:
            return
        for _ in range(50):
            pids = open(os.path.join(self.path, "tasks")).read().split()
            if not pids:
                break
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
        try:
            os.rmdir(self.path)
        except OSError:
            pass


def run_one(test, env_base):
    env = dict(env_base)
    for pair in test["env"]:
        name, _, value = pair.partition("=")
        env[name] = value
    group = Group(test["name"])
    start = time.monotonic()
    proc = subprocess.Popen(test["command"], cwd=test["cwd"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=group.enter, start_new_session=True)
    status = "passed"
    try:
        _, code, usage = os.wait4(proc.pid, 0) if test["timeout"] <= 0 else wait_with_timeout(proc, test["timeout"])
        if code != 0:
            status = "failed"
    except TimeoutError:
        status = "timeout"
        usage = None
    wall = time.monotonic() - start
    if group.path:
        user, sys_ = group.cpu()
    else:
        user, sys_ = (usage.ru_utime, usage.ru_stime) if usage else (0.0, 0.0)
    group.end()
    return {"name": test["name"], "wall": wall, "user": user, "sys": sys_, "status": status}


def wait_with_timeout(proc, timeout):
    deadline = time.monotonic() + timeout
    while True:
        pid, code, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            return pid, code, usage
        if time.monotonic() > deadline:
            os.killpg(proc.pid, signal.SIGKILL)
            os.wait4(proc.pid, 0)
            raise TimeoutError
        time.sleep(0.02)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("-R", dest="regex")
    parser.add_argument("--csv")
    parser.add_argument("--top", type=int, default=20)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tests = load_tests(build, args.regex)
    env = base_environment(build)

    results = []
    for t in [t for t in tests if t["setup"]]:
        results.append(run_one(t, env))
    rest = sorted([t for t in tests if not t["setup"]], key=lambda t: -t["processors"])

    lock = threading.Condition()
    free = [args.j]
    started = time.monotonic()

    def worker(t):
        r = run_one(t, env)
        with lock:
            results.append(r)
            print("%4d/%d %6.1f cpu s  %s %s" % (len(results), len(tests), r["user"] + r["sys"], r["status"], r["name"]),
                  file=sys.stderr, flush=True)
            free[0] += min(t["processors"], args.j)
            lock.notify_all()

    threads = []
    for t in rest:
        need = min(t["processors"], args.j)
        with lock:
            lock.wait_for(lambda: free[0] >= need)
            free[0] -= need
        th = threading.Thread(target=worker, args=(t,))
        th.start()
        threads.append(th)
    for th in threads:
        th.join()
    wall = time.monotonic() - started

    if args.csv:
        with open(args.csv, "w") as f:
            f.write("name,wall_s,user_s,sys_s,status\n")
            for r in results:
                f.write("%s,%.2f,%.2f,%.2f,%s\n" % (r["name"], r["wall"], r["user"], r["sys"], r["status"]))
    user = sum(r["user"] for r in results)
    sys_ = sum(r["sys"] for r in results)
    bad = [r for r in results if r["status"] != "passed"]
    print("%d tests, %.1f min wall, %.1f CPU-min (%.1f user + %.1f sys), %d not passed"
          % (len(results), wall / 60, (user + sys_) / 60, user / 60, sys_ / 60, len(bad)))
    for r in bad:
        print("  %s: %s" % (r["status"], r["name"]))
    print("\n%-70s %8s %8s %8s %8s" % ("most CPU", "cpu s", "user s", "sys s", "wall s"))
    for r in sorted(results, key=lambda r: -(r["user"] + r["sys"]))[:args.top]:
        print("%-70s %8.1f %8.1f %8.1f %8.1f" % (r["name"][:70], r["user"] + r["sys"], r["user"], r["sys"], r["wall"]))
    suites = {}
    for r in results:
        suite = r["name"].rsplit("/", 1)[0] if "/" in r["name"] else r["name"].split(".")[0]
        s = suites.setdefault(suite, [0, 0.0])
        s[0] += 1
        s[1] += r["user"] + r["sys"]
    print("\n%-70s %8s %8s" % ("most CPU by suite", "tests", "cpu s"))
    for name, (n, cpu) in sorted(suites.items(), key=lambda kv: -kv[1][1])[:args.top]:
        print("%-70s %8d %8.1f" % (name[:70], n, cpu))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
