// A person's walk through the local view in Debian's Chromium, headless:
// the login page, a wrong and a right password, the camera list (also at a
// phone's width), logging out. Prints what it saw as JSON and exits 0 when
// every step went as expected; screenshots go into the given folder.
//
//   node local_view_walk.js NODE_MODULES URL PASSWORD SCREENS_DIR
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const [nodeModules, baseUrl, password, screens] = process.argv.slice(2);
const {chromium} = require(path.join(nodeModules, 'playwright-core'));

const kChromium = '/usr/bin/chromium';
const kArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const seen = {steps: [], outside: [], consoleErrors: []};
function check(name, ok, detail) {
  seen.steps.push({name, ok: Boolean(ok), detail: detail === undefined ? null : detail});
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'local-view-profile-'));
  fs.mkdirSync(screens, {recursive: true});
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium,
    headless: true,
    args: kArgs,
    viewport: {width: 1024, height: 700},
  });
  try {
    const origin = new URL(baseUrl).origin;
    // Nothing may be fetched from anywhere but the service.
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (new URL(url).origin === origin) return route.continue();
      seen.outside.push(url);
      return route.abort();
    });
    const page = context.pages()[0] || (await context.newPage());
    page.on('console', (message) => {
      if (message.type() === 'error') seen.consoleErrors.push(message.text());
    });

    await page.goto(baseUrl);
    check('the page asks to log in first', new URL(page.url()).pathname === '/login', page.url());
    await page.screenshot({path: path.join(screens, 'local_view_login.png')});

    await page.fill('#password', password + 'x');
    await Promise.all([page.waitForLoadState('load'), page.click('#login-button')]);
    const error = await page.textContent('.error').catch(() => null);
    check('a wrong password is refused', error === 'Wrong password.', error);
    await page.screenshot({path: path.join(screens, 'local_view_login_failed.png')});
    // The browser reports the refused login's 401 as an error: expected.
    seen.consoleErrors = [];

    await page.fill('#password', password);
    await Promise.all([page.waitForURL(origin + '/'), page.click('#login-button')]);
    await page.waitForSelector('#cameras li.camera');
    const names = await page.$$eval('.camera-name', (items) => items.map((item) => item.textContent));
    const states = await page.$$eval('.camera-state', (items) => items.map((item) => item.textContent));
    check('the camera list shows the configured cameras', names.length === 3, names);
    seen.names = names;
    seen.states = states;
    const injected = await page.$$eval('.camera-name img, .camera-name script', (items) => items.length);
    check('a camera name is shown as text, never as markup', injected === 0, injected);
    const cookies = await context.cookies();
    const session = cookies.find((cookie) => cookie.name === 'lv_session');
    check('the session cookie is HttpOnly and SameSite=Strict',
          session && session.httpOnly && session.sameSite === 'Strict', session && session.sameSite);
    const scriptSeesCookie = await page.evaluate(() => document.cookie.includes('lv_session'));
    check('the page\'s script cannot read the session', !scriptSeesCookie, scriptSeesCookie);
    await page.screenshot({path: path.join(screens, 'local_view_cameras.png'), fullPage: true});

    await page.setViewportSize({width: 390, height: 844});
    await page.reload();
    await page.waitForSelector('#cameras li.camera');
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    check('a phone\'s width needs no sideways scrolling', overflow <= 0, overflow);
    await page.screenshot({path: path.join(screens, 'local_view_cameras_phone.png'), fullPage: true});

    await Promise.all([page.waitForURL(origin + '/login'), page.click('#logout-button')]);
    check('logging out leads back to the login page', new URL(page.url()).pathname === '/login', page.url());
    await page.goto(baseUrl);
    check('after logging out the list needs a login again', new URL(page.url()).pathname === '/login', page.url());
    check('nothing was fetched from outside', seen.outside.length === 0, seen.outside);
  } finally {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().then(
    () => {
      process.stdout.write(JSON.stringify(seen) + '\n');
      process.exit(seen.steps.every((step) => step.ok) ? 0 : 1);
    },
    (error) => {
      seen.error = String(error && error.stack || error);
      process.stdout.write(JSON.stringify(seen) + '\n');
      process.exit(2);
    });
