"""What the page's tests, browser.py, screenreader.py and lighthouse.py,
share: the program's words, from the table beside this file, the page's own
words, Chromium's flags, the page served, and how a test ends: skipped,
failed, or with its own set-up broken."""
import functools
import http.server
import os
import re
import sys
import tempfile
import threading

SKIP = 77  # the exit status of a skipped test
FAIL = 1  # of a test that finds a fault
FRAMEWORK_FAILURE = 99  # of one whose own set-up broke, a failure too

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


# Chromium's flags for every page test, the Lighthouse test's among them:
# quiet on a machine without a network or a GPU, and, as root only, without
# its sandbox, which cannot run as root; a user keeps it.
CHROMIUM = ["--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync"] + (["--no-sandbox"] if os.geteuid() == 0 else [])


def status_line(status):
    """What the page says when the program has ended with status."""
    return PAGE["ended"].format(status)


def tools(kind, need):
    """Names, for a message, the list of kind (apt or npm) of need in
    tests/tools that holds what is missing, and the command that prints it,
    so that no test retypes a list of packages."""
    return (f'one of the tools of "{kind} {need}" in tests/tools '
            f"(sh tests/tools.sh get {kind} {need})")


def skip(why, always=False):
    """Skips the test, saying why; fails it instead if every test must run
    (MATRICE_TEST_ALL), unless always: what no machine can be made to run,
    as a version of a tool that the test does not know."""
    if os.environ.get("MATRICE_TEST_ALL") and not always:
        fail(f"{why}, and every test must run (MATRICE_TEST_ALL)")
    print("skipped: " + why)
    sys.exit(SKIP)


def fail(why):
    """Fails the test, saying why."""
    print("FAILED: " + why)
    sys.exit(FAIL)


def framework_failure(why):
    """Ends the test whose own set-up broke, saying why: a failure, and not
    the program's."""
    print("FAILED: the set-up, not the program: " + why)
    sys.exit(FRAMEWORK_FAILURE)


def scratch(prefix):
    """A new temporary folder, its name beginning with prefix; a test
    without one cannot run at all."""
    try:
        return tempfile.mkdtemp(prefix=prefix)
    except OSError as e:
        framework_failure(f"no temporary folder: {e}")



def serve(folder):
    """Serves folder over HTTP on 127.0.0.1, quietly, for as long as the
    test runs, and returns the address of its index.html. The types carry no
    charset: the page must name its own, as it must where a host names
    none."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/index.html"
