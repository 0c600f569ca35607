"""A local worker process of starsim.sweep: takes points on its standard
input and answers on its standard output, pickled, until its input ends."""

import os
import pickle
import signal
import sys


def main():
    # Ctrl+C reaches the whole process group: the sweep that started this
    # process ends it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    jobs = sys.stdin.buffer
    answers = os.fdopen(os.dup(sys.stdout.fileno()), "wb")
    # Whatever else writes to standard output must not get into the answers.
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())

    from starsim._sweep import run_point

    while True:
        try:
            point, passes, every = pickle.load(jobs)
        except EOFError:
            return
        try:
            answer = ("ok", run_point(point, passes, every))
        except Exception as e:
            answer = ("error", f"{type(e).__name__}: {e}")
        pickle.dump(answer, answers, protocol=pickle.HIGHEST_PROTOCOL)
        answers.flush()


if __name__ == "__main__":
    main()
