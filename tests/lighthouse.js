// The page as Lighthouse scores it, served from 127.0.0.1, in Debian's
// Chromium: on a phone (Lighthouse's default emulation) and on a desktop
// (its desktop preset). Accessibility, best practices and SEO must each
// score 100; performance, which depends on the machine, is only printed.
//
// usage: node lighthouse.js LIGHTHOUSE DIR
//
// LIGHTHOUSE is Lighthouse's command, run by this Node; DIR holds the page,
// index.html, and what it loads. Lighthouse or Chromium missing skips the
// test (exit status 77), saying which; it fails it (exit status 1) if
// MATRICE_TEST_ALL is set, as every test must run. A set-up of its own that
// breaks, as a temporary folder that cannot be made, ends it with 99, a
// failure that is not the page's.
'use strict';
const {execFile, execFileSync} = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const SKIP = 77;
const FAIL = 1;
const FRAMEWORK_FAILURE = 99;
const CHROMIUM = '/usr/bin/chromium';
const REQUIRED = ['accessibility', 'best-practices', 'seo'];
const FORMS = {phone: [], desktop: ['--preset=desktop']};
// The list of kind (apt or npm) of need in tests/tools that holds what is
// missing, for a message, and the command that prints it.
function tools(kind, need) {
  return `one of the tools of "${kind} ${need}" in tests/tools ` +
    `(sh tests/tools.sh get ${kind} ${need})`;
}

function fail(why) {
  console.log('FAILED: ' + why);
  process.exit(FAIL);
}

function skip(why) {
  if (process.env.MATRICE_TEST_ALL) {
    fail(`${why}, and every test must run (MATRICE_TEST_ALL)`);
  }
  console.log('skipped: ' + why);
  process.exit(SKIP);
}

function frameworkFailure(why) {
  console.log('FAILED: the set-up, not the page: ' + why);
  process.exit(FRAMEWORK_FAILURE);
}

// An HTTP server of folder on 127.0.0.1, on a free port. The types carry no
// charset: the page must name its own, as it must where a host names none.
function serve(folder) {
  const types = {'.html': 'text/html', '.js': 'text/javascript'};
  const server = http.createServer((req, res) => {
    const file = path.join(folder, new URL(req.url, 'http://host').pathname);
    fs.readFile(file, (err, data) => {
      res.writeHead(err ? 404 : 200, {
        'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      });
      res.end(err ? '' : data);
    });
  });
  return new Promise(done => server.listen(0, '127.0.0.1', () => done(server)));
}

// Lighthouse's report (its JSON) of the page at url on form, with its flags
// and its temporary files in tmp; Lighthouse fails where it could not load
// or score the page at all. Chromium runs headless, with the flags of every
// page test, which page.py, beside this script, gives.
function lighthouse(command, url, form, flags, tmp) {
  const chromium = ['--headless'].concat(execFileSync('python3',
    [path.join(__dirname, 'page.py'), '--chromium-flags'],
    {encoding: 'utf8'}).trim().split(' '));
  const args = [command, url, '--quiet', '--output=json',
    '--output-path=stdout', '--no-enable-error-reporting',
    '--chrome-flags=' + chromium.join(' '),
    '--only-categories=performance,' + REQUIRED.join(','), ...flags];
  const env = {...process.env, CHROME_PATH: CHROMIUM, TMPDIR: tmp};
  return new Promise((done, failed) => execFile(process.execPath, args,
    {env, maxBuffer: 1 << 28}, (err, stdout) => {
      if (err) failed(new Error(`${form}: ${err.message}`));
      else done(JSON.parse(stdout));
    }));
}

async function main() {
  const args = process.argv.slice(2);
  if (args.length !== 2) {
    console.error('usage: node lighthouse.js LIGHTHOUSE DIR');
    return 2;
  }
  const [command, folder] = args;
  if (!fs.existsSync(command)) {
    skip(`no Lighthouse at ${command}, ${tools('npm', 'release')}`);
  }
  try {
    fs.accessSync(CHROMIUM, fs.constants.X_OK);
  } catch {
    skip(`${CHROMIUM} is missing, ${tools('apt', 'web')}`);
  }
  // Lighthouse's and Chromium's temporary files, which a Chromium that fails
  // to start leaves behind.
  let tmp;
  try {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'matrice-lighthouse-'));
  } catch (err) {
    frameworkFailure(`no temporary folder: ${err.message}`);
  }
  const server = await serve(path.resolve(folder));
  const url = `http://127.0.0.1:${server.address().port}/index.html`;
  let failed = 0;
  try {
    for (const [form, flags] of Object.entries(FORMS)) {
      const report = await lighthouse(command, url, form, flags, tmp);
      const scores = Object.values(report.categories).map(c =>
        `${c.title} ${c.score === null ? 'none' : Math.round(c.score * 100)}`);
      console.log(`${form}, Lighthouse ${report.lighthouseVersion}: ` +
        scores.join(', '));
      for (const warning of report.runWarnings) {
        console.log(`  warning: ${warning}`);
      }
      // An audit that counts in its category's score fails below 1, or
      // with none, as one that could not run has.
      for (const id of REQUIRED) {
        const category = report.categories[id];
        if (category.score === 1) continue;
        failed = 1;
        for (const ref of category.auditRefs) {
          const audit = report.audits[ref.id];
          if (ref.weight > 0 && audit.score !== 1) {
            const error = audit.errorMessage ? ` (${audit.errorMessage})` : '';
            console.log(`  FAILED: ${category.title}: ${audit.id}: ` +
              audit.title + error);
          }
        }
      }
    }
  } finally {
    server.close();
    fs.rmSync(tmp, {recursive: true, force: true});
  }
  return failed;
}

main().then(status => process.exit(status), err => fail(err.message));
