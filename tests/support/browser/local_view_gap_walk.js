// A recording with a damaged picture and, later, a hole that lost packets
// left (and pictures after it that refer to lost ones), played across in
// Debian's Chromium, headless, at 4x: the page skips the damage once, tells
// the hole as a stretch with nothing recorded, and plays on after each. Then
// the server goes while the page still has video to play: the page says
// why playback stopped, and that stays while the video plays on.
//
//   node local_view_gap_walk.js NODE_MODULES URL PASSWORD SCREENS_DIR PLAN
//
// PLAN is JSON: {"camera": the camera's id, "stopPath": a file the walk
// writes once it has crossed the hole (held paused), for the caller to end
// the server; "gapTo": the wall clock (ms) where the hole's notice ends}.
// The pictures carry their number (make_counter_clip.sh). Prints what it saw
// as JSON; exits 0 when the walk ran to its end.
'use strict';

const fs = require('fs');
const path = require('path');

const [nodeModules, baseUrl, password, screens, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const {chromium} = require(path.join(nodeModules, 'playwright-core'));
const {launchChromium} = require('./chromium');
const {readPicture, watchNotes} = require('./page_probes');

// Waits are for conditions only; this bounds one that never comes true.
const kWait = {timeout: 120 * 1000};
// How long the page keeps a notice of what playback skipped (viewer.js),
// and a margin past it.
const kNoticeMs = 10000 + 2000;

const seen = {steps: [], consoleErrors: []};
function check(name, ok, detail) {
  seen.steps.push({name, ok: Boolean(ok), detail: detail === undefined ? null : detail});
}

function status(page) {
  return page.evaluate(() => document.getElementById('player-status').textContent);
}

// Until the page's clock (the wall clock of what plays) is past `after`.
function clockPast(page, after) {
  return page.waitForFunction((at) => {
    const clock = document.getElementById('clock').getAttribute('datetime');
    return clock && new Date(clock).getTime() > at;
  }, after, kWait);
}

async function walk(page, origin) {
  await page.goto(baseUrl);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL(origin + '/'), page.click('#login-button')]);
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.click('#day-previous');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length === 1, null, kWait);
  await page.evaluate(watchNotes);
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  const span = await page.evaluate(() => document.querySelector('.timeline-span').getBoundingClientRect().toJSON());
  await page.mouse.click(span.left, span.top + span.height / 2);
  await page.selectOption('#speed', '4');

  // Across the damage and up to the hole's notice.
  await page.waitForFunction(() => window.walkNotes.some((note) => /^(No recording from |The recording ends)/.test(note)) ||
                                 document.getElementById('player-status').classList.contains('error'),
                             null, kWait);
  // Held there while the server goes, so that it goes before the notice.
  await page.click('#pause-button');
  seen.crossed = {notes: await page.evaluate(() => window.walkNotes), status: await status(page)};
  if (!seen.crossed.notes.some((note) => /^No recording from /.test(note))) {
    throw new Error('playback stopped before the hole');
  }
  // Enough video after the hole to play past its notice's time once the
  // server is gone.
  const buffered = await page.waitForFunction(() => {
    const video = document.getElementById('video');
    const ranges = video.buffered;
    return ranges.length && ranges.end(ranges.length - 1) - video.currentTime > 16;
  }, null, kWait).then(() => true, () => false);
  check('the page holds the video after the hole', buffered);
  fs.writeFileSync(plan.stopPath, '');
  await page.waitForFunction(() => document.getElementById('player-status').classList.contains('error'), null, kWait);
  seen.stopped = await status(page);
  // What playback learnt of the server reaches the camera list too.
  await page.waitForFunction(() => {
    const states = [...document.querySelectorAll('.camera-state')].map((item) => item.textContent);
    return states.length && states.every((state) => state === 'Server stopped' || state === 'State unknown');
  }, null, kWait).catch(() => {});
  seen.states = await page.$$eval('.camera-state', (items) => items.map((item) => item.textContent));
  await page.click('#pause-button');
  await clockPast(page, plan.gapTo + kNoticeMs);
  seen.afterNotice = await status(page);
  await page.click('#pause-button');
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return video.paused && !video.seeking && video.readyState >= 2;
  }, null, kWait);
  seen.paused = await page.evaluate(readPicture);
  seen.notes = await page.evaluate(() => window.walkNotes);
  await page.screenshot({path: path.join(screens, 'local_view_gap.png')});
}

async function main() {
  fs.mkdirSync(screens, {recursive: true});
  const browser = await launchChromium(chromium);
  try {
    const context = await browser.newContext({viewport: {width: 1024, height: 700}});
    const origin = new URL(baseUrl).origin;
    await context.route('**/*', (route) => {
      if (new URL(route.request().url()).origin === origin) return route.continue();
      return route.abort();
    });
    const page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') seen.consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => seen.consoleErrors.push(String(error)));
    try {
      await walk(page, origin);
    } catch (error) {
      seen.lastNotes = await page.evaluate(() => window.walkNotes).catch(() => null);
      throw error;
    }
  } finally {
    await browser.close();
  }
}

main()
    .catch((error) => {
      check('the walk ran to its end', false, String(error && error.stack || error));
    })
    .finally(() => {
      process.stdout.write(JSON.stringify(seen));
      process.exitCode = seen.steps.every((step) => step.ok) ? 0 : 1;
    });
