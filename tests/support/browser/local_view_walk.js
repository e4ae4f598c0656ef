// A person's walk through the local view in Debian's Chromium, headless: the
// login page, a wrong and a right password, the camera list, a camera
// without video, the live video of a camera that has it, its recording of a
// past day (the timeline and its zoom, playback from a moment, pause, speed,
// crossing a gap), the download of a range, the pages at a phone's width,
// logging out.
// Prints what it saw as JSON and exits 0 when every step went as expected;
// screenshots go into the given folder, the downloaded file where the caller
// says.
//
//   node local_view_walk.js NODE_MODULES URL PASSWORD SCREENS_DIR PLAN
//
// PLAN is JSON: {"camera": id with video, "blind": id without, "today" and
// "day" (of the recording) as "YYYY-MM-DD", "dayFrom" and "dayTo": the
// day's bounds in ms, "frames": pictures in the clip's loop,
// "download": {"from", "to"} as a datetime-local input takes them,
// "downloadPath": where the file goes}. The pictures carry their number
// (make_counter_clip.sh), which the walk reads from a canvas. Other walks
// name their "kind"; "camera" ({"camera", "recordedFrom": ms, where the
// recording of the day before starts}) plays a camera's own stream live and
// from a click on the timeline; "serverStops" ({"camera", "playingPath"})
// plays a camera live, writes playingPath once it plays and waits for the
// page to say why the picture stopped;
// "cut" ({"camera"}) plays a camera live through a relay whose connections
// it cuts; "gapThenStop" ({"camera", "playingPath", "noticeMs"}) plays
// across a gap, writes playingPath and waits for the server to stop;
// "slowLive" ({"camera", "pictures"}) watches a camera live until that many
// pictures after the first it showed are on the screen, and says which it
// showed, where it jumped and what the badge said meanwhile; "twoHoles"
// ({"camera"}) plays yesterday's recording of three pieces from its start
// until the notices of the two holes between them show together. URL may be
// https: the test's own certificate is then accepted.
'use strict';

const fs = require('fs');
const path = require('path');

const [nodeModules, serverUrl, password, screens, planText] = process.argv.slice(2);
// The page's address: the server's, or a cutter's before it (cut).
let baseUrl = serverUrl;
const plan = JSON.parse(planText);
const {chromium} = require(path.join(nodeModules, 'playwright-core'));
const {launchChromium} = require('./chromium');
const {readPicture, watchNotes} = require('./page_probes');
const {startRelay} = require('./tcp_relay');

// Waits are for conditions only; this bounds a wait that never comes true
// (a slow sanitizer build still needs far less).
const kWait = {timeout: 120 * 1000};

const seen = {steps: [], outside: [], consoleErrors: []};
function check(name, ok, detail) {
  seen.steps.push({name, ok: Boolean(ok), detail: detail === undefined ? null : detail});
}

// The media time once it has gone past `after`.
async function playedPast(page, after) {
  await page.waitForFunction((t) => {
    const video = document.getElementById('video');
    return !video.paused && video.readyState >= 2 && video.currentTime > t;
  }, after, kWait);
  return page.evaluate(() => document.getElementById('video').currentTime);
}

// Once the paused picture is there to read.
async function pausedPicture(page) {
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return video.paused && !video.seeking && video.readyState >= 2 &&
        document.getElementById('clock').hasAttribute('datetime');
  }, null, kWait);
  return page.evaluate(readPicture);
}

// Clicks the timeline at a wall-clock moment of the plan's day; the page
// rounds it to the second.
async function clickTimeline(page, moment) {
  const timeline = page.locator('#timeline');
  await timeline.scrollIntoViewIfNeeded();
  const box = await timeline.boundingBox();
  const x = ((moment - plan.dayFrom) / (plan.dayTo - plan.dayFrom)) * box.width;
  await page.mouse.click(box.x + x, box.y + box.height / 2);
}

// What the timeline shows: its box, the spans drawn (where they lie, as
// shares of its width) and the labelled marks (their text and x).
async function readTimeline(page) {
  return page.evaluate(() => {
    const box = document.getElementById('timeline').getBoundingClientRect();
    return {
      x: box.left,
      y: box.top,
      width: box.width,
      height: box.height,
      hours: document.querySelectorAll('.timeline-hours .tick.hour').length,
      labels: [...document.querySelectorAll('.timeline-hours .tick.labelled')].map(
          (tick) => ({text: tick.textContent, x: tick.getBoundingClientRect().left - box.left})),
      spans: [...document.querySelectorAll('.timeline-span')].map((span) => {
        const drawn = span.getBoundingClientRect();
        return {
          start: Number(span.dataset.start),
          end: Number(span.dataset.end),
          left: (drawn.left - box.left) / box.width,
          right: (drawn.right - box.left) / box.width,
          title: span.title,
        };
      }),
    };
  });
}

// A label's or the pointer's "HH:MM[:SS]" on the plan's day, in ms.
function dayMoment(page, text) {
  return page.evaluate(([day, time]) => new Date(`${day}T${time.length === 5 ? time + ':00' : time}`).getTime(),
                       [plan.day, text]);
}

// The scale the labels show: ms at x = 0 and ms per pixel, from the first
// and last labels as a person reads them.
async function labelScale(page, timeline) {
  const first = timeline.labels[0];
  const last = timeline.labels[timeline.labels.length - 1];
  const firstMs = await dayMoment(page, first.text);
  const lastMs = await dayMoment(page, last.text);
  const perPixel = (lastMs - firstMs) / (last.x - first.x);
  return {atZero: firstMs - first.x * perPixel, perPixel};
}

// The part of the day the timeline shows, as its labels tell it: {from, to}
// in ms, the labels and how many recordings are drawn.
async function shownRange(page) {
  const timeline = await readTimeline(page);
  const scale = await labelScale(page, timeline);
  return {
    from: scale.atZero,
    to: scale.atZero + scale.perPixel * timeline.width,
    labels: timeline.labels.map((label) => label.text),
    spans: timeline.spans.length,
  };
}

async function pointerText(page) {
  return page.evaluate(() => {
    const pointer = document.getElementById('timeline-pointer');
    return pointer.hidden ? null : document.getElementById('timeline-pointer-time').textContent;
  });
}

// A finger on the screen through the browser's own touch input: down,
// moved in steps, up.
async function touch(cdp, type, x, y) {
  await cdp.send('Input.dispatchTouchEvent', {type, touchPoints: type === 'touchEnd' ? [] : [{x, y}]});
}

async function touchDrag(cdp, x, y, by) {
  await touch(cdp, 'touchStart', x, y);
  for (let step = 1; step <= 10; ++step) await touch(cdp, 'touchMove', x + (by * step) / 10, y);
  await touch(cdp, 'touchEnd');
}

async function noSidewaysScrolling(page, what) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(`${what} needs no sideways scrolling at a phone's width`, overflow <= 0, overflow);
}

// An iPhone's view: its width, touch, and only ManagedMediaSource (a shim
// over Chromium's MediaSource that behaves as WebKit's does where the page
// can tell: it opens only in an element that cannot be sent to another
// screen, and says when it wants media).
const kPhone = {viewport: {width: 390, height: 844}, hasTouch: true, isMobile: true};
function managedMediaSourceOnly() {
  const Real = window.MediaSource;
  window.walkManaged = {sources: [], openedWithRemotePlayback: 0};
  class ManagedMediaSource extends Real {
    constructor() {
      super();
      this.wanted = true;
      window.walkManaged.sources.push(this);
      this.addEventListener('sourceopen', () => {
        const video = document.getElementById('video');
        if (!video || !video.disableRemotePlayback) window.walkManaged.openedWithRemotePlayback += 1;
        this.dispatchEvent(new Event('startstreaming'));
      });
    }
    get streaming() {
      return this.wanted;
    }
    // What the browser does when it has enough, and when it wants more.
    walkStreaming(wanted) {
      this.wanted = wanted;
      this.dispatchEvent(new Event(wanted ? 'startstreaming' : 'endstreaming'));
    }
  }
  delete window.MediaSource;
  window.ManagedMediaSource = ManagedMediaSource;
}

async function main() {
  fs.mkdirSync(screens, {recursive: true});
  const browser = await launchChromium(chromium);
  try {
    if (plan.kind === 'fallBack') {
      await inContext(browser, {viewport: {width: 1024, height: 700}, timezoneId: plan.timeZone}, fallBackWalk);
    } else if (plan.kind === 'damaged') {
      await inContext(browser, {viewport: {width: 1024, height: 700}}, damagedWalk);
    } else if (plan.kind === 'camera') {
      await inContext(browser, {viewport: {width: 1024, height: 700}}, cameraWalk);
    } else if (plan.kind === 'serverStops') {
      await inContext(browser, {viewport: {width: 1024, height: 700}}, serverStopsWalk);
    } else if (plan.kind === 'cut') {
      const cutter = await startRelay(new URL(serverUrl));
      baseUrl = `http://127.0.0.1:${cutter.port}/`;
      try {
        await inContext(browser, {viewport: {width: 1024, height: 700}}, (context, page, origin) =>
          cutWalk(context, page, origin, cutter));
      } finally {
        cutter.close();
      }
    } else if (plan.kind === 'slowLive') {
      await inContext(browser, {viewport: {width: 1024, height: 700}}, slowLiveWalk);
    } else if (plan.kind === 'gapThenStop') {
      await inContext(browser, {viewport: {width: 1024, height: 700}}, gapThenStopWalk);
    } else if (plan.kind === 'twoHoles') {
      await inContext(browser, {viewport: {width: 1024, height: 700}}, twoHolesWalk);
    } else if (plan.kind === 'liveEdge') {
      seen.liveEdge = {};
      await inContext(browser, {viewport: {width: 1024, height: 700}}, async (context, page, origin) => {
        seen.liveEdge.plain = await liveEdgeWalk(page, origin);
      });
      await inContext(browser, kPhone, async (context, page, origin) => {
        await page.addInitScript(managedMediaSourceOnly);
        seen.liveEdge.managed = await liveEdgeWalk(page, origin);
      });
    } else {
      await inContext(browser, {viewport: {width: 1024, height: 700}, acceptDownloads: true}, walk);
      await inContext(browser, kPhone, phoneWalk);
    }
  } finally {
    await browser.close();
  }
}

// Runs steps in a context of their own, which may fetch only from the
// service.
async function inContext(browser, options, steps) {
  // Over HTTPS the service shows a certificate the test made for itself.
  const context = await browser.newContext({...options, ignoreHTTPSErrors: baseUrl.startsWith('https:')});
  try {
    const origin = new URL(baseUrl).origin;
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (new URL(url).origin === origin) return route.continue();
      seen.outside.push(url);
      return route.abort();
    });
    const page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') seen.consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => seen.consoleErrors.push(String(error)));
    try {
      await steps(context, page, origin);
    } catch (error) {
      // What the page showed when a step went wrong.
      seen.lastState = await page.evaluate(() => {
        const text = (id) => document.getElementById(id) && document.getElementById(id).textContent;
        const video = document.getElementById('video');
        return video && {
          player: text('player-status'), timeline: text('timeline-status'), download: text('download-status'),
          clock: text('clock'), currentTime: video.currentTime, paused: video.paused, readyState: video.readyState,
          buffered: [...Array(video.buffered.length).keys()].map((i) => [video.buffered.start(i), video.buffered.end(i)]),
        };
      }).catch(() => null);
      throw error;
    }
  } finally {
    await context.close();
  }
}

// The walk itself, step by step.
async function walk(context, page, origin) {
  await page.goto(baseUrl);
  check('the page asks to log in first', new URL(page.url()).pathname === '/login', page.url());
  // The start of the recording's day as the browser's local time has it.
  seen.dayFrom = await page.evaluate((day) => new Date(`${day}T00:00:00`).getTime(), plan.day);
  await page.screenshot({path: path.join(screens, 'local_view_login.png')});
  await page.setViewportSize({width: 390, height: 844});
  await noSidewaysScrolling(page, 'the login page');
  await page.screenshot({path: path.join(screens, 'local_view_login_phone.png')});
  await page.setViewportSize({width: 1024, height: 700});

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

  // A camera the server has no video of: the page says why, in the
  // server's words.
  await page.click(`#cameras li.camera[data-id="${plan.blind}"] button`);
  await page.waitForFunction(() => document.getElementById('player-status').textContent !== '' &&
                                 !/^Loading/.test(document.getElementById('timeline-status').textContent),
                             null, kWait);
  seen.blindLive = await page.textContent('#player-status');
  seen.blindTimeline = await page.textContent('#timeline-status');
  check('a camera without live video says so in the server\'s words',
        seen.blindLive === 'The live video cannot be shown: No such camera',
        seen.blindLive);
  check('a camera without recording says so',
        /^The recording of the day cannot be shown: \S/.test(seen.blindTimeline), seen.blindTimeline);
  // The refused requests are reported by the browser as errors: expected.
  seen.consoleErrors = [];

  // Live: it plays, its pictures are not blank and their numbers rise. The
  // page may jump ahead to the live edge at any moment (a loaded machine
  // falls behind): a second later is a second after the first picture read,
  // not after the moment it first played.
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  const liveStart = await playedPast(page, 0);
  const first = await page.evaluate(readPicture);
  const liveLater = await playedPast(page, (first ? first.mediaTime : liveStart) + 1);
  const second = await page.evaluate(readPicture);
  seen.live = {first, second, mediaTimes: [liveStart, liveLater]};
  check('live video plays', liveLater > liveStart, seen.live.mediaTimes);
  check('a live picture is not blank', first && !first.blank && second && !second.blank, seen.live);
  const rise = first && second ? (second.counter - first.counter + plan.frames) % plan.frames : -1;
  check('the live pictures\' numbers rise', rise > 0 && rise < plan.frames / 2, seen.live);
  seen.liveStatus = await page.textContent('#player-status');
  check('live shows no error', seen.liveStatus === '', seen.liveStatus);
  const sound = await page.evaluate(() => {
    const button = document.getElementById('sound-button');
    return {shown: !button.hidden, text: button.textContent, muted: document.getElementById('video').muted};
  });
  check('live with sound starts muted, with a control to unmute', sound.shown && sound.muted, sound);
  await page.click('#sound-button');
  const unmuted = await page.evaluate(() => !document.getElementById('video').muted);
  check('the sound control unmutes', unmuted, unmuted);
  await page.click('#sound-button');
  check('today\'s timeline is the default day', await page.inputValue('#day') === plan.today,
        await page.inputValue('#day'));
  await page.screenshot({path: path.join(screens, 'local_view_cameras.png'), fullPage: true});

  // The recording of the day before.
  await page.click('#day-previous');
  check('the arrow goes to the day before', await page.inputValue('#day') === plan.day, await page.inputValue('#day'));
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length > 0, null, kWait);
  seen.timeline = await readTimeline(page);
  const spans = seen.timeline.spans;
  check('the timeline marks the day\'s hours', seen.timeline.hours === 24, seen.timeline.hours);
  check('the timeline shows two recordings', spans.length === 2, spans);
  if (spans.length !== 2) return;

  // Zoomed in from the whole day while nothing of the day plays (live was
  // watched): ten minutes around the newest recording, not the middle of the
  // day, where nothing was recorded. Zoomed out to an hour from there: the
  // hour keeps the middle of the ten minutes shown. Then the whole day again.
  const newest = Math.max(...spans.map((span) => span.end));
  await page.click('#zoom [data-zoom="600000"]');
  const tenMinutes = await shownRange(page);
  await page.click('#zoom [data-zoom="3600000"]');
  const hour = await shownRange(page);
  await page.click('#zoom [data-zoom="day"]');
  seen.zoomFromDay = {newest, tenMinutes, hour};
  check('zoomed in from the day, the ten minutes shown hold the newest recording',
        tenMinutes.from < newest && newest < tenMinutes.to && tenMinutes.spans > 0, seen.zoomFromDay);
  check('zoomed out to an hour, the hour keeps the middle of the ten minutes shown',
        Math.abs((hour.from + hour.to) / 2 - (tenMinutes.from + tenMinutes.to) / 2) <= 60 * 1000, seen.zoomFromDay);

  // A click plays from that moment; the wall clock the page shows runs.
  const middleOf = (span) => (span.start + span.end) / 2;
  await clickTimeline(page, middleOf(spans[0]));
  const clicked = new Date(await page.inputValue('#download-from')).getTime();
  const playStart = await playedPast(page, 0);
  const startClock = await page.evaluate(() => document.getElementById('clock').getAttribute('datetime'));
  await playedPast(page, playStart + 1);
  const laterClock = await page.evaluate(() => document.getElementById('clock').getAttribute('datetime'));
  seen.clicked = {moment: clicked, clocks: [startClock, laterClock]};
  check('a click on the timeline plays from within the recording',
        clicked >= spans[0].start && clicked <= spans[0].end, seen.clicked);
  check('the wall clock runs while it plays', new Date(laterClock) > new Date(startClock), seen.clicked);
  check('the download range starts at the clicked moment and lasts 10 minutes',
        new Date(await page.inputValue('#download-to')).getTime() - clicked === 10 * 60 * 1000,
        await page.inputValue('#download-to'));

  // Pause: the picture that stays is the one of the clock's moment.
  await page.click('#pause-button');
  seen.paused = await pausedPicture(page);
  check('pause stops playback', (await page.textContent('#pause-button')) === 'Play',
        await page.textContent('#pause-button'));

  // A click while paused shows the picture recorded at that moment.
  await clickTimeline(page, middleOf(spans[1]));
  const seekMoment = new Date(await page.inputValue('#download-from')).getTime();
  // The moment lies half a second after a key frame (the recordings start
  // half a second past a second): once its pictures are in, the page moves
  // the position there from the key frame's.
  await page.waitForFunction((moment) => {
    const clock = document.getElementById('clock').getAttribute('datetime');
    return clock && new Date(clock).getTime() === moment && document.getElementById('video').currentTime > 0;
  }, seekMoment, kWait);
  seen.seeked = {moment: seekMoment, picture: await pausedPicture(page)};

  // 4x: playback goes on at that speed.
  await page.selectOption('#speed', '4');
  await page.click('#pause-button');
  const fastFrom = await playedPast(page, 0);
  await playedPast(page, fastFrom + 2);
  seen.fastRate = await page.evaluate(() => document.getElementById('video').playbackRate);
  check('4x plays at four times the speed', seen.fastRate === 4, seen.fastRate);
  seen.fastStatus = await page.textContent('#player-status');

  // Crossing the gap between the recordings at 8x: the page says so and
  // plays on in the second recording.
  await page.evaluate(watchNotes);
  await page.selectOption('#speed', '8');
  await clickTimeline(page, spans[0].end - 100 * 1000);
  await page.waitForFunction((secondStart) => {
    const clock = document.getElementById('clock').getAttribute('datetime');
    return clock && new Date(clock).getTime() > secondStart;
  }, spans[1].start, kWait);
  seen.gapNotes = await page.evaluate(() => window.walkNotes);
  seen.afterGap = await page.evaluate(readPicture);
  check('crossing a gap says there is no recording',
        seen.gapNotes.some((note) => /^No recording from /.test(note)), seen.gapNotes);
  await page.screenshot({path: path.join(screens, 'local_view_archive.png'), fullPage: true});

  // Zoomed to an hour around the moment playing, the timeline is dragged
  // by mouse: what lay under the pointer moves with it, and nothing new
  // plays.
  const playingFrom = await page.inputValue('#download-from');
  await page.click('#zoom [data-zoom="3600000"]');
  await page.evaluate(() => document.getElementById('timeline').scrollIntoView({block: 'center'}));
  let box = await readTimeline(page);
  const hourScale = await labelScale(page, box);
  seen.hourView = {labels: box.labels.map((label) => label.text), secondsPerPixel: hourScale.perPixel / 1000};
  check('an hour fills the timeline', Math.abs(hourScale.perPixel * box.width - 3600 * 1000) < 60 * 1000,
        seen.hourView);
  const grabX = box.x + box.width * 0.7;
  const middleY = box.y + box.height / 2;
  await page.mouse.move(grabX, middleY);
  const grabbed = await pointerText(page);
  await page.mouse.down();
  for (let step = 1; step <= 10; ++step) await page.mouse.move(grabX - 20 * step, middleY);
  const dragged = await pointerText(page);
  await page.mouse.up();
  await page.mouse.move(grabX, middleY);
  const after = await pointerText(page);
  seen.mouseDrag = {grabbed, dragged, after};
  const draggedBy = (await dayMoment(page, after)) - (await dayMoment(page, grabbed));
  check('the time under the mouse is shown', /^\d\d:\d\d:\d\d$/.test(grabbed || ''), seen.mouseDrag);
  check('what was grabbed stays under the mouse as it drags',
        Math.abs((await dayMoment(page, dragged)) - (await dayMoment(page, grabbed))) <= 2 * hourScale.perPixel,
        seen.mouseDrag);
  check('a drag of 200 pixels moves the hour by as much',
        Math.abs(draggedBy - 200 * hourScale.perPixel) <= 2000, {draggedBy, expected: 200 * hourScale.perPixel});
  check('a drag plays nothing new', (await page.inputValue('#download-from')) === playingFrom,
        await page.inputValue('#download-from'));
  await page.click('#zoom [data-zoom="600000"]');
  box = await readTimeline(page);
  seen.tenMinutes = {labels: box.labels.map((label) => label.text)};
  await page.mouse.move(box.x + box.width * 0.25, middleY);
  await page.screenshot({path: path.join(screens, 'local_view_timeline_10min.png'), fullPage: true});
  await page.mouse.move(0, 0);

  // The download of a range: the file the server made.
  await page.fill('#download-from', plan.download.from);
  await page.fill('#download-to', plan.download.to);
  const [download] = await Promise.all([page.waitForEvent('download', kWait), page.click('#download-button')]);
  await download.saveAs(plan.downloadPath);
  seen.download = {name: download.suggestedFilename(), path: plan.downloadPath};
  await page.waitForFunction(() => /^Saved /.test(document.getElementById('download-status').textContent), null,
                             kWait);
  seen.downloadStatus = await page.textContent('#download-status');

  // The same pages at a phone's width.
  await page.setViewportSize({width: 390, height: 844});
  await noSidewaysScrolling(page, 'the archive');
  await page.screenshot({path: path.join(screens, 'local_view_archive_phone.png'), fullPage: true});
  await page.click('#live-button');
  await playedPast(page, 0);
  await noSidewaysScrolling(page, 'the live video');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({path: path.join(screens, 'local_view_cameras_phone.png'), fullPage: true});

  await Promise.all([page.waitForURL(origin + '/login'), page.click('#logout-button')]);
  check('logging out leads back to the login page', new URL(page.url()).pathname === '/login', page.url());
  await page.goto(baseUrl);
  check('after logging out the list needs a login again', new URL(page.url()).pathname === '/login', page.url());
  check('nothing was fetched from outside', seen.outside.length === 0, seen.outside);
}

async function logIn(page, origin, tap) {
  await page.goto(baseUrl);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL(origin + '/'), tap('#login-button')]);
  await page.waitForSelector('#cameras li.camera');
}

// On a phone (touch, its width, ManagedMediaSource only): live and
// recorded video play; the timeline zoomed to ten minutes and dragged by a
// finger lets a tap pick a moment within 5 s of the one pointed at.
async function phoneWalk(context, page, origin) {
  await page.addInitScript(managedMediaSourceOnly);
  const tap = (selector) => page.tap(selector);
  await logIn(page, origin, tap);
  await tap(`#cameras li.camera[data-id="${plan.camera}"] button`);
  const liveFrom = await playedPast(page, 0);
  await playedPast(page, liveFrom + 1);
  seen.phone = {live: await page.evaluate(readPicture)};
  seen.phone.managed = await page.evaluate(() => ({
    sources: window.walkManaged.sources.length,
    openedWithRemotePlayback: window.walkManaged.openedWithRemotePlayback,
    mediaSource: typeof window.MediaSource,
  }));
  check('on a phone with ManagedMediaSource only, live video plays',
        seen.phone.live && !seen.phone.live.blank && seen.phone.managed.sources > 0, seen.phone);
  check('a managed source is opened only with remote playback off',
        seen.phone.managed.openedWithRemotePlayback === 0, seen.phone.managed);

  await tap('#day-previous');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length > 0, null, kWait);
  await page.evaluate(() => document.getElementById('timeline').scrollIntoView({block: 'center'}));
  let box = await readTimeline(page);
  const cdp = await context.newCDPSession(page);
  const middleY = box.y + box.height / 2;
  // A tap on the whole day: a pixel is minutes there. It is the timeline's
  // alone: playback starts and the page moves under the finger, and nothing
  // that comes there (the day's field, whose picker would open) takes the tap.
  await page.evaluate(() => {
    window.walkStrayTaps = [];
    for (const type of ['click', 'focusin']) {
      document.addEventListener(type, (event) => {
        if (!event.target.closest || !event.target.closest('#timeline')) {
          window.walkStrayTaps.push(`${type} ${event.target.id || event.target.tagName}`);
        }
      }, true);
    }
  });
  const dayTarget = (box.spans[0].start + box.spans[0].end) / 2;
  await page.touchscreen.tap(box.x + ((dayTarget - plan.dayFrom) / (plan.dayTo - plan.dayFrom)) * box.width, middleY);
  const dayPicked = await page.evaluate(() => new Date(document.getElementById('download-from').value).getTime());
  seen.phone.day = {secondsPerPixel: (plan.dayTo - plan.dayFrom) / box.width / 1000, error: dayPicked - dayTarget};
  const playFrom = await playedPast(page, 0);
  await playedPast(page, playFrom + 0.5);
  seen.phone.strayTaps = await page.evaluate(() => window.walkStrayTaps);
  check('a tap on the timeline reaches nothing else on the page', seen.phone.strayTaps.length === 0,
        seen.phone.strayTaps);

  // The managed source has enough: the page asks for no more until it
  // wants more again.
  const asked = [];
  await page.evaluate(() => {
    window.walkAsked = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function(data) {
      window.walkAsked.push(String(data));
      return send.call(this, data);
    };
    window.walkManaged.sources[window.walkManaged.sources.length - 1].walkStreaming(false);
  });
  // Past the point where a plain source would have asked for more (or
  // once the page asked).
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    const ranges = video.buffered;
    return window.walkAsked.length > 0 || (ranges.length && ranges.end(ranges.length - 1) - video.currentTime < 4);
  }, null, kWait);
  asked.push(...(await page.evaluate(() => window.walkAsked.splice(0))));
  await page.evaluate(() => window.walkManaged.sources[window.walkManaged.sources.length - 1].walkStreaming(true));
  await page.waitForFunction(() => window.walkAsked.length > 0, null, kWait);
  seen.phone.askedWhileEnough = asked;
  check('nothing is asked for while the managed source has enough', asked.length === 0, asked);
  seen.phone.box = box;

  // Ten minutes around the moment playing, dragged by a finger.
  await tap('#zoom [data-zoom="600000"]');
  await page.evaluate(() => document.getElementById('timeline').scrollIntoView({block: 'center'}));
  box = await readTimeline(page);
  const before = await labelScale(page, box);
  const playing = await page.inputValue('#download-from');
  await touchDrag(cdp, box.x + box.width * 0.3, box.y + box.height / 2, 90);
  box = await readTimeline(page);
  const scale = await labelScale(page, box);
  seen.phone.tenMinutes = {labels: box.labels.map((label) => label.text), secondsPerPixel: scale.perPixel / 1000};
  check('ten minutes fill the timeline', Math.abs(scale.perPixel * box.width - 600 * 1000) < 10 * 1000,
        seen.phone.tenMinutes);
  check('a finger drags the timeline', Math.abs(before.atZero - scale.atZero - 90 * scale.perPixel) <= 2000,
        {before: before.atZero, after: scale.atZero});
  check('a drag by finger plays nothing new', (await page.inputValue('#download-from')) === playing, playing);

  // A moment 37 s after a labelled minute, inside the recording, tapped
  // where the labels put it.
  let target = null;
  for (const label of box.labels) {
    const moment = (await dayMoment(page, label.text)) + 37 * 1000;
    const x = (moment - scale.atZero) / scale.perPixel;
    if (moment > box.spans[0].start && moment < box.spans[0].end && x > 10 && x < box.width - 10) {
      target = {moment, x};
      break;
    }
  }
  check('the zoomed timeline shows a moment of the recording to tap', target !== null, box.labels);
  if (target === null) return;
  await touch(cdp, 'touchStart', box.x + target.x, box.y + box.height / 2);
  const underFinger = await pointerText(page);
  await touch(cdp, 'touchEnd');
  await page.waitForFunction((old) => document.getElementById('download-from').value !== old, playing, kWait);
  const picked = await page.evaluate(() => new Date(document.getElementById('download-from').value).getTime());
  seen.phone.tap = {target: target.moment, picked, underFinger, error: picked - target.moment};
  check('a tap on a phone\'s width picks the moment within 5 s', Math.abs(picked - target.moment) <= 5000,
        seen.phone.tap);
  check('the time under the finger is shown',
        underFinger !== null && Math.abs((await dayMoment(page, underFinger)) - target.moment) <= 5000,
        seen.phone.tap);
  await playedPast(page, 0);
  await noSidewaysScrolling(page, 'the zoomed timeline');
  await page.screenshot({path: path.join(screens, 'local_view_timeline_10min_phone.png'), fullPage: true});
}

// The day the clock is put back, in a zone that has it: 25 hours, the
// repeated hour twice, each recording where its real time lies.
async function fallBackWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.fill('#day', plan.day);
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length === 2, null, kWait);
  const box = await readTimeline(page);
  const pointed = [];
  for (const span of box.spans) {
    await page.mouse.move(box.x + ((span.left + span.right) / 2) * box.width, box.y + box.height / 2);
    pointed.push(await pointerText(page));
  }
  // Plays from the middle of the second: a time of the hour repeated.
  await page.mouse.click(box.x + ((box.spans[1].left + box.spans[1].right) / 2) * box.width, box.y + box.height / 2);
  await playedPast(page, 0);
  const clock = await page.evaluate(() => document.getElementById('clock').getAttribute('datetime'));
  seen.fallBack = {timeline: box, pointed, clock, clockMs: new Date(clock).getTime()};
  await page.screenshot({path: path.join(screens, 'local_view_fall_back_day.png'), fullPage: true});
}

// A recording with damaged pictures, played through them at 4x: the page
// skips to the next key frame, says so in plain words and plays on.
async function damagedWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.click('#day-previous');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length === 1, null, kWait);
  await page.evaluate(watchNotes);
  const box = await readTimeline(page);
  await page.mouse.click(box.x + box.spans[0].left * box.width, box.y + box.height / 2);
  await page.selectOption('#speed', '4');
  await page.waitForFunction((after) => {
    const clock = document.getElementById('clock').getAttribute('datetime');
    const video = document.getElementById('video');
    return clock && new Date(clock).getTime() > after && !video.paused && video.readyState >= 2;
  }, plan.damagedAt + 3000, kWait);
  await page.click('#pause-button');
  seen.damaged = {
    notes: await page.evaluate(() => window.walkNotes),
    paused: await pausedPicture(page),
    error: await page.evaluate(() => document.getElementById('player-status').classList.contains('error')),
  };
}

// A camera's own stream (segments far larger than a TLS record): live
// plays on, and so does the recording from a click on the timeline.
async function cameraWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  const liveFrom = await playedPast(page, 0);
  const liveTo = await playedPast(page, liveFrom + 3);
  const live = await page.evaluate(readPicture);
  check('camera-sized live video plays', liveTo > liveFrom + 3 && live && !live.blank, {liveFrom, liveTo, live});
  check('live shows no error', (await page.textContent('#player-status')) === '',
        await page.textContent('#player-status'));
  await page.click('#day-previous');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length > 0, null, kWait);
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  const box = await readTimeline(page);
  await page.mouse.click(box.x + ((box.spans[0].left + box.spans[0].right) / 2) * box.width, box.y + box.height / 2);
  await page.waitForFunction((start) => {
    const clock = document.getElementById('clock').getAttribute('datetime');
    return clock && new Date(clock).getTime() >= start;
  }, plan.recordedFrom, kWait);
  const startClock = await page.getAttribute('#clock', 'datetime');
  const playFrom = await playedPast(page, 0);
  const playTo = await playedPast(page, playFrom + 3);
  const laterClock = await page.getAttribute('#clock', 'datetime');
  check('a click on the timeline plays the camera\'s recording',
        playTo > playFrom + 3 && new Date(laterClock) > new Date(startClock), {startClock, laterClock, playFrom, playTo});
  check('playback shows no error', !(await page.evaluate(
      () => document.getElementById('player-status').classList.contains('error'))),
        await page.textContent('#player-status'));
}

// A camera plays live until the server stops (the test stops it once the
// file says the page plays): what the page says then.
async function serverStopsWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await playedPast(page, 0);
  fs.writeFileSync(plan.playingPath, 'playing\n');
  await page.waitForFunction(
      () => document.getElementById('player-status').textContent.startsWith('The live video'), null, kWait);
  seen.stopped = await page.textContent('#player-status');
  // Told by the stream's goodbye, the list shows at once that the server
  // stopped: no poll has failed yet, nor will one be needed.
  seen.afterStop = await page.evaluate(() => ({
    mode: document.getElementById('mode').dataset.mode,
    states: [...document.querySelectorAll('#cameras .camera-state')].map((state) => state.textContent),
    list: document.getElementById('status').textContent,
  }));
  await page.screenshot({path: path.join(screens, 'local_view_server_stopped.png'), fullPage: true});

}

// The page plays a camera live; its connections are cut while the server
// runs on: the page says the connection was lost and no longer calls it
// live, then opens the stream again and is live by itself.
async function cutWalk(context, page, origin, cutter) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await playedPast(page, 0);
  cutter.cut();
  const cutAt = Date.now();
  await page.waitForFunction(() => document.getElementById('mode').dataset.mode === 'stopped' &&
                                 document.getElementById('player-status').textContent ===
                                     'The live video stopped: the connection to the server was lost.',
                             null, kWait);
  const lostMs = Date.now() - cutAt;
  let backMs = null;
  try {
    await page.waitForFunction(() => {
      const video = document.getElementById('video');
      return document.getElementById('mode').dataset.mode === 'live' &&
          document.getElementById('mode').textContent === 'Live' &&
          document.getElementById('player-status').textContent === '' && !video.paused && video.readyState >= 2;
    }, null, kWait);
    backMs = Date.now() - cutAt;
  } catch (error) {
    // told below
  }
  const played = backMs === null ? null : await playedPast(page, await page.evaluate(
      () => document.getElementById('video').currentTime));
  seen.cut = {lostMs, backMs, played, state: await page.evaluate(() => ({
    mode: document.getElementById('mode').dataset.mode,
    player: document.getElementById('player-status').textContent,
  }))};
  check('cut off, the page says the connection was lost', true, seen.cut);
  check('the page is live again by itself', backMs !== null && played !== null, seen.cut);
}

// Playback of yesterday's first recording at 8x crosses the gap to the
// second; once the page says so, playingPath is written and the test stops
// the server. What was buffered plays on past the gap notice's time, and
// the text that says why playback stopped stays.
async function gapThenStopWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.click('#day-previous');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length === 2, null, kWait);
  const box = await readTimeline(page);
  await page.mouse.click(box.x + box.spans[0].left * box.width, box.y + box.height / 2);
  await page.selectOption('#speed', '8');
  await page.waitForFunction(
      () => [...document.querySelectorAll('#player-notices li')].some((item) => /^No recording from /.test(item.textContent)),
      null, kWait);
  fs.writeFileSync(plan.playingPath, 'crossed\n');
  await page.waitForFunction(
      () => document.getElementById('player-status').textContent.startsWith('Playback stopped'), null, kWait);
  // Played on to past the time the gap's notice goes, or to the end of
  // what was buffered.
  const past = box.spans[1].start + plan.noticeMs + 2000;
  await page.waitForFunction((after) => {
    const video = document.getElementById('video');
    const clock = Date.parse(document.getElementById('clock').getAttribute('datetime') || '');
    const ranges = video.buffered;
    const end = ranges.length ? ranges.end(ranges.length - 1) : 0;
    return clock > after || video.ended || (!video.seeking && end - video.currentTime < 0.5);
  }, past, kWait);
  seen.gapThenStop = {
    past,
    clock: await page.evaluate(() => Date.parse(document.getElementById('clock').getAttribute('datetime') || '')),
    status: await page.textContent('#player-status'),
    video: await page.evaluate(() => {
      const video = document.getElementById('video');
      const ranges = [...Array(video.buffered.length).keys()].map((i) => [video.buffered.start(i), video.buffered.end(i)]);
      return {time: video.currentTime, readyState: video.readyState, ended: video.ended, buffered: ranges};
    }),
  };
}

// Yesterday's recording of three pieces, the middle one short, played from
// its start: the holes come one after the other, and the notice of the
// first still shows when the second's comes.
async function twoHolesWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.click('#day-previous');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length === 3, null, kWait);
  await page.click('#zoom [data-zoom="600000"]');
  const box = await readTimeline(page);
  await page.mouse.click(box.x + box.spans[0].left * box.width + 1, box.y + box.height / 2);
  await page.waitForFunction(() => document.querySelectorAll('#player-notices li').length === 2, null, kWait);
  seen.twoHoles = {
    shown: await page.$$eval('#player-notices li', (items) => items.map((item) => item.textContent)),
    status: await page.textContent('#player-status'),
  };
}

// How far playback stays behind the newest media the page has: read right
// after the page handled each segment appended (this listener is added
// after the page's own, which the page adds as soon as it has the buffer),
// where the lag is greatest, and at each picture shown. Whether it plays
// there: not while it is moved to another moment or waits for pictures.
function liveEdgeProbe() {
  window.walkEdge = {segments: [], pictures: [], stalls: 0};
  const behind = (video, at) => {
    const ranges = video.buffered;
    return ranges.length ? ranges.end(ranges.length - 1) - at : null;
  };
  const Source = window.MediaSource || window.ManagedMediaSource;
  const addSourceBuffer = Source.prototype.addSourceBuffer;
  Source.prototype.addSourceBuffer = function(...args) {
    const buffer = addSourceBuffer.apply(this, args);
    queueMicrotask(() => buffer.addEventListener('updateend', () => {
      const video = document.getElementById('video');
      const lag = behind(video, video.currentTime);
      const playing = !video.paused && !video.seeking && video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA;
      if (lag !== null) window.walkEdge.segments.push({at: video.currentTime, behind: lag, playing});
    }));
    return buffer;
  };
  document.addEventListener('DOMContentLoaded', () => {
    const video = document.getElementById('video');
    // Out of pictures while playing, not while moving to another moment.
    video.addEventListener('waiting', () => {
      if (!video.seeking) ++window.walkEdge.stalls;
    });
    const onPicture = (now, picture) => {
      const lag = behind(video, picture.mediaTime);
      if (lag !== null) window.walkEdge.pictures.push({at: picture.mediaTime, behind: lag});
      video.requestVideoFrameCallback(onPicture);
    };
    video.requestVideoFrameCallback(onPicture);
  });
}

// What the probe saw since it was last asked.
function takeLiveEdge() {
  const edge = window.walkEdge;
  const taken = {segments: edge.segments, pictures: edge.pictures, stalls: edge.stalls};
  Object.assign(edge, {segments: [], pictures: [], stalls: 0});
  return taken;
}

// What the probe saw since it was last asked, once the video played the
// given seconds of media there.
async function playedLive(page, seconds) {
  await page.waitForFunction((span) => {
    const playing = window.walkEdge.segments.filter((segment) => segment.playing);
    return playing.length > 1 && playing[playing.length - 1].at - playing[0].at >= span;
  }, seconds, kWait);
  return page.evaluate(takeLiveEdge);
}

// A camera's live video from the click on it: three seconds of media played
// from the start, then three more after playback was put 0.55 s behind the
// newest picture, as a stall or a page busy elsewhere leaves it.
async function liveEdgeWalk(page, origin) {
  await page.addInitScript(liveEdgeProbe);
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  const joined = await playedLive(page, 3);
  await page.evaluate(() => {
    const video = document.getElementById('video');
    video.currentTime = video.buffered.end(video.buffered.length - 1) - 0.55;
  });
  const held = await playedLive(page, 3);
  return {joined, held, status: await page.textContent('#player-status')};
}

// Notes, in the page, the number of every picture the video presents, every
// badge shown from the first picture on, and where the page moved the video
// (the number of pictures shown before it).
function watchSlowLive(readPicture) {
  window.walkSlow = {shown: [], modes: [], jumps: []};
  const video = document.getElementById('video');
  video.addEventListener('seeking', () => window.walkSlow.jumps.push(window.walkSlow.shown.length));
  const mode = document.getElementById('mode');
  const next = () => video.requestVideoFrameCallback(() => {
    const picture = readPicture();
    const shown = window.walkSlow.shown;
    if (picture && !picture.blank && shown[shown.length - 1] !== picture.counter) shown.push(picture.counter);
    next();
  });
  next();
  new MutationObserver(() => {
    if (window.walkSlow.shown.length) window.walkSlow.modes.push(mode.dataset.mode);
  }).observe(mode, {attributes: true});
}

async function slowLiveWalk(context, page, origin) {
  await logIn(page, origin, (selector) => page.click(selector));
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.evaluate(`(${watchSlowLive})(${readPicture})`);
  await page.waitForFunction((pictures) => {
    const shown = window.walkSlow.shown;
    return shown.length && shown[shown.length - 1] >= shown[0] + pictures;
  }, plan.pictures, kWait);
  seen.slowLive = await page.evaluate(() => window.walkSlow);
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
