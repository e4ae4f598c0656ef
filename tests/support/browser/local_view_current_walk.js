// The local view left open on a camera that is recording, in Debian's
// Chromium, headless: what the page shows stays current without a reload,
// and playback follows the recording as it is written.
//
//   node local_view_current_walk.js NODE_MODULES URL PASSWORD SCREENS_DIR PLAN
//
// PLAN is JSON: {"kind": "current", "follow" or "still", "camera": the
// recording camera's id, "flag": a file whose creation changes the camera's
// state (current), "backMs": how far before now playback starts (follow),
// "cameraPid" and "serverPid": the processes of the camera and the server,
// which the walk freezes, lets go on and kills, live and under playback
// (also up to the end of the recording of the camera gone), checking the
// badge's words all along (still)}.
// The page is told to ask every 300 ms (its test hook) instead of every few
// seconds. Prints what it saw as JSON; exits 0 when every step went as
// expected.
'use strict';

const fs = require('fs');
const path = require('path');

const [nodeModules, baseUrl, password, screens, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const {chromium} = require(path.join(nodeModules, 'playwright-core'));
const {launchChromium} = require('./chromium');
const {kBadgeWords, watchBadge, watchNotes} = require('./page_probes');

// A change the page should show within a few of its 300 ms polls; bounded
// far above that so that a loaded machine still passes, and a page that
// never shows it fails without waiting long.
const kSoon = {timeout: 20 * 1000};
const kWait = {timeout: 120 * 1000};

const seen = {steps: [], consoleErrors: []};
function check(name, ok, detail) {
  seen.steps.push({name, ok: Boolean(ok), detail: detail === undefined ? null : detail});
}

// A wait that may not come true: false, not a failure of the walk, when it
// does not.
async function soon(page, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, kSoon);
    return true;
  } catch (error) {
    return false;
  }
}

function pollFast() {
  window.localViewTest = {pollMs: 300};
}

async function logIn(page, origin) {
  await page.goto(baseUrl);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL(origin + '/'), page.click('#login-button')]);
  await page.waitForSelector('#cameras li.camera');
}

async function chooseCamera(page) {
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.waitForSelector('.timeline-span', kWait);
}

// The timeline zoomed to ten minutes around the newest recording.
async function zoomIn(page) {
  await page.click('#zoom button[data-zoom="600000"]');
}

// The newest recording drawn: its times and where it lies on the screen.
async function newestSpan(page) {
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  return page.evaluate(() => {
    const spans = [...document.querySelectorAll('.timeline-span')];
    if (!spans.length) return null;
    const span = spans[spans.length - 1];
    const box = span.getBoundingClientRect();
    return {start: Number(span.dataset.start), end: Number(span.dataset.end), x: box.left, width: box.width,
            y: box.top + box.height / 2};
  });
}

// Clicks the timeline at a moment of the newest recording drawn.
async function clickMoment(page, moment) {
  const span = await newestSpan(page);
  const x = span.x + ((moment - span.start) / (span.end - span.start)) * span.width;
  await page.mouse.click(x, span.y);
}

// Notes the latest wall clock the player shows while it plays the recording.
function watchClock() {
  window.walkClock = {latest: null, modes: []};
  const clock = document.getElementById('clock');
  const mode = document.getElementById('mode');
  new MutationObserver(() => {
    const shown = Date.parse(clock.getAttribute('datetime') || '');
    if (mode.dataset.mode === 'playback' && !Number.isNaN(shown)) {
      window.walkClock.latest = Math.max(window.walkClock.latest || shown, shown);
    }
  }).observe(clock, {attributes: true});
  new MutationObserver(() => window.walkClock.modes.push(mode.dataset.mode)).observe(mode, {attributes: true});
}

function pageState(page) {
  return page.evaluate(() => ({
    mode: document.getElementById('mode').dataset.mode,
    player: document.getElementById('player-status').textContent,
    timeline: document.getElementById('timeline-status').textContent,
    day: document.getElementById('day').value,
    clock: document.getElementById('clock').getAttribute('datetime'),
  }));
}

async function main() {
  fs.mkdirSync(screens, {recursive: true});
  const browser = await launchChromium(chromium);
  try {
    if (plan.kind === 'follow') {
      await inContext(browser, {}, followWalk);
    } else if (plan.kind === 'still') {
      await inContext(browser, {}, stillWalk);
    } else {
      await inContext(browser, {}, currentWalk);
      await inContext(browser, {}, midnightWalk);
      await inContext(browser, {}, followLiveWalk);
    }
  } finally {
    await browser.close();
  }
}

async function inContext(browser, options, steps) {
  const context = await browser.newContext({viewport: {width: 1024, height: 700}, ...options});
  try {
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
    await page.addInitScript(pollFast);
    try {
      await steps(page, origin);
    } catch (error) {
      seen.lastState = await pageState(page).catch(() => null);
      throw error;
    }
  } finally {
    await context.close();
  }
}

// The page open on a recording camera: a change of its state shows, and
// a moment recorded after the camera was chosen can be tapped and plays.
async function currentWalk(page, origin) {
  await logIn(page, origin);
  const before = await page.textContent(`#cameras li.camera[data-id="${plan.camera}"] .camera-state`);
  check('the camera records', before === 'Recording', before);
  await chooseCamera(page);
  const chosenAt = Date.now();

  fs.writeFileSync(plan.flag, '');
  const stateShown = await soon(page, (id) => {
    const state = document.querySelector(`#cameras li.camera[data-id="${id}"] .camera-state`);
    return state && state.textContent === 'Waiting for detection';
  }, plan.camera);
  seen.state = await page.textContent(`#cameras li.camera[data-id="${plan.camera}"] .camera-state`);
  check('the camera\'s new state shows without a reload', stateShown, seen.state);
  const pressed = await page.getAttribute(`#cameras li.camera[data-id="${plan.camera}"] button`, 'aria-pressed');
  check('the camera stays chosen', pressed === 'true', pressed);

  await zoomIn(page);
  const moment = Math.ceil((chosenAt + 2000) / 1000) * 1000;
  const grown = await soon(page, (after) => {
    const spans = [...document.querySelectorAll('.timeline-span')];
    return spans.length && Number(spans[spans.length - 1].dataset.end) >= after;
  }, moment + 1000);
  seen.newestSpan = await newestSpan(page);
  seen.moment = moment;
  check('the timeline shows what was recorded after the camera was chosen', grown,
        {chosenAt, newest: seen.newestSpan});
  if (!grown) return;
  await page.screenshot({path: path.join(screens, 'local_view_current.png')});
  await clickMoment(page, moment);
  const played = await soon(page, (at) => {
    const video = document.getElementById('video');
    const shown = Date.parse(document.getElementById('clock').getAttribute('datetime') || '');
    return document.getElementById('mode').dataset.mode === 'playback' && !video.paused && video.readyState >= 2 &&
        shown >= at - 1000;
  }, moment);
  seen.tapped = await pageState(page);
  check('a tap on a moment recorded after the camera was chosen plays it', played, seen.tapped);
}

// A page showing today at midnight moves on to the new day.
async function midnightWalk(page, origin) {
  const now = new Date();
  // A minute before midnight: time runs on while the page loads, however
  // slowly, and then in the walk's steps.
  const lateMs = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 59, 0).getTime();
  await page.clock.install({time: lateMs});
  await logIn(page, origin);
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.waitForSelector('.timeline-span', kWait);
  const today = await page.inputValue('#day');
  const next = new Date(lateMs + 120 * 1000);
  const pad = (n) => String(n).padStart(2, '0');
  const tomorrow = `${next.getFullYear()}-${pad(next.getMonth() + 1)}-${pad(next.getDate())}`;
  // The page's clock runs on in steps, each past the next poll, while the
  // poll's request is answered between them.
  let moved = false;
  for (let step = 0; step < 100 && !moved; ++step) {
    await page.clock.runFor(2000);
    await new Promise((resolve) => setTimeout(resolve, 50));
    moved = await page.evaluate((day) => document.getElementById('day').value === day &&
                                    !/^Loading/.test(document.getElementById('timeline-status').textContent),
                                tomorrow);
  }
  seen.midnight = {today, tomorrow, state: await pageState(page), pageNow: await page.evaluate(() => Date.now())};
  check('the page showing today moves on to the new day at midnight', today !== tomorrow && moved, seen.midnight);
}

// Playback from a moment before now at 4x: it plays on past what was
// recorded when it started, and once it caught up with the camera it says
// so and goes on live.
async function followWalk(page, origin) {
  await logIn(page, origin);
  await chooseCamera(page);
  await page.evaluate(watchClock);
  await page.evaluate(watchNotes);
  await zoomIn(page);
  const moment = Math.round((Date.now() - plan.backMs) / 1000) * 1000;
  await clickMoment(page, moment);
  const startedAt = Date.now();
  await page.waitForFunction(() => {
    const video = document.getElementById('video');
    return document.getElementById('mode').dataset.mode === 'playback' && !video.paused && video.readyState >= 2;
  }, null, kWait);
  await page.selectOption('#speed', '4');
  // Live again, or an end of any other kind.
  await page.waitForFunction(() => document.getElementById('mode').dataset.mode === 'live' ||
                                 document.getElementById('player-status').textContent !== '',
                             null, kWait);
  // A moment for the live picture to come, for the screenshot.
  const live = await soon(page, () => {
    const video = document.getElementById('video');
    return document.getElementById('mode').dataset.mode === 'live' && !video.paused && video.readyState >= 2;
  });
  await page.screenshot({path: path.join(screens, 'local_view_reached_live.png')});
  const clock = await page.evaluate(() => window.walkClock);
  seen.follow = {moment, startedAt, latest: clock.latest, modes: clock.modes, live, state: await pageState(page),
                 notes: await page.evaluate(() => window.walkNotes)};
}

// The part of the day the timeline shows, the page's present, and where the
// timeline lies on the screen.
function timelineView(page) {
  return page.evaluate(() => {
    const timeline = document.getElementById('timeline');
    const box = timeline.getBoundingClientRect();
    return {from: Number(timeline.dataset.from), to: Number(timeline.dataset.to), now: Date.now(), left: box.left,
            width: box.width, y: box.top + box.height / 2};
  });
}

// Drags the timeline from x by dx pixels (to the right: back in time).
async function dragTimeline(page, x, y, dx) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx, y, {steps: 12});
  await page.mouse.up();
}

// Ten minutes shown around the present move on with it, also once dragged
// to where the present is about to leave them; dragged away from it they
// stay where they were put, poll after poll.
async function followLiveWalk(page, origin) {
  let asked = 0;
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/timeline') ++asked;
  });
  await logIn(page, origin);
  await chooseCamera(page);
  await zoomIn(page);
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  const shown = await timelineView(page);
  check('ten minutes around the newest recording show the present', shown.now >= shown.from && shown.now <= shown.to,
        shown);
  // The present five seconds from the right edge.
  const msPerPixel = (shown.to - shown.from) / shown.width;
  await dragTimeline(page, shown.left + shown.width * 0.2, shown.y, (shown.to - (shown.now + 5000)) / msPerPixel);
  const edge = await timelineView(page);
  check('dragged near its right edge, the view still shows the present', edge.now >= edge.from && edge.now <= edge.to,
        edge);
  const followed = await soon(page, (before) => {
    const timeline = document.getElementById('timeline');
    return Number(timeline.dataset.to) > before.to + 2000 && Number(timeline.dataset.to) > Date.now();
  }, edge);
  seen.followLive = {shown, edge, followed: await timelineView(page)};
  check('the view moves on with the present', followed, seen.followLive);

  // Six minutes back: the present is out of view.
  const before = await timelineView(page);
  await dragTimeline(page, before.left + before.width * 0.2, before.y, before.width * 0.6);
  const away = await timelineView(page);
  check('dragged away, the view no longer shows the present', away.now > away.to, away);
  const askedThen = asked;
  // Three polls of the timeline later (each moves a view that follows).
  const polled = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), kSoon.timeout);
    const onRequest = () => {
      if (asked < askedThen + 3) return;
      clearTimeout(timer);
      page.off('request', onRequest);
      resolve(true);
    };
    page.on('request', onRequest);
  });
  const stayed = await timelineView(page);
  seen.followLive.away = away;
  seen.followLive.stayed = stayed;
  check('dragged away, it stays where it was put', polled && stayed.from === away.from && stayed.to === away.to,
        {away, stayed, asked: asked - askedThen});
}

// What the player and the camera list show.
function livePageState(page) {
  return page.evaluate(() => ({
    mode: document.getElementById('mode').dataset.mode,
    badge: document.getElementById('mode').textContent,
    player: document.getElementById('player-status').textContent,
    states: [...document.querySelectorAll('#cameras .camera-state')].map((state) => state.textContent),
    list: document.getElementById('status').textContent,
  }));
}

// Waits until the page shows what `shows` (run in the page, given `arg`)
// looks for, at most `within` ms; the milliseconds from `since` until it
// did, or null when it did not in time.
async function shownAfter(page, since, shows, within = kWait.timeout, arg = null) {
  try {
    await page.waitForFunction(shows, arg, {timeout: Math.max(1, since + within - Date.now())});
  } catch (error) {
    return null;
  }
  return Date.now() - since;
}

// A step of the still walk: what the page shows within its bound, or the
// walk ends there, failed with the step's name.
class StepFailed extends Error {}
async function within(page, name, since, shows, bound, arg = null) {
  const ms = await shownAfter(page, since, shows, bound, arg);
  if (ms === null) {
    check(`${name} within ${bound / 1000} s`, false, await livePageState(page));
    throw new StepFailed(name);
  }
  return ms;
}

// The page says no picture comes once none came for 4 s (a camera at 25
// pictures a second); it looks every 250 ms and the last picture came a
// fraction of a second before it was stopped. Said later than this, the
// rule is broken, however loaded the machine.
const kSaysStillMs = 8000;
// The camera list asks every 300 ms here and gives up on an answer after 4 s.
const kListMs = 10000;
// The server connects to the camera again, or answers again, and the page
// is live with the next pictures; the browser's connection, cut, breaks at
// once.
const kBackMs = 60000;
const kLostMs = 5000;

const kPlaysLive = () => {
  const video = document.getElementById('video');
  return document.getElementById('mode').dataset.mode === 'live' && document.getElementById('mode').textContent === 'Live' &&
      !video.paused && video.readyState >= 2 && document.getElementById('player-status').textContent === '';
};
const kSaysStill = () => document.getElementById('mode').dataset.mode === 'still' &&
    document.getElementById('mode').textContent === 'No picture' &&
    /^No picture from the camera since \d\d:\d\d:\d\d\.$/.test(document.getElementById('player-status').textContent);
// Playback holds what it asked for, 10 s of the recording at 1x, and says
// it waits on the server 3 s after that ran out.
const kWaitsMs = 25000;
// Playback from 5 s before the end of what is recorded plays them, then
// stands 3 s before it says why.
const kEndMs = 20000;
const kWaiting = 'Waiting for the server to send more of the recording...';
const kListUnknown = () => {
  const states = [...document.querySelectorAll('#cameras .camera-state')];
  return states.length > 0 && states.every((state) => state.textContent === 'State unknown') &&
      document.getElementById('status').textContent ===
      'The camera states are unknown: the server cannot be reached.';
};
const kListKnown = () => {
  const states = [...document.querySelectorAll('#cameras .camera-state')];
  return states.length > 0 && states.every((state) => state.textContent !== 'State unknown') &&
      document.getElementById('status').hidden;
};

// The time of day (ms) a "since HH:MM:SS" names, on the day of `near`.
function namedTime(text, near) {
  const match = /(\d\d):(\d\d):(\d\d)/.exec(text || '');
  if (!match) return null;
  const day = new Date(near);
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), Number(match[1]), Number(match[2]),
                  Number(match[3])).getTime();
}

// The camera and the server frozen, each let go on, then the camera ended
// and the server killed: what the page shows after each, and how soon. Each
// step has its bound: past it the walk ends there, named.
async function stillWalk(page, origin) {
  await logIn(page, origin);
  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  await page.evaluate(`(${watchBadge})(${JSON.stringify(kBadgeWords)})`);
  await page.evaluate(watchNotes);
  seen.still = {};
  const phase = async (name, pid, signal, list) => {
    await within(page, `${name}: live before`, Date.now(), kPlaysLive, kBackMs);
    const livedAt = Date.now();
    process.kill(pid, signal);
    const at = Date.now();
    const said = await within(page, `${name}: the page says no picture comes`, at, kSaysStill, kSaysStillMs);
    const saidAt = Date.now();
    const state = await livePageState(page);
    const named = namedTime(state.player, at);
    // The picture named is the last one the page had: about when the page
    // was seen playing live (segments come every fraction of a second, and
    // the text names whole seconds), and seconds before it said none came.
    check(`${name}: the page says since when no picture came`,
          named !== null && named >= livedAt - 2000 && named <= saidAt - 3000, {said, state, livedAt, at, saidAt});
    const result = {saidMs: said, said: state.player};
    if (list) {
      result.listMs = await within(page, `${name}: the camera list says the states are unknown`, at, kListUnknown,
                                   kListMs);
    }
    seen.still[name] = result;
    return {at, result};
  };
  const goOn = async (name, pid, list, {at, result}) => {
    process.kill(pid, 'SIGCONT');
    result.backMs = await within(page, `${name}: back to live by itself`, at, kPlaysLive, kBackMs);
    if (list) await within(page, `${name}: the camera list shows the states again`, at, kListKnown, kBackMs);
  };
  let walked = false;
  // Playback that caught up with the camera went live by itself.
  const backToLive = async () => {
    if (await page.isVisible('#live-button')) await page.click('#live-button');
  };
  // Playback of a recent moment when the server stands still: once what it
  // holds has played, it says it waits on the server, and it plays on when
  // the server goes on.
  const playbackWaits = async () => {
    await zoomIn(page);
    // Played from 20 s before the newest recording's end, once it runs 25 s
    // (the freezes before may have left a hole): far enough from what is
    // recorded now that playback asks for no more than it holds.
    await within(page, 'playback: the newest recording runs 25 s', Date.now(), () => {
      const spans = [...document.querySelectorAll('.timeline-span')];
      const span = spans[spans.length - 1];
      return span && Number(span.dataset.end) - Number(span.dataset.start) >= 25000;
    }, kBackMs);
    const span = await newestSpan(page);
    await clickMoment(page, span.end - 20000);
    await within(page, 'playback: it plays', Date.now(), () => {
      const video = document.getElementById('video');
      return document.getElementById('mode').dataset.mode === 'playback' && !video.paused && video.readyState >= 2;
    }, kBackMs);
    process.kill(plan.serverPid, 'SIGSTOP');
    const at = Date.now();
    const saidMs = await within(page, 'playback: the page says it waits on the server', at, (text) => {
      const mode = document.getElementById('mode');
      return mode.dataset.mode === 'playback' && mode.textContent === 'Playback' &&
          document.getElementById('player-status').textContent === text;
    }, kWaitsMs, kWaiting);
    const stoodAt = await page.evaluate(() => document.getElementById('video').currentTime);
    process.kill(plan.serverPid, 'SIGCONT');
    const backMs = await within(page, 'playback: it plays on when the server does', Date.now(), (time) => {
      const video = document.getElementById('video');
      return document.getElementById('player-status').textContent === '' && !video.paused && video.currentTime > time;
    }, kBackMs, stoodAt);
    seen.still.playbackWaits = {saidMs, backMs};
    await backToLive();
  };
  // Playback up to the end of the recording of a camera that is gone but
  // still recorded: it says where the recording stopped and that it waits
  // for more, never that it ends.
  const playbackToTheEnd = async () => {
    await zoomIn(page);
    const span = await newestSpan(page);
    await clickMoment(page, Math.max(span.start + 500, span.end - 5000));
    const at = Date.now();
    const saidMs = await within(page, 'playback at the end: the page says where the recording stopped', at, () => {
      const status = document.getElementById('player-status').textContent;
      return document.getElementById('mode').dataset.mode === 'playback' &&
          /^The recording stopped at \d\d:\d\d:\d\d; playback waits for more\.$/.test(status);
    }, kEndMs);
    seen.still.playbackAtTheEnd = {saidMs, said: await page.textContent('#player-status'),
                                   notes: await page.evaluate(() => window.walkNotes)};
    check('playback at the end of a recorded camera never says the recording ends',
          !seen.still.playbackAtTheEnd.notes.includes('The recording ends here.'), seen.still.playbackAtTheEnd);
    await backToLive();
  };
  try {
    await goOn('cameraFrozen', plan.cameraPid, false, await phase('cameraFrozen', plan.cameraPid, 'SIGSTOP', false));
    await goOn('serverFrozen', plan.serverPid, true, await phase('serverFrozen', plan.serverPid, 'SIGSTOP', true));
    await playbackWaits();
    await phase('cameraEnded', plan.cameraPid, 'SIGKILL', false);
    await page.screenshot({path: path.join(screens, 'local_view_no_picture.png'), fullPage: true});
    await playbackToTheEnd();

    // The server killed: the connection is gone at once, and so is the list.
    process.kill(plan.serverPid, 'SIGKILL');
    const killedAt = Date.now();
    const lost = await within(page, 'serverKilled: the page says the connection was lost', killedAt,
                              () => document.getElementById('mode').dataset.mode === 'stopped' &&
                                  document.getElementById('mode').textContent !== 'Live' &&
                                  document.getElementById('player-status').textContent ===
                                      'The live video stopped: the connection to the server was lost.',
                              kLostMs);
    const listMs = await within(page, 'serverKilled: the camera list says the states are unknown', killedAt,
                                kListUnknown, kListMs);
    const state = await livePageState(page);
    seen.still.serverKilled = {saidMs: lost, listMs, said: state.player};
    await page.screenshot({path: path.join(screens, 'local_view_server_gone.png'), fullPage: true});
    walked = true;
  } catch (error) {
    if (!(error instanceof StepFailed)) throw error;
  }
  // Whatever it showed, the badge's words were its state's (each of them
  // shown, once the walk went all the way).
  const badge = await page.evaluate(() => window.walkBadge);
  seen.still.badge = badge;
  check('the badge says the word of its state', badge.wrong.length === 0 &&
            (!walked || ['live: Live', 'still: No picture', 'playback: Playback', 'stopped: Stopped'].every(
                            (pair) => badge.shown.includes(pair))),
        badge);
}

main()
    .catch((error) => {
      check('the walk ran to its end', false, String(error && error.stack || error));
    })
    .finally(() => {
      process.stdout.write(JSON.stringify(seen));
      process.exitCode = seen.steps.every((step) => step.ok) ? 0 : 1;
    });
