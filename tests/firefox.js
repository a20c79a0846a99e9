// Firefox for browser.py: Debian's firefox-esr, headless, driven over
// WebDriver BiDi by puppeteer-core, with no driver of its own.
// usage: node firefox.js NODE_MODULES FIREFOX
// NODE_MODULES holds puppeteer-core; FIREFOX is the browser's program.
// Reads commands, a JSON array a line, [name, args...], on standard input, and
// answers each with a line of JSON, {"value": ...} or {"error": "..."}; the
// commands are the members that browser.py gives every browser, as it says,
// and preload, a script to run in each page before the page's own. The end
// of the input, as browser.py quits or is gone, closes the browser, as a
// failure does, so that its profile leaves no folder behind.
'use strict';
const path = require('path');
const readline = require('readline');
const puppeteer = require(path.join(process.argv[2], 'puppeteer-core'));

(async () => {
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: process.argv[3], headless: true});
  try {
    const page = await browser.newPage();
    // What the page writes to the browser's console, and its uncaught errors.
    const log = [];
    page.on('console', m => log.push(`${m.type()}: ${m.text()}`));
    page.on('pageerror', e => log.push(`error: ${e.message}`));
    const commands = {
      preload: script => page.evaluateOnNewDocument(script),
      navigate: async url => {
        await page.goto(url);
      },
      run: (body, ...args) => page.evaluate(
        `(function() {\n${body}\n}).apply(null, ${JSON.stringify(args)})`),
      keys: async (keys, hold) => {
        if (hold)
          await page.keyboard.down(hold);
        for (const key of keys)
          await page.keyboard.press(key);
        if (hold)
          await page.keyboard.up(hold);
      },
      hold: async (key, n) => {
        for (let i = 0; i < n; i++) {
          if (i)
            await new Promise(done => setTimeout(done, 200));
          await page.keyboard.down(key);
        }
        await page.keyboard.up(key);
      },
      click: id => page.click(`[id="${id}"]`),
      double_click: id => page.click(`[id="${id}"]`, {count: 2}),
      drag: async (x1, y1, x2, y2) => {
        await page.mouse.move(x1, y1);
        await page.mouse.down();
        await page.mouse.move(x2, y2, {steps: 5});
        await page.mouse.up();
      },
      viewport: async (width, height) => {
        try {
          await page.setViewport({width, height});
        } catch (e) {
          // Puppeteer sets the screen's orientation with the viewport, a
          // command that Firefox 140 (ESR) lacks: the viewport alone then,
          // through the page's BiDi browsing context.
          if (!/unknown command emulation\.setScreenOrientationOverride/.test(e.message))
            throw e;
          await page.mainFrame().browsingContext.setViewport(
            {viewport: {width, height}});
        }
      },
      console: () => log.splice(0),
    };
    const input = readline.createInterface({input: process.stdin});
    // A broken pipe to browser.py, gone, ends the input too.
    process.stdout.on('error', () => input.close());
    for await (const line of input) {
      const [name, ...args] = JSON.parse(line);
      let answer;
      try {
        answer = {value: await commands[name](...args) ?? null};
      } catch (e) {
        answer = {error: `${name}: ${e.message}`};
      }
      process.stdout.write(JSON.stringify(answer) + '\n');
    }
  } finally {
    await browser.close();
  }
})().catch(e => {
  console.error(e);
  process.exitCode = 1;
});
