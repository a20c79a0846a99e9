#!/usr/bin/python3
"""The page with a real screen reader: Debian's Orca, with Chromium or
Firefox on a virtual X display, heard as a blind user hears the page.

usage: screenreader.py chromium|firefox DIR

DIR holds the page, index.html, and what it loads, opened as a file. The
script starts an X server of its own (Xvfb), a window manager (matchbox), a
D-Bus session, in which at-spi's bus starts, Orca and the browser, headed.
It types with xdotool, as X key events, the worked dialogue with Enter
twice at its end, Ctrl-D, a new run, text sent with Ctrl-D, a new run, a bad
input, a new run and Ctrl-D, and after each checks what Orca says, read
from Orca's debug log (its SPEECH OUTPUT lines): every word but the keys'
own echo, which Orca gives as each key is pressed. Orca runs with
speech on, as a user has it, but with no speech server, which would need a
sound device: each utterance is only logged. What Orca says differs a little
from one Orca to the next; the test knows Orca 43 and 48 (SAYS). A tool
that is missing skips the test (exit status 77), saying which; it fails it
(exit status 1) if MATRICE_TEST_ALL is set, as every test must run; but an
Orca whose words the test does not know skips it all the same, saying so.
Orca refuses to start while it sees another Orca of the same user, so the
script runs again in a process namespace of its own (unshare; a user
namespace too, except for root), where its Orca neither sees nor touches the
user's own; where that cannot be made, as in a container, it runs as it is,
unless an Orca of the user's runs, when the test skips. What the browser and
Orca say of themselves (the window, the tab, the loading) is left out
wherever it comes; every word of the page must come, in order.
"""
import importlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The module beside this script, read without leaving its bytecode in the
# sources.
sys.dont_write_bytecode = True
import page
from page import PAGE, WORDS, element, skip, status_line

WAIT = 60  # seconds for Orca to say what it must, on a slow machine too
QUIET = 1.0  # seconds without a word, after which Orca has said all

TITLE = "matrice"  # the page's title
OPENING = "Răspuns"  # the field's name as the page opens

# The questions as Orca says them, without their blanks.
ROWS, COLUMNS, VALUE = (p.strip() for p in (page.ROWS, page.COLUMNS, page.VALUE))


# What Orca says of the page's parts, by Orca's major version (Debian 12's
# and 13's): the button's role and the field's, the console as the cursor
# goes into it, an empty line, and the console as the page moves the cursor
# to it, if anything.
SAYS = {"43": ("push button.", "entry.", "region Consola programului", "blank",
               ["Consola programului region."]),
        "48": ("button.", "entry.", "Consola programului landmark", "blank.", [])}

# What the browser and Orca say of themselves, left out wherever it comes:
# the window, named by the page's title or not yet, the tab, the loading,
# and Orca's count of the page's parts.
OWN = re.compile(r"(.+ - )?Chromium( frame)?\.?|(.+ — )?Mozilla Firefox( frame)?\.?"
                 r"|.+ page tab\.|Loading\.  Please wait\.|Finished loading .+\."
                 r"|Page has \d+ landmarks?, \d+ headings?\.")

# The keys typed by name, not as text.
KEY = re.compile(r"((ctrl|shift)\+)+\w+|[A-Z]\w+")

# Orca's own modes.
MODES = ("Focus mode", "Browse mode")


def page_words(said, opening=False):
    """What Orca said of the page: all but the browser's and its own words,
    and, as the page opens, the modes that Orca goes through before it says
    a word of the page."""
    mine = [u for u in said if not OWN.fullmatch(u)]
    while opening and mine[:1] and mine[0] in MODES and mine[1:]:
        mine.pop(0)
    return mine


def steps(orca, name):
    """What Orca of major version orca may say in the browser name as the
    page opens; then each key or answer typed, with what Orca may say after
    it (the keys' echo left out). Each is a list of what Orca may say, in
    words."""
    button, entry, console, blank, moved = SAYS[orca]

    leaving = ("leaving region.",)
    if orca == "48":
        # Orca 48 may say, as the program ends, that the cursor goes into
        # the page's main part rather than that it leaves the console: at
        # the first end once it has said nothing of the field, and, on a
        # slow machine, at a later end too.
        leaving += ("main content",)

    def ended(lines, status):
        """The cursor leaves the console for the button, which Orca says
        with the whole lines that the program wrote (a listing, an error)
        and the exit status, and Orca leaves the field's focus mode. Orca
        may not say that the cursor leaves the console, as when Enter is
        pressed twice in Chromium."""
        said = [PAGE["again"] + " " + button,
                " ".join(lines + [status_line(status)]), "Browse mode"]
        return [[leave] + said for leave in leaving] + [said]

    # The first question is said as the name of the field that has the
    # cursor, in Orca's focus mode, which sends the keys to the field. As the
    # page opens the field has a name of its own; once it has loaded, the
    # page moves the cursor to the console and back, and announces the
    # question. Orca may take the field for the page that it had and say
    # nothing of it, or, as the page opens, nothing of the page's main part,
    # and may or may not follow the move to the console and back, which it
    # does in its focus mode; whatever it says, the question is said, and
    # the first answer typed must reach the field: the next question is said
    # after it, not Orca's words for its keys of browse mode.
    first = [f"{ROWS} {entry}", "Focus mode"]
    field = [f"{OPENING} {entry}", "Focus mode"]
    came = [["main content", console] + field, [console] + field, field, []]
    cycle = [[], moved + ["Browse mode"] + field]
    opened = [c + m + [ROWS] for c in came for m in cycle] + [[ROWS, "Focus mode"]]
    new_run = [[console] + first]
    if orca == "48" and name == "firefox":
        new_run.append(first)  # Orca 48 may not name the console again in Firefox
    listing = [element(1, 2) + "0", element(2, 1) + "-4", element(2, 3) + "7"]
    new_run = ("Return", new_run)
    return opened, [
        ("2", [[COLUMNS]]), ("3", [[element(1, 1)]]),
        ("1", [[element(1, 2)]]), ("0", [[element(1, 3)]]), ("1", [[element(2, 1)]]),
        ("-4", [[element(2, 2)]]), ("1", [[element(2, 3)]]), ("7", [[VALUE]]),
        # Enter twice on the last answer: the end is heard in full, and no
        # new run starts; nor does Ctrl-D after it do anything.
        ("1 Return Return", ended(listing, 0)), ("ctrl+d", [[]]),
        new_run,
        ("2", [[COLUMNS]]),
        # Text then Ctrl-D sends the text, which the page says, and the
        # program waits for more; a second Ctrl-D ends the input.
        ("3 ctrl+d", [[PAGE["sent"].format(3)]]),
        ("ctrl+d", ended([WORDS["end_err"]], 1)),
        new_run,
        ("2", [[COLUMNS]]),
        ("x", ended([WORDS["num_err"]], 1)),
        new_run,
        ("ctrl+d", ended([WORDS["end_err"]], 1)),
        new_run,
        ("2", [[COLUMNS]]),
        ("ctrl+d", ended([WORDS["end_err"]], 1)),
        # The page's last line is then the emptied announcement, not the
        # last question announced.
        ("ctrl+End", [[blank]] + [[leave, blank] for leave in leaving])]


class Failure(Exception):
    pass


def orca(args):
    """Runs Orca with args, its speech on but with no speech server: each
    utterance goes to its debug log only. Orca's own speech.init would start
    speech-dispatcher, which, without a sound device, hangs Orca at its
    start; and with speech off (orca -d speech) Orca drops, before its log,
    every message that is not a focus move's, a live region's among them."""
    sys.argv = ["/usr/bin/orca"] + args
    # In the order of Orca's own start: speech first is a circular import in
    # Orca 48.
    importlib.import_module("orca.script_manager")
    from orca import debug, speech
    log = getattr(debug, "print_message", None) or debug.println  # 48, 43

    def init():
        log(debug.LEVEL_INFO, "SPEECH: logged only", True)
    speech.init = init

    # The echo of a key or a character, logged apart from what Orca says,
    # which Orca 48 logs alike.
    def echo(what, *_, **__):
        name = getattr(what, "get_key_name", None) or getattr(what, "getKeyName", None)
        log(debug.LEVEL_INFO, f"KEY ECHO: '{name() if name else what}'", True)
    for f in "speak_key_event", "speak_character", "speakKeyEvent", "speakCharacter":
        if hasattr(speech, f):
            setattr(speech, f, echo)
    with open("/usr/bin/orca", encoding="utf-8") as f:
        code = compile(f.read(), "/usr/bin/orca", "exec")
    # Its debug log line by line, as it is written, to be read meanwhile.
    def line_buffered(name, mode="r", **kw):
        return open(name, mode, buffering=1, encoding="utf-8", **kw)
    exec(code, {"__name__": "__main__", "open": line_buffered})  # pylint: disable=exec-used


def orca_python():
    """The Python that Orca runs in, which has Orca's modules."""
    with open("/usr/bin/orca", encoding="utf-8") as f:
        return f.readline()[2:].strip()


class Session:
    """An X display, a D-Bus session, a window manager, Orca and a browser,
    with what Orca says."""

    def __init__(self, tmp):
        self.procs = []
        self.browsing = False  # whether the browser has been started
        self.log = os.path.join(tmp, "orca.log")
        self.heard = 0  # the utterances already checked
        # A home, settings and a session of their own, in English, Orca's
        # words as this script expects them.
        env = dict(os.environ, HOME=tmp, TMPDIR=tmp, LANG="C.UTF-8",
                   LANGUAGE="en",
                   XDG_RUNTIME_DIR=os.path.join(tmp, "run"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"),
                   XDG_DATA_HOME=os.path.join(tmp, "data"),
                   XDG_CACHE_HOME=os.path.join(tmp, "cache"))
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        for k in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "LC_ALL"):
            env.pop(k, None)
        self.env = env
        try:
            self.begin(tmp)
        except BaseException:
            self.stop()
            raise

    def begin(self, tmp):
        """Starts the X server, the D-Bus daemon, the window manager and
        Orca, and waits for Orca to say that it runs."""
        env = self.env
        # The X server writes its display's number when it is ready, the
        # D-Bus daemon its address.
        r, w = os.pipe()
        self.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"], pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as f:
            display = f.readline().strip()
        if not display.isdigit():
            raise Failure("Xvfb did not start")
        env["DISPLAY"] = ":" + display
        bus = self.start(["dbus-daemon", "--session", "--nofork",
                          "--print-address=1"], stdout=subprocess.PIPE, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        self.start(["matchbox-window-manager", "-use_titlebar", "no"])
        # This script, in Orca's own Python, which has Orca's modules.
        self.start([orca_python(), os.path.abspath(__file__), "--orca",
                    "--disable", "braille", "--debug-file", self.log,
                    "--user-prefs", os.path.join(tmp, "orca")])
        self.said("Orca's start", [["Screen reader on."]])

    def start(self, command, **kw):
        """Starts command in a process group of its own, quiet."""
        p = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True,
                             **kw)
        self.procs.append(p)
        return p

    def stop(self):
        """Ends each process started, with what it started, last first."""
        for p in reversed(self.procs):
            for sig in signal.SIGTERM, signal.SIGKILL:
                try:
                    os.killpg(p.pid, sig)
                    p.wait(5)
                    break
                except ProcessLookupError:
                    break
                except subprocess.TimeoutExpired:
                    pass
            try:
                os.killpg(p.pid, signal.SIGKILL)  # what outlived its leader
            except ProcessLookupError:
                pass
            p.wait()

    def utterances(self):
        """What Orca has said so far, but the keys' echo, which is logged
        apart."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            return []
        # The text, then maybe the voice's name and its settings.
        return re.findall(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)? ?(?:\{.*\}|None)?$",
                          text, re.M)

    def keys_said(self):
        """The last keys that Orca echoed, for a failure's message."""
        with open(self.log, encoding="utf-8", errors="replace") as f:
            keys = re.findall(r"KEY ECHO: '(.*)'$", f.read(), re.M)
        return f", and echoed the keys {keys[-8:]!r}"

    def said(self, what, wants, opening=False):
        """Checks that what Orca says of the page from now on (page_words)
        is one of the lists wants, or anything if wants is None: once it is,
        and the page shows, with its title, in the window that has the
        focus, Orca has QUIET s to say more. Returns what Orca said of the
        page."""
        end = time.time() + WAIT
        while True:
            got = self.utterances()[self.heard:]
            if (wants is None or page_words(got, opening) in wants) and self.shown():
                time.sleep(QUIET)
                if len(self.utterances()) - self.heard == len(got):
                    break
            elif time.time() > end:
                raise Failure(f"{what}:\n  wanted {' or '.join(map(repr, wants))}"
                              f"\n  Orca said {got!r}" + self.keys_said())
            time.sleep(0.1)
        self.heard += len(got)
        print(f"ok: {what}: {got!r}")
        return page_words(got, opening)

    def shown(self):
        """Whether the window that has the focus has the page's title, once
        the browser runs."""
        if not self.browsing:
            return True
        window = subprocess.run(["xdotool", "getactivewindow", "getwindowname"],
                                env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True).stdout
        return window.startswith(TITLE + " ")

    def keys(self, keys):
        """Types keys as X key events, to the window that has the focus:
        each word an xdotool key's name (Return, ctrl+d, Tab) or text, and
        Return after text that ends them."""
        words = keys.split(" ")
        if not KEY.fullmatch(words[-1]):
            words.append("Return")
        for w in words:
            c = ["key", w] if KEY.fullmatch(w) else ["type", "--", w]
            subprocess.run(["xdotool", c[0], "--delay", "40"] + c[1:],
                           env=self.env, check=True)


def browser(name, url, tmp):
    """The command that opens url in the browser name, headed, with a
    profile in tmp."""
    if name == "chromium":
        return ["/usr/bin/chromium", *page.CHROMIUM,
                "--user-data-dir=" + os.path.join(tmp, "chromium"),
                "--disable-features=Translate",
                "--window-position=0,0", "--window-size=1024,768", url]
    profile = os.path.join(tmp, "firefox")
    os.mkdir(profile)
    # Without the bar on the data that Firefox sends, which Orca would read
    # out amid the page's words.
    with open(os.path.join(profile, "user.js"), "w", encoding="ascii") as f:
        for pref in ("datareporting.policy.dataSubmissionEnabled",
                     "toolkit.telemetry.reportingpolicy.firstRun"):
            f.write(f'user_pref("{pref}", false);\n')
    return ["/usr/bin/firefox-esr", "--no-remote", "--profile", profile, url]


def another_orca():
    """Whether a process named orca of this user runs, as Orca itself asks
    before it starts."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
                if f.read().strip() == "orca" and \
                        os.stat(f"/proc/{pid}").st_uid == os.getuid():
                    return True
        except OSError:
            pass  # the process has ended
    return False


def main(args, alone=False):
    if len(args) != 2 or args[0] not in ("chromium", "firefox"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    name, folder = args[0], os.path.abspath(args[1])
    package = {"chromium": "chromium", "firefox": "firefox-esr"}[name]
    tools = {"/usr/bin/" + package: package, "/usr/bin/orca": "orca",
             "/usr/libexec/at-spi-bus-launcher": "at-spi2-core",
             "/usr/bin/Xvfb": "xvfb", "/usr/bin/xdotool": "xdotool",
             "/usr/bin/matchbox-window-manager": "matchbox-window-manager",
             "/usr/bin/dbus-daemon": "dbus-x11"}
    for path, package in tools.items():
        if not os.access(path, os.X_OK):
            skip(f"{path} is missing (Debian: apt-get install {package})")
    version = subprocess.run(
        [orca_python(), "-c", "from orca import orca_platform; print(orca_platform.version)"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
    major = version.split(".")[0]
    if major not in SAYS:
        print(f"skipped: this is Orca {version or '(of no version)'}, and the "
              f"test knows what Orca {', '.join(SAYS)} say")
        sys.exit(page.SKIP)
    if not alone:
        # Again, alone: Orca starts only if it sees no other Orca of its
        # user, and this one must not see, nor be seen by, the user's own.
        unshare = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"]
        if os.getuid() != 0:
            unshare[1:1] = ["--user", f"--map-user={os.getuid()}",
                            f"--map-group={os.getgid()}"]
        tried = subprocess.run(unshare + ["true"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        if tried.returncode == 0:
            os.execvp(unshare[0], unshare + [sys.executable, os.path.abspath(__file__),
                                             "--alone"] + args)
        # In a container whose root is no mount of its own, as a testbed's,
        # no such namespace can be made: there Orca runs beside the others,
        # as long as there is no Orca of the user's to keep apart from.
        if another_orca():
            skip("another Orca of this user runs, and no process namespace of "
                 "its own can be made, in which Orca runs alone ("
                 + (tried.stderr.strip() or " ".join(unshare)) + ")")
    with tempfile.TemporaryDirectory() as tmp:
        try:
            s = Session(tmp)
        except Failure as e:
            print(f"FAILED: {e}")
            return 1
        try:
            s.start(browser(name, "file://" + folder + "/index.html", tmp))
            s.browsing = True
            opened, typed = steps(major, name)
            s.said("the page opened", opened, opening=True)
            for keys, wants in typed:
                s.keys(keys)
                s.said(repr(keys), wants)
        except Failure as e:
            # Orca's log, kept where the test runs, tells why.
            kept = os.path.abspath(f"orca-{name}.log")
            shutil.copyfile(s.log, kept)
            print(f"FAILED: {e}\n  Orca's log: {kept}")
            return 1
        finally:
            s.stop()
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--orca"]:
        orca(sys.argv[2:])
    elif sys.argv[1:2] == ["--alone"]:
        sys.exit(main(sys.argv[2:], True))
    else:
        sys.exit(main(sys.argv[1:]))
