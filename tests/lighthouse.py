#!/usr/bin/python3
"""The page as Lighthouse scores it, served from 127.0.0.1, in Debian's
Chromium: on a phone (Lighthouse's default emulation) and on a desktop (its
desktop preset). Accessibility, best practices and SEO must each score 100;
performance, which depends on the machine, is only printed.

usage: lighthouse.py LIGHTHOUSE DIR

LIGHTHOUSE is Lighthouse's command; DIR holds the page, index.html, and what
it loads. Lighthouse or Chromium missing skips the test (exit status 77),
saying which; it fails it (exit status 1) if MATRICE_TEST_ALL is set, as
every test must run. A set-up of its own that breaks, as a temporary folder
that cannot be made, ends it with 99, a failure that is not the page's.
"""
import json
import os
import shutil
import subprocess
import sys

# The module beside this script, read without leaving its bytecode in the
# sources.
sys.dont_write_bytecode = True
from page import CHROMIUM, fail, scratch, serve, skip, tools

BROWSER = "/usr/bin/chromium"
REQUIRED = ["accessibility", "best-practices", "seo"]
FORMS = {"phone": [], "desktop": ["--preset=desktop"]}


def report(command, url, form, tmp):
    """Lighthouse's report of the page at url on form, with its temporary
    files in tmp; Lighthouse fails where it could not load or score the page
    at all. Chromium runs headless, with the flags of every page test."""
    run = subprocess.run(
        [command, url, "--quiet", "--output=json", "--output-path=stdout",
         "--no-enable-error-reporting",
         "--chrome-flags=" + " ".join(["--headless"] + CHROMIUM),
         "--only-categories=performance," + ",".join(REQUIRED)] + FORMS[form],
        env=dict(os.environ, CHROME_PATH=BROWSER, TMPDIR=tmp),
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        fail(f"{form}: Lighthouse ended with status {run.returncode}: "
             + run.stderr.strip())
    return json.loads(run.stdout)


def faults(r):
    """What keeps a required category below 100: each audit that counts in
    its score and falls short of 1, or has none, as one that could not run
    has; else the category's score itself."""
    for name in REQUIRED:
        category = r["categories"][name]
        if category["score"] == 1:
            continue
        told = False
        for ref in category["auditRefs"]:
            audit = r["audits"][ref["id"]]
            if ref["weight"] > 0 and audit["score"] != 1:
                error = audit.get("errorMessage")
                told = True
                yield (f"{category['title']}: {audit['id']}: {audit['title']}"
                       + (f" ({error})" if error else ""))
        if not told:
            yield f"{category['title']}: scored {category['score']}"


def main(args):
    if len(args) != 2:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    command, folder = args[0], os.path.abspath(args[1])
    if not os.access(command, os.X_OK):
        skip(f"no Lighthouse at {command}, {tools('npm', 'release')}")
    if not os.access(BROWSER, os.X_OK):
        skip(f"{BROWSER} is missing, {tools('apt', 'web')}")
    # Lighthouse's and Chromium's temporary files, which a Chromium that
    # fails to start leaves behind.
    tmp = scratch("matrice-lighthouse-")
    failed = 0
    try:
        url = serve(folder)
        for form in FORMS:
            r = report(command, url, form, tmp)
            scores = (f"{c['title']} "
                      + ("none" if c["score"] is None else str(round(c["score"] * 100)))
                      for c in r["categories"].values())
            print(f"{form}, Lighthouse {r['lighthouseVersion']}: " + ", ".join(scores))
            for warning in r["runWarnings"]:
                print(f"  warning: {warning}")
            for fault in faults(r):
                print(f"  FAILED: {fault}")
                failed = 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
