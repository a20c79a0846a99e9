#!/usr/bin/python3
"""The page in a real browser, used as a person uses it: each answer typed
once its prompt shows, Ctrl-D, a paste, a second run, a phone's screen, the
stray keys and clicks that follow an end, a terminal's Ctrl-L and Ctrl-C,
a key typed in the console and a selection made there.

usage: browser.py [--axe AXE] [--puppeteer MODULES] chromium|webkit|firefox
                  served|file DIR

DIR holds the page, index.html, and what it loads. served: from an HTTP
server on 127.0.0.1; file: opened as a file. Chromium runs headless, under
Debian's chromedriver; WebKit is WebKitGTK's MiniBrowser, under Debian's
WebKitWebDriver, on a virtual X display (xvfb-run) if there is no display;
Firefox is Debian's firefox-esr, headless, under puppeteer-core from the
folder MODULES (by default npm's global one, npm root -g), which firefox.js
beside this script runs in Node. Each dialogue must leave the page's
console as it found it: empty, nothing written, thrown or failed to load.
With --axe, the axe-core script AXE checks the page for WCAG 2.1 A and AA
violations instead, before and after a dialogue. A browser, driver or tool
that is missing skips the test (exit status 77), saying which; it fails it
(exit status 1) if MATRICE_TEST_ALL is set, as every test must run.
"""
import functools
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import traceback

# The module beside this script, read without leaving its bytecode in the
# sources.
sys.dont_write_bytecode = True
from page import (CHROMIUM, COLUMNS, INTERRUPTED, LIMIT, PAGE, ROWS, VALUE, WORDS,
                  element, scratch, serve, skip, status_line, tools)

WAIT = 20  # seconds for the page to show what it must

END_ERR, NUM_ERR, MAX_ERR = (WORDS[e] + "\n" for e in ("end_err", "num_err", "max_err"))

# A session at a console: each prompt, the answer typed, the listing, and
# then the whole screen.
WORKED = [(ROWS, "2"), (COLUMNS, "3"),
          (element(1, 1), "1"), (element(1, 2), "0"), (element(1, 3), "1"),
          (element(2, 1), "-4"), (element(2, 2), "1"), (element(2, 3), "7"),
          (VALUE, "1")]
WORKED_LISTING = element(1, 2) + "0\n" + element(2, 1) + "-4\n" + \
    element(2, 3) + "7\n"
WORKED_SCREEN = "".join(p + a + "\n" for p, a in WORKED) + WORKED_LISTING


try:
    from selenium import webdriver
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.keys import Keys
except ImportError:  # Firefox needs none of it
    webdriver = None


class Failure(Exception):
    pass


def check(what, want, got):
    if want != got:
        raise Failure(f"{what}:\n  wanted {want!r}\n  got    {got!r}")


# Run in the page before its own scripts where the browser can, else as soon
# as it has loaded: keeps what the page writes to its console, and what it
# throws or fails to load, for Page.console.
COLLECT = r"""
if (!window.pageLog) {
  const log = window.pageLog = [];
  for (const name of Object.keys(console)) {
    const f = console[name];
    if (typeof f === 'function')
      console[name] = function pageLogged(...args) {
        // Where the page called it: the first frame of the page's scripts.
        const dir = location.href.replace(/[^/]*$/, '');
        const at = new Error().stack.split('\n').find(
          l => l.includes(dir) && !l.includes('pageLogged'));
        log.push(`console.${name}: ${args.map(String).join(' ')}` +
                 (at ? ` (${at.trim()})` : ''));
        return f.apply(this, args);
      };
  }
  addEventListener('error', e => log.push(e.target === window ?
    `uncaught: ${e.message}` : `not loaded: ${e.target.src || e.target.href}`),
    true);
  addEventListener('unhandledrejection', e => log.push(`unhandled: ${e.reason}`));
}
"""
LOGGED = "return window.pageLog ? pageLog.splice(0) : []"


class Page:
    """The page in a browser, with what a person sees of it and does."""

    def __init__(self, browser, url):
        self.b = browser
        self.url = url
        self.logged = []

    def open(self):
        self.logged += self.js(LOGGED)
        self.b.navigate(self.url)
        if not self.b.preloads:
            self.js(COLLECT)
        self.wait("the first prompt", lambda: self.screen() == ROWS)

    def console(self):
        """What the pages opened have written to their console, thrown or
        failed to load since last asked, as they and the browser saw it."""
        log, self.logged = self.logged + self.js(LOGGED) + self.b.console(), []
        return log

    def js(self, script, *args):
        return self.b.run(script, *args)

    def screen(self):
        return self.js("return document.getElementById('out').textContent")

    def errors(self):
        """The text shown in standard error's style."""
        return self.js("return Array.from(document.querySelectorAll('#out .err'))"
                       ".map(e => e.textContent).join('')")

    def status(self):
        return self.text("status")

    def text(self, what):
        return self.js("return document.getElementById(arguments[0])"
                       ".textContent", what)

    def focused(self):
        return self.js("return document.activeElement.id")

    def in_view(self, what, when):
        """Fails unless the element of id what is wholly within the window."""
        top, bottom, height = self.js(
            "const r = document.getElementById(arguments[0])"
            ".getBoundingClientRect(); return [r.top, r.bottom, innerHeight]", what)
        if not 0 <= top < bottom <= height:
            raise Failure(f"{when}, #{what} is out of the window: from {top:.0f}"
                          f" to {bottom:.0f} pixels, in a window of {height}")

    def wait(self, what, cond):
        end = time.time() + WAIT
        while not cond():
            if time.time() > end:
                raise Failure(f"waited in vain for {what}; the screen: "
                              f"{self.screen()!r}")
            time.sleep(0.02)

    def type(self, text):
        """Types text into the focused element, a line end as Enter."""
        self.b.keys([{"\n": "Enter", "\t": "Tab"}.get(k, k) for k in text])

    def ctrl(self, key):
        self.b.keys([key], "Control")

    def drag(self, what):
        """Selects with the pointer, from the left of the element of id what
        to its middle, at half its height."""
        left, right, top, bottom = self.js(
            "const r = document.getElementById(arguments[0])"
            ".getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]",
            what)
        y = int((top + bottom) / 2)
        self.b.drag(int(left) + 1, y, int((left + right) / 2), y)

    def selection(self):
        return self.js("return String(getSelection())")

    def kept(self):
        """The Ctrl keys typed since last asked, each with whether the page
        kept it from the browser, as "d kept" or "c left"."""
        return self.js("if (!window.keptKeys) { window.keptKeys = [];"
                       " addEventListener('keydown', e => { if (e.ctrlKey &&"
                       " e.key.length === 1) keptKeys.push(e.key + (e.defaultPrevented"
                       " ? ' kept' : ' left')); }); }"
                       "return keptKeys.splice(0)")

    def leaving_asks(self):
        """Whether leaving or reloading the page now asks first: the page
        cancels the browser's beforeunload event."""
        return self.js("const e = new Event('beforeunload', {cancelable: true});"
                       "dispatchEvent(e); return e.defaultPrevented")

    def answer(self, prompt, text):
        """Waits for the prompt at the end of the screen, with the cursor in
        the answer field, then types text. As the page opens, the cursor
        goes there once the page has loaded, which may come after the
        prompt shows."""
        self.wait(repr(prompt), lambda: self.screen().endswith(prompt))
        self.wait(f"the cursor in the field at {prompt!r}",
                  lambda: self.focused() == "answer")
        if text:
            self.type(text)

    def paste(self, text):
        """A paste into the answer field, as a person makes it: the text
        copied with Ctrl-C from a field of its own, then Ctrl-V. What the
        copy gives is text as it stands, its CR LF line ends too, which a
        field's value would make LF. It is made once the field has the
        cursor, as a person pastes once the question shows."""
        self.wait("the cursor in the field", lambda: self.focused() == "answer")
        self.js("const t = document.createElement('textarea');"
                "t.id = 'clip'; t.value = arguments[0];"
                "t.addEventListener('copy', e => {"
                " e.clipboardData.setData('text/plain', arguments[0]);"
                " e.preventDefault(); });"
                "document.body.appendChild(t); t.focus(); t.select()", text)
        self.ctrl("c")
        self.js("document.getElementById('clip').remove();"
                "document.getElementById('answer').focus()")
        self.ctrl("v")

    def ended(self, screen, status):
        """The program has ended with status, the screen as given, the input
        closed, the cursor on the button, which offers a new run, and no
        question left to be said, also once the page has drawn."""
        self.wait("the exit status", lambda: self.status() == status_line(status))
        check("the screen", screen, self.screen())
        check("the answer field closed", True,
              self.js("return document.getElementById('answer').disabled"))
        check("the cursor's place", "end", self.focused())
        check("the button", PAGE["again"], self.text("end"))
        time.sleep(0.1)
        check("what the live region holds at the end", "", self.text("say"))

    def again(self, before, double=False):
        """Starts a new run as a person does, once the end is heard, with
        Enter on the button, or with a double click on it, which is one
        press; the run before, before, stays above it with its status."""
        time.sleep(1)
        if double:
            self.b.double_click("end")
        else:
            check("the cursor's place", "end", self.focused())
            self.type("\n")
        self.answer(ROWS, "")
        time.sleep(0.1)
        check("the screen of the new run", ROWS, self.screen())
        check("the status after a new run", "", self.status())
        check("the run before, above the new one", before, self.text("past"))


# The dialogues, each on a page of its own.
def worked(p):
    """Answered one prompt at a time, each seen before its answer; the page
    runs its timers while the program waits."""
    p.js("window.ticks = 0; setInterval(() => window.ticks++, 10)")
    for prompt, answer in WORKED:
        p.answer(prompt, answer + "\n")
        if prompt == element(2, 2):
            time.sleep(0.3)
            if p.js("return window.ticks") < 5:
                raise Failure("the page's timers stand still while the program waits")
    p.ended(WORKED_SCREEN, 0)
    check("standard error", "", p.errors())


def bad_input(p):
    p.answer(ROWS, "2\n")
    p.answer(COLUMNS, "x\n")
    p.ended(ROWS + "2\n" + COLUMNS + "x\n" + NUM_ERR + VALUE, 1)
    check("standard error, in its own style", NUM_ERR, p.errors())


def end_of_input(p):
    """Ctrl-D on an empty line ends the input, wherever the cursor is."""
    p.answer(ROWS, "2\n")
    p.answer(COLUMNS, "")
    p.js("document.activeElement.blur()")
    check("the cursor's place", "", p.focused())
    p.ctrl("d")
    p.ended(ROWS + "2\n" + COLUMNS + END_ERR + VALUE, 1)


def ctrl_d_after_text(p):
    """Ctrl-D after text sends it without a line end: what follows goes on
    the same number, here one above the limit."""
    rows = str(LIMIT + 1)
    p.js("document.activeElement.blur()")
    p.b.click("screen")
    p.answer(ROWS, rows[0])
    check("the button with text", PAGE["send"], p.text("end"))
    p.ctrl("d")
    p.wait("the text sent", lambda: p.screen() == ROWS + rows[0])
    check("the button after it", PAGE["end"], p.text("end"))
    p.wait("what is said of it", lambda: p.text("say") == PAGE["sent"].format(rows[0]))
    p.answer(ROWS + rows[0], rows[1:] + "\n")
    p.ended(ROWS + rows + "\n" + MAX_ERR + COLUMNS + VALUE, 1)


def end_button(p):
    """The button does what Ctrl-D does, and gives the cursor back."""
    p.answer(ROWS, "")
    p.b.click("end")
    p.ended(ROWS + END_ERR + COLUMNS + VALUE, 1)


def paste_and_run_again(p):
    """A pasted input goes in line by line as if typed, what follows its
    last line end stays in the field, and each line is echoed with its line
    end as a line end, LF or CR LF; the second paste in a second run,
    without a reload."""
    screen = (ROWS + "2 2\n" + COLUMNS + element(1, 1) + "1 2\n" +
              element(1, 2) + element(2, 1) + "3 4\n" + element(2, 2) + VALUE +
              "2\n" + element(1, 1) + "1\n" + element(2, 1) + "3\n" +
              element(2, 2) + "4\n")
    for end in "\n", "\r\n":
        if end != "\n":
            p.again(screen + status_line(0))
        p.paste("2 2\n1 2\n3 4\n2".replace("\n", end))
        p.wait("the pasted lines", lambda: p.screen().endswith(VALUE))
        check("what stays in the field", "2",
              p.js("return document.getElementById('answer').value"))
        p.answer(VALUE, "\n")
        p.ended(screen, 0)


# What ends a run, and a stray key or click that follows at once, each
# meant for the run that ended; then the screen and the status. The run,
# its listing or its error and its status, stays, and a new run needs a
# deliberate press.
ABORTED = WORKED_SCREEN.replace(VALUE + "1\n" + WORKED_LISTING, VALUE + END_ERR)
STRAYS = [
    ("a second Enter on the last answer",
     lambda p: p.answer(VALUE, "1\n\n"), WORKED_SCREEN, 0),
    ("Enter held on the last answer",
     lambda p: (p.answer(VALUE, "1"), p.b.hold("Enter", 8)), WORKED_SCREEN, 0),
    ("a click on the end button, and another once the end shows",
     lambda p: (p.answer(VALUE, ""), p.b.click("end"),
                p.wait("the end", p.status), p.b.click("end")), ABORTED, 1),
    ("a double click on the end button",
     lambda p: (p.answer(VALUE, ""), p.b.double_click("end")), ABORTED, 1),
    ("Ctrl-D after the end, which the page keeps from the browser",
     lambda p: (p.answer(VALUE, "1\n"), p.wait("the end", p.status),
                p.ctrl("d")), WORKED_SCREEN, 0),
]


def stray_keys(p):
    """Each of STRAYS, then a new run: with Enter, and after the clicks
    with a double click on the button, which is one press."""
    before = ""
    for what, act, screen, status in STRAYS:
        for prompt, answer in WORKED[:-1]:
            p.answer(prompt, answer + "\n")
        p.kept()
        act(p)
        try:
            for pause in 0, 0.8:
                time.sleep(pause)
                p.ended(screen, status)
            check("the page's address", p.url, p.js("return location.href"))
            check("the Ctrl keys kept from the browser",
                  ["d kept"] if "Ctrl-D" in what else [], p.kept())
        except Failure as e:
            raise Failure(f"after {what}: {e}")
        before += screen + status_line(status)
        p.again(before, double="click" in what)


def full(value):
    """A whole dialogue of as many rows and columns as the limit allows: its
    answers, a line each, and the listing of the elements that differ from
    value."""
    rows = [[(i * j) % 7 for j in range(1, LIMIT + 1)]
            for i in range(1, LIMIT + 1)]
    answers = [(ROWS, str(LIMIT)), (COLUMNS, str(LIMIT))]
    answers += [(element(i + 1, j + 1), str(v))
                for i, r in enumerate(rows) for j, v in enumerate(r)]
    answers.append((VALUE, str(value)))
    listing = "".join(f"{element(i + 1, j + 1)}{v}\n"
                      for i, r in enumerate(rows) for j, v in enumerate(r)
                      if v != value)
    return rows, answers, listing


def console_keys(p):
    """A console user's keys mid-dialogue, each the page's own: Ctrl-L
    clears the console and the dialogue goes on; Ctrl-C, with nothing
    selected, interrupts the program, echoed after what was typed, with the
    status of an interrupt; leaving the page asks first once something was
    typed, and not after the end."""
    p.kept()
    check("leaving before anything was typed asks", False, p.leaving_asks())
    p.answer(ROWS, "2")
    check("leaving once something was typed asks", True, p.leaving_asks())
    p.type("\n")
    p.answer(COLUMNS, "")
    p.ctrl("l")
    p.wait("the console cleared", lambda: p.screen() == COLUMNS)
    check("the page's address", p.url, p.js("return location.href"))
    p.answer(COLUMNS, "12")
    p.ctrl("c")
    p.ended(COLUMNS + "12" + PAGE["interrupt"] + "\n", INTERRUPTED)
    check("the Ctrl keys kept from the browser", ["l kept", "c kept"], p.kept())
    check("leaving after the end asks", False, p.leaving_asks())


def console_focus(p):
    """A printable key typed while the console has the cursor goes to the
    field: after Shift+Tab, and after a drag that selects text in the
    console, which the drag keeps, as the program waits."""
    p.answer(ROWS, "")
    p.b.keys(["Tab"], "Shift")
    check("the cursor's place after Shift+Tab", "screen", p.focused())
    p.type("2")
    check("the cursor's place after a key", "answer", p.focused())
    p.type("\n")
    p.answer(COLUMNS, "")
    p.drag("done")
    time.sleep(0.3)
    check("the text that the drag selected", p.screen()[:len(p.selection())],
          p.selection())
    if not p.selection():
        raise Failure("the drag selected nothing")
    check("the cursor's place after the drag", "screen", p.focused())
    p.type("x")
    check("the cursor's place after a key", "answer", p.focused())
    p.type("\n")
    p.ended(ROWS + "2\n" + COLUMNS + "x\n" + NUM_ERR + VALUE, 1)


def phone(p):
    """At a phone's 360 by 400 pixels, as its keyboard leaves them, the
    field and the end button stay on the screen through a whole dialogue at
    the limit, and the exit status at its end; so they do in a window
    shrunk to that mid-dialogue; a long answer, and the error it gives,
    need no sideways scrolling."""
    p.b.viewport(360, 400)
    p.open()
    inner = p.js("return [innerWidth, innerHeight]")
    if inner != [360, 400]:  # WebKitGTK's is at least some 450 pixels wide
        print(f"note: phone: the window is {inner[0]} by {inner[1]} pixels, "
              "as near as the browser makes it")
    check("the window's height", 400, inner[1])
    _, answers, listing = full(0)
    for prompt, answer in answers:
        p.answer(prompt, "")
        for what in "answer", "end":
            p.in_view(what, f"at {prompt!r}")
        p.type(answer + "\n")
    screen = "".join(q + a + "\n" for q, a in answers) + listing
    p.ended(screen, 0)
    for what in "status", "end":
        p.in_view(what, "at the end")
    # The console, full, keeps its height: a double click on the button
    # starts one run, its second click on the button too.
    p.b.viewport(1024, 768)
    p.again(screen + status_line(0), double=True)
    p.b.viewport(360, 400)
    for what in "answer", "end":
        p.in_view(what, "in a window shrunk mid-dialogue")
    p.type("1" * 120 + "\n")
    p.ended(ROWS + "1" * 120 + "\n" + NUM_ERR + COLUMNS + VALUE, 1)
    wide = p.js("const e = document.documentElement;"
                "return [e.scrollWidth, e.clientWidth]")
    if wide[0] > wide[1]:
        raise Failure(f"the page is {wide[0]} pixels wide in a window of {wide[1]}")


def big_paste(p):
    """A long paste, 10,000 blank lines and then a whole input at the limit,
    goes in whole, and the page goes on meanwhile: its timers are never held up
    for a second, as they were when the page ran it all at once."""
    rows, answers, listing = full(3)
    blank = 10000
    p.js("window.gap = 0; let t = performance.now(); setInterval(() => {"
         " const n = performance.now(); gap = Math.max(gap, n - t); t = n;"
         " }, 5)")
    p.paste("\n" * blank + f"{LIMIT} {LIMIT}\n" +
            "".join(" ".join(map(str, r)) + "\n" for r in rows) + "3\n")
    screen = ROWS + "\n" * blank + f"{LIMIT} {LIMIT}\n" + COLUMNS
    for i, r in enumerate(rows):
        for j in range(len(r)):
            screen += element(i + 1, j + 1)
            if j == 0:
                screen += " ".join(map(str, r)) + "\n"
    p.ended(screen + VALUE + "3\n" + listing, 0)
    gap = p.js("return gap")
    if gap > 1000:
        raise Failure(f"the page's timers stood still for {gap:.0f} ms")


def split_letter(p):
    """A letter whose bytes the program reads in two pieces is echoed whole:
    1,023 blanks and then a letter of two bytes, more than one read takes."""
    p.paste(" " * 1023 + "ă\n")
    p.ended(ROWS + " " * 1023 + "ă\n" + NUM_ERR + COLUMNS + VALUE, 1)


DIALOGUES = [worked, bad_input, end_of_input, ctrl_d_after_text, end_button,
             paste_and_run_again, stray_keys, console_keys, console_focus, phone,
             big_paste, split_letter]


def accessibility(p, axe):
    """As a screen reader gets the page: each question the name of the field
    that answers it, the first one as the field takes the cursor, and at the
    end the listing and the exit status with the button that the cursor
    moves to. axe-core's WCAG 2.1 A and AA rules, on the new page and after
    a dialogue with an error, in light and dark mode, with answers of more
    than one character, as axe leaves the contrast of a single one
    undecided; what it leaves undecided of colours fails too. In dark mode
    the page is dark, and with forced colours what was typed still stands
    apart."""
    def violations(when):
        p.js(axe)
        found = p.js(
            "return axe.run({runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa',"
            " 'wcag21a', 'wcag21aa']}}).then(r => r.violations.concat("
            " r.incomplete.filter(v => /colou?r/.test(v.id))).map(v => v.id +"
            " ': ' + v.help + ' ' + v.nodes.map(n => n.target + ' ' +"
            " n.any.map(c => c.message).join(' ')).join('; ')))")
        check(f"WCAG violations, and colours undecided, {when}", [], found)

    def spoken(what, want):
        """The browser updates its accessibility tree soon after the page,
        not at once."""
        end = time.time() + WAIT
        got = p.b.spoken()
        while got != want and time.time() < end:
            time.sleep(0.05)
            got = p.b.spoken()
        check(what, want, got)

    def background():
        return p.js("return getComputedStyle(document.body).backgroundColor")
    violations("on the new page")
    light = background()
    for prompt, answer in WORKED:
        p.answer(prompt, "")
        # The first question is announced, once the cursor has gone to the
        # console and back, the field keeping its first name until the
        # first answer; then each question names the field.
        if prompt == ROWS:
            p.wait("the first question announced",
                   lambda: p.text("say") == prompt.strip())
            spoken("what the field is called at first", ("Răspuns", ""))
        else:
            spoken(f"what the field is called at {prompt!r}", (prompt.strip(), ""))
        p.type(answer + "\n")
    p.ended(WORKED_SCREEN, 0)
    spoken("what the button says at the end",
           (PAGE["again"], WORKED_LISTING.replace("\n", " ") + status_line(0)))
    # Once the cursor leaves the button, a screen reader reading the page
    # reads the listing and the status where they are, and not again there.
    p.js("document.activeElement.blur()")
    check("the button's description once the cursor has left it", None,
          p.js("return document.getElementById('end').getAttribute('aria-describedby')"))
    p.js("document.getElementById('end').focus()")
    p.b.media("prefers-color-scheme", "dark")
    p.again(WORKED_SCREEN + status_line(0))
    violations("in dark mode")
    dark = background()
    if sum(map(int, re.findall(r"\d+", dark)[:3])) >= \
            sum(map(int, re.findall(r"\d+", light)[:3])):
        raise Failure(f"dark mode is not darker: {dark} against {light}")
    p.answer(ROWS, "01\n")
    p.answer(COLUMNS, "zz\n")
    p.ended(ROWS + "01\n" + COLUMNS + "zz\n" + NUM_ERR + VALUE, 1)
    violations("after a dialogue, in dark mode")
    p.b.media("forced-colors", "active")
    check("what was typed, and what the program wrote, with forced colours",
          ["underline", "none"],
          p.js("return ['#out .in', '#out span:not(.in)'].map(q => "
               "getComputedStyle(document.querySelector(q)).textDecorationLine)"))


# The browsers, each a class with the members below, on which Page builds
# every step of the dialogues: navigate(url) opens a page and waits for its
# load; run(script, *args) runs a function's body in the page, args as its
# `arguments`, and returns its value, a promise's once settled; keys(keys,
# hold=None) presses each key, a character, Enter or Tab, in the focused
# element, with the key hold, Control or Shift, held if given; hold(key, n)
# holds key down for n presses 0.2 s apart, the first its own and the rest
# its repeat, as a keyboard gives them, and lets go;
# click(id) and double_click(id) click an element with the pointer;
# drag(x1, y1, x2, y2) drags the pointer, its button held, between two
# points of the window; viewport(width, height) sizes the window's page area, as near as
# the browser allows; console() is what the browser has said of the page on
# its console since last asked; preloads says whether COLLECT runs before
# the page's own scripts; quit() ends the browser.
class Selenium:
    """Chromium or WebKit, under Selenium's WebDriver."""
    preloads = False

    def __init__(self, driver):
        self.d = driver

    def navigate(self, url):
        self.d.get(url)

    def run(self, script, *args):
        return self.d.execute_script(script, *args)

    @staticmethod
    def key(k):
        return {"Enter": Keys.ENTER, "Tab": Keys.TAB, "Control": Keys.CONTROL,
                "Shift": Keys.SHIFT}.get(k, k)

    def keys(self, keys, hold=None):
        a = ActionChains(self.d)
        if hold:
            a.key_down(self.key(hold))
        for k in keys:
            a.send_keys(self.key(k))
        if hold:
            a.key_up(self.key(hold))
        a.perform()

    def hold(self, key, n):
        """WebKit's driver has no key repeat: its presses are all first
        ones, made within a second."""
        print(f"note: {key} held is {n} presses of it within a second, "
              "without key repeat, which the driver lacks")
        a = ActionChains(self.d)
        for _ in range(n):
            a.key_down(self.key(key)).pause(0.1)
        a.key_up(self.key(key)).perform()

    def click(self, what):
        self.d.find_element("id", what).click()

    def double_click(self, what):
        ActionChains(self.d).double_click(self.d.find_element("id", what)).perform()

    def drag(self, x1, y1, x2, y2):
        a = ActionBuilder(self.d)
        a.pointer_action.move_to_location(x1, y1).pointer_down() \
            .move_to_location(x2, y2).pointer_up()
        a.perform()

    def viewport(self, width, height):
        # The window is the page area and what the browser takes of it.
        self.d.set_window_size(width, height)
        inner = self.run("return [innerWidth, innerHeight]")
        self.d.set_window_size(2 * width - inner[0], 2 * height - inner[1])

    def console(self):
        return []

    def quit(self):
        self.d.quit()


class Chromium(Selenium):
    """Chromium headless, with what only it gives: the accessibility tree
    and emulated media features, over the DevTools protocol."""
    preloads = True

    def __init__(self):
        for f in "/usr/bin/chromium", "/usr/bin/chromedriver":
            if not os.access(f, os.X_OK):
                skip(f"{f} is missing, {tools('apt', 'web')}")
        o = webdriver.ChromeOptions()
        o.binary_location = "/usr/bin/chromium"
        for a in ["--headless", "--window-size=1024,768"] + CHROMIUM:
            o.add_argument(a)
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        super().__init__(webdriver.Chrome(options=o, service=(
            webdriver.chrome.service.Service("/usr/bin/chromedriver"))))
        self.d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": COLLECT})

    def console(self):
        return [e["message"] for e in self.d.get_log("browser")]

    def hold(self, key, n):
        """Through the DevTools protocol, as WebDriver's key presses carry no
        repeat."""
        codes = {"Enter": (13, "\r")}
        code, text = codes[key]
        for i in range(n):
            if i:
                time.sleep(0.2)
            self.d.execute_cdp_cmd("Input.dispatchKeyEvent", {
                "type": "keyDown", "key": key, "code": key, "text": text,
                "windowsVirtualKeyCode": code, "autoRepeat": i > 0})
        self.d.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": "keyUp", "key": key, "code": key, "windowsVirtualKeyCode": code})

    def spoken(self):
        """The name and the description of the focused element, as the
        browser gives them to a screen reader."""
        obj = self.d.execute_cdp_cmd("Runtime.evaluate", {
            "expression": "document.activeElement"})["result"]["objectId"]
        node = self.d.execute_cdp_cmd("Accessibility.getPartialAXTree", {
            "objectId": obj, "fetchRelatives": False})["nodes"][0]
        return tuple(node.get(k, {}).get("value", "")
                     for k in ("name", "description"))

    def media(self, name, value):
        """Emulates a CSS media feature, as prefers-color-scheme."""
        self.d.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": name, "value": value}]})


class WebKit(Selenium):
    """WebKitGTK's MiniBrowser, whose driver gives no console."""

    def __init__(self):
        driver = shutil.which("WebKitWebDriver")
        browsers = sorted(glob.glob("/usr/lib/*/webkit*gtk*/MiniBrowser"))
        if not driver or not browsers:
            skip(f"WebKitWebDriver or MiniBrowser is missing, {tools('apt', 'web')}")
        o = webdriver.WebKitGTKOptions()
        o.binary_location = browsers[-1]
        o.add_argument("--automation")
        try:  # Selenium 4.10 and later
            d = webdriver.WebKitGTK(options=o, service=(
                webdriver.webkitgtk.service.Service(driver)))
        except TypeError:  # before, where each command, on a connection of
            # its own, left Debian 12's driver a socket open, up to its limit
            # of 1,024 files, after which the driver answered nothing more
            d = webdriver.WebKitGTK(options=o, executable_path=driver,
                                    keep_alive=True)
        super().__init__(d)
        print("note: webkit: what the page writes to its console while it "
              "loads is not checked: WebKitWebDriver runs no script before "
              "the page's own")


class Firefox:
    """Firefox headless, through firefox.js."""
    preloads = True

    def __init__(self, modules):
        firefox = "/usr/bin/firefox-esr"
        if not os.access(firefox, os.X_OK):
            skip(f"{firefox} is missing, {tools('apt', 'web')}")
        node = shutil.which("node") or shutil.which("nodejs")
        if not node:
            skip(f"Node is missing, {tools('apt', 'node')}")
        if modules is None and shutil.which("npm"):
            modules = subprocess.run(["npm", "root", "-g"], capture_output=True,
                                     text=True).stdout.strip()
        if not os.path.isfile(os.path.join(modules or "", "puppeteer-core",
                                           "package.json")):
            skip(f"no puppeteer-core in {modules}, {tools('npm', 'web')}")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "firefox.js")
        self.bridge = subprocess.Popen([node, script, modules, firefox], text=True,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.do("preload", COLLECT)

    def do(self, *command):
        try:
            self.bridge.stdin.write(json.dumps(command) + "\n")
            self.bridge.stdin.flush()
            line = self.bridge.stdout.readline()
        except BrokenPipeError:
            line = ""
        if not line:
            raise Failure("firefox.js has ended; its standard error says why")
        answer = json.loads(line)
        if "error" in answer:
            raise Failure(answer["error"])
        return answer["value"]

    def __getattr__(self, name):
        """Each of the interface's members is firefox.js's command of its
        name."""
        return lambda *args: self.do(name, *args)

    def quit(self):
        """Ends firefox.js's input, which closes the browser, and waits for
        firefox.js to end."""
        try:
            self.bridge.stdin.close()
        except BrokenPipeError:
            pass
        self.bridge.wait()


def main():
    args = sys.argv[1:]
    axe = modules = None
    if args[:1] == ["--axe"]:
        if not os.path.isfile(args[1]):
            skip(f"no axe-core at {args[1]}, {tools('npm', 'web')}")
        with open(args[1], encoding="utf-8") as f:
            axe = f.read()
        args = args[2:]
    if args[:1] == ["--puppeteer"]:
        modules, args = args[1], args[2:]
    if len(args) != 3 or args[0] not in ("chromium", "webkit", "firefox") or \
            args[1] not in ("served", "file"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    browser, how, folder = args[0], args[1], os.path.abspath(args[2])
    if browser == "webkit" and not os.environ.get("DISPLAY"):
        if not shutil.which("xvfb-run"):
            skip(f"no display, and no xvfb-run, {tools('apt', 'web')}")
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)
    url = serve(folder) if how == "served" else "file://" + folder + "/index.html"
    if browser != "firefox" and not webdriver:
        skip(f"Selenium is not installed, {tools('apt', 'web')}")
    # The browsers, their drivers and their profiles make their temporary
    # files in a folder of this run's own, which goes with the run.
    tmp = scratch("browser.")
    os.environ["TMPDIR"] = tmp
    try:
        return run(browser, url, axe, modules)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def run(browser, url, axe, modules):
    browser = {"chromium": Chromium, "webkit": WebKit,
               "firefox": lambda: Firefox(modules)}[browser]()
    failed = 0

    def attempt(name, step):
        nonlocal failed
        try:
            step()
            return True
        except Failure as e:
            print(f"FAILED: {name}: {e}")
        except Exception:
            print(f"FAILED: {name}:")
            traceback.print_exc(file=sys.stdout)
        failed = 1
        return False
    try:
        tests = [functools.partial(accessibility, axe=axe)] if axe else DIALOGUES
        for test in tests:
            name = getattr(test, "__name__", "accessibility")
            p = Page(browser, url)

            def dialogue():
                browser.viewport(1024, 768)
                p.open()
                test(p)
            ok = attempt(name, dialogue)
            # What the page left in its console: nothing at all.
            if attempt(name, lambda: check("the page's console", [], p.console())) and ok:
                print(f"ok: {name}")
    finally:
        browser.quit()
    return failed


if __name__ == "__main__":
    sys.exit(main())
