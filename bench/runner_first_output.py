#!/usr/bin/env python3
"""Time from a run request to the first output event of a warm runner.

Run by hand: python3 bench/runner_first_output.py [ROUNDS]
Installs resources/racket/{common,runner,visualize}.rkt into a temporary
folder, compiles them with raco make, starts a runner per round, lets it
finish loading its tooling (the spare runner's wait), then sends the run of
`#lang racket/base (displayln 1)` and measures until the "output" event.
"""
import json, os, select, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ["common.rkt", "runner.rkt", "visualize.rkt"]
OPTIONS = ('{"instrument":"errortrace","submodules":["main","test"],"memory_limit_mb":null,'
           '"breakpoints":[],"print_width":80,"trace":false}')


def read_event(proc, want, timeout=30.0):
    deadline = time.monotonic() + timeout
    buf = b""
    while time.monotonic() < deadline:
        r, _, _ = select.select([proc.stdout], [], [], 0.05)
        if r:
            buf += os.read(proc.stdout.fileno(), 65536)
            for line in buf.split(b"\n")[:-1]:
                if json.loads(line).get("ev") == want:
                    return time.monotonic()
            buf = buf.split(b"\n")[-1]
    raise RuntimeError("no %s event" % want)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    folder = tempfile.mkdtemp(prefix="vandrel-bench-")
    try:
        for name in PROGRAMS:
            shutil.copy(os.path.join(ROOT, "resources", "racket", name), folder)
        subprocess.run(["raco", "make", os.path.join(folder, "runner.rkt")], check=True)
        source = "#lang racket/base\n(displayln 1)\n"
        request = ('{"cmd":"run","path":null,"source":%s,"offset":0,"language":{"kind":"module"},'
                   '"options":%s}\n' % (json.dumps(source), OPTIONS)).encode()
        times = []
        for _ in range(rounds):
            proc = subprocess.Popen(["racket", os.path.join(folder, "runner.rkt")],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            time.sleep(5.0)  # a spare runner has long finished loading by the time Run is pressed
            start = time.monotonic()
            proc.stdin.write(request)
            proc.stdin.flush()
            end = read_event(proc, "output")
            times.append((end - start) * 1000.0)
            proc.kill()
            proc.wait()
        times.sort()
        print("run request -> first output: min %.1f ms, median %.1f ms, max %.1f ms (%d rounds)"
              % (times[0], times[len(times) // 2], times[-1], rounds))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
