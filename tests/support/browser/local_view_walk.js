// A person's walk through the local view in Debian's Chromium, headless: the
// login page, a wrong and a right password, the camera list, a camera
// without video, the live video of a camera that has it, its recording of a
// past day (the timeline, playback from a moment, pause, speed, crossing a
// gap), the download of a range, the pages at a phone's width, logging out.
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
// (make_counter_clip.sh), which the walk reads from a canvas.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');

const [nodeModules, baseUrl, password, screens, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const {chromium} = require(path.join(nodeModules, 'playwright-core'));

const kChromium = '/usr/bin/chromium';
const kArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // Sound and video start without a click, as for a muted video.
  '--autoplay-policy=no-user-gesture-required',
];
// Waits are for conditions only; this bounds a wait that never comes true
// (a slow sanitizer build still needs far less).
const kWait = {timeout: 120 * 1000};

const seen = {steps: [], outside: [], consoleErrors: []};
function check(name, ok, detail) {
  seen.steps.push({name, ok: Boolean(ok), detail: detail === undefined ? null : detail});
}

// What the page shows of the video now: its picture's number (the clip's
// blocks of the top 40 rows, most significant bit first), whether the picture
// is blank, the page's wall clock and the media time.
function readPicture() {
  const video = document.getElementById('video');
  const width = video.videoWidth;
  const height = video.videoHeight;
  if (!width || !height) return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.drawImage(video, 0, 0, width, height);
  const {data} = context.getImageData(0, 0, width, height);
  const light = (x, y) => {
    const at = (Math.floor(y) * width + Math.floor(x)) * 4;
    return (data[at] + data[at + 1] + data[at + 2]) / 3;
  };
  let darkest = 255;
  let lightest = 0;
  for (let y = 0; y < height; y += 4) {
    for (let x = 0; x < width; x += 4) {
      darkest = Math.min(darkest, light(x, y));
      lightest = Math.max(lightest, light(x, y));
    }
  }
  // The middle half of each block: its edges may bleed into the neighbour's.
  const blockWidth = width / 16;
  const blockHeight = (40 * height) / 240;
  let counter = 0;
  for (let bit = 0; bit < 16; ++bit) {
    let sum = 0;
    let count = 0;
    for (let y = blockHeight / 4; y < (3 * blockHeight) / 4; y += 2) {
      for (let x = bit * blockWidth + blockWidth / 4; x < (bit + 0.75) * blockWidth; x += 2) {
        sum += light(x, y);
        ++count;
      }
    }
    counter = counter * 2 + (sum / count > 128 ? 1 : 0);
  }
  const clock = document.getElementById('clock').getAttribute('datetime');
  return {
    counter,
    blank: lightest - darkest < 32,
    wall: clock ? new Date(clock).getTime() : null,
    mediaTime: video.currentTime,
  };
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

async function noSidewaysScrolling(page, what) {
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(`${what} needs no sideways scrolling at a phone's width`, overflow <= 0, overflow);
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'local-view-profile-'));
  fs.mkdirSync(screens, {recursive: true});
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: kChromium,
    headless: true,
    args: kArgs,
    viewport: {width: 1024, height: 700},
    acceptDownloads: true,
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
    page.on('pageerror', (error) => seen.consoleErrors.push(String(error)));
    try {
      await walk(context, page, origin);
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
    fs.rmSync(profile, {recursive: true, force: true});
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

  // Live: it plays, its pictures are not blank and their numbers rise.
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  const liveStart = await playedPast(page, 0);
  const first = await page.evaluate(readPicture);
  const liveLater = await playedPast(page, liveStart + 1);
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
  seen.timeline = await page.evaluate(() => {
    const box = document.getElementById('timeline').getBoundingClientRect();
    return {
      width: box.width,
      hours: document.querySelectorAll('.timeline-hours .hour').length,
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
  const spans = seen.timeline.spans;
  check('the timeline marks the day\'s hours', seen.timeline.hours >= 23, seen.timeline.hours);
  check('the timeline shows two recordings', spans.length === 2, spans);
  if (spans.length !== 2) return;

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
  await page.evaluate(() => {
    window.walkNotes = [];
    const status = document.getElementById('player-status');
    new MutationObserver(() => window.walkNotes.push(status.textContent))
        .observe(status, {childList: true, characterData: true, subtree: true});
  });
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
