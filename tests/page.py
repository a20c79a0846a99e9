"""What the page's tests, browser.py and screenreader.py, share: the
program's words, from the table beside this file, the page's own words, and
how a test that lacks a tool skips."""
import os
import re
import sys

SKIP = 77  # the exit status of a skipped test

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "words"),
          encoding="ascii") as f:
    WORDS = dict(re.findall(r'^(\w+) "(.*)"$', f.read(), re.M))
ROWS, COLUMNS, VALUE = WORDS["rows"], WORDS["columns"], WORDS["value"]
LIMIT = int(WORDS["limit"])


def element(i, j):
    """The prompt for the element at row i, column j, as its listing line
    begins."""
    return WORDS["element"] % (i, j)


# The page's own words, as its tests expect them, and as the README quotes
# them: the button's labels, what the end and Ctrl-D after text say, and the
# echo of Ctrl-C.
PAGE = {
    "end": "Încheie intrarea (Ctrl-D)",
    "send": "Trimite textul (Ctrl-D)",
    "again": "Pornește din nou",
    "ended": "Programul s-a încheiat cu starea de ieșire {}.",
    "sent": "Trimis fără Enter: {}. Programul așteaptă continuarea.",
    "interrupt": "^C",
}
INTERRUPTED = 130  # the exit status of a program that Ctrl-C interrupts


def status_line(status):
    """What the page says when the program has ended with status."""
    return PAGE["ended"].format(status)


def skip(why):
    """Skips the test, saying why; fails it instead if every test must run
    (MATRICE_TEST_ALL)."""
    if os.environ.get("MATRICE_TEST_ALL"):
        print(f"FAILED: {why}, and every test must run (MATRICE_TEST_ALL)")
        sys.exit(1)
    print("skipped: " + why)
    sys.exit(SKIP)
