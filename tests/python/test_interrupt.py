"""Ctrl-C during a long call: Python's SIGINT handler runs while the engine
works, and a handler that raises (KeyboardInterrupt) stops the call, also
one that waits for a FIFO's writer; no result file is left behind."""
import os
import signal
import subprocess
import sys
import threading

import pytest

import kelvane

# Long enough that the engine is still at work after two thread switches.
SENTENCE = b"Words and more words, with a comma; " * 30 + b"End. "
BIG = SENTENCE * (1 << 16)
# As long, in few sentences: documents whose lists cost little.
FEW = (b"words " * 10000 + b"End. ") * 1000


def interrupted(call):
    """Runs call() on this (the main) thread and sends it SIGINT while it
    runs: the first is handled without raising and the call must go on;
    the next ones, sent until the call ends, raise KeyboardInterrupt.
    Returns how many signals were handled when the call raised; fails if
    the call ran to its end.

    The sender only gets the GIL while the engine has let it go: a long
    switch interval keeps it from taking it otherwise. So the first signal
    comes during the call, and the next only once the first was handled
    there and the call went back to work. They are sent again and again
    because one that comes just before the engine waits (for a FIFO's
    writer) is only seen at the next one."""
    handled = []
    first = threading.Event()
    go = threading.Event()
    finished = threading.Event()
    main = threading.get_ident()
    calling = [True]

    def handler(signum, frame):
        handled.append(signum)
        if len(handled) == 1:
            first.set()
        elif calling[0]:
            raise KeyboardInterrupt

    def sender():
        go.wait()
        while not first.is_set():
            signal.pthread_kill(main, signal.SIGINT)
            first.wait(0.02)
        while not finished.is_set():
            signal.pthread_kill(main, signal.SIGINT)
            finished.wait(0.02)

    old_handler = signal.signal(signal.SIGINT, handler)
    old_interval = sys.getswitchinterval()
    thread = threading.Thread(target=sender, daemon=True)
    thread.start()
    sys.setswitchinterval(60)
    try:
        go.set()
        call()
        ran_out = True
    except KeyboardInterrupt:
        ran_out = False
    finally:
        calling[0] = False
        sys.setswitchinterval(old_interval)
        first.set()
        finished.set()
        thread.join(60)
        signal.signal(signal.SIGINT, old_handler)
    assert not ran_out, f"the call ran to its end; handled {handled}"
    return len(handled)


@pytest.fixture
def fifo(tmp_path):
    """A FIFO that no one writes; a watchdog ends the wait of a call that
    cannot be stopped, for the test to fail rather than hang."""
    path = tmp_path / "fifo"
    os.mkfifo(path)
    watchdog = subprocess.Popen(["sh", "-c", 'sleep 30; : >"$0"', str(path)])
    yield path
    watchdog.kill()
    watchdog.wait()


def calls(tmp_path, fifo):
    s = kelvane.Segmenter()
    (tmp_path / "big.txt").write_bytes(BIG)
    lines = [BIG.decode()]
    return [
        ("split str", lambda: s.split(BIG.decode())),
        ("split bytes", lambda: s.split(BIG)),
        ("result", lambda: s.result(BIG, paragraph_numbers=True)),
        ("iter_split", lambda: list(s.iter_split(lines))),
        ("split_file in blocks", lambda: s.split_file(tmp_path / "big.txt")),
        ("split_file of a FIFO", lambda: s.split_file(fifo, output=tmp_path / "fifo.seg")),
        ("pipe", lambda: list(s.pipe([FEW] * 8, threads=2))),
    ]


NAMES = ["split str", "split bytes", "result", "iter_split", "split_file in blocks",
         "split_file of a FIFO", "pipe"]


@pytest.mark.parametrize("name", NAMES)
def test_ctrl_c_stops_a_long_call(tmp_path, fifo, name):
    call = dict(calls(tmp_path, fifo))[name]
    assert interrupted(call) >= 2
    # Nothing written: no result, no temporary.
    assert sorted(os.listdir(tmp_path)) == ["big.txt", "fifo"]


def test_a_handler_that_does_not_raise_lets_the_call_finish(tmp_path):
    handled = []
    main = threading.get_ident()
    go = threading.Event()

    def sender():
        go.wait()
        signal.pthread_kill(main, signal.SIGINT)

    old_handler = signal.signal(signal.SIGINT, lambda signum, frame: handled.append(signum))
    old_interval = sys.getswitchinterval()
    thread = threading.Thread(target=sender, daemon=True)
    thread.start()
    sys.setswitchinterval(60)
    try:
        go.set()
        got = kelvane.Segmenter().result(BIG)
    finally:
        sys.setswitchinterval(old_interval)
        signal.signal(signal.SIGINT, old_handler)
        thread.join(60)
    assert handled == [signal.SIGINT]
    assert got == kelvane.Segmenter().result(BIG)


def test_the_default_handler_is_back_after_a_call():
    before = signal.getsignal(signal.SIGINT)
    kelvane.Segmenter().split(BIG)
    assert signal.getsignal(signal.SIGINT) is before
    with pytest.raises(KeyboardInterrupt):
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(1000):
            pass
