// The local view in a second engine: WebKitGTK's MiniBrowser driven over
// W3C WebDriver by Debian's WebKitWebDriver (under a virtual display), the
// engine of Safari and of every iPhone browser. A shorter walk than
// Chromium's: log in, the live video of a camera, its recording of the day
// before played from a click on the timeline. Prints what it saw as JSON;
// exits 0 when every step went as expected.
//
//   node local_view_webkit_walk.js URL PASSWORD DRIVER_PORT PLAN
//
// PLAN is JSON: {"camera": id with video, "day": "YYYY-MM-DD" of the
// recording}.
'use strict';

const {spawn} = require('child_process');
const {readPicture} = require('./page_probes');

const [baseUrl, password, driverPort, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const kMiniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// Bounds a wait that never comes true, as in the Chromium walk.
const kWaitMs = 120 * 1000;
const driver = `http://127.0.0.1:${driverPort}`;

const seen = {steps: []};
function check(name, ok, detail) {
  seen.steps.push({name, ok: Boolean(ok), detail: detail === undefined ? null : detail});
}

async function call(method, path, body) {
  const response = await fetch(driver + path, {
    method,
    headers: {'Content-Type': 'application/json'},
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// Asks the driver until it answers: it listens a moment after it starts
// and says nothing when it does. A refused connection answers at once.
async function driverReady(driverProcess) {
  for (;;) {
    if (driverProcess.exitCode !== null) throw new Error('WebKitWebDriver ended at start');
    try {
      await call('GET', '/status');
      return;
    } catch (error) {
      await new Promise((resolve) => setImmediate(resolve));
    }
  }
}

async function main() {
  const driverProcess = spawn('WebKitWebDriver', [`--port=${driverPort}`, '--host=127.0.0.1'], {stdio: 'ignore'});
  try {
    await driverReady(driverProcess);
    const session = await call('POST', '/session', {
      capabilities: {alwaysMatch: {'webkitgtk:browserOptions': {binary: kMiniBrowser, args: ['--automation']}}},
    });
    const id = session.sessionId;
    const page = new Page(id);
    try {
      await walk(page);
    } catch (error) {
      // What the page showed when a step went wrong.
      seen.lastState = await page.run(() => {
        const text = (id) => document.getElementById(id) && document.getElementById(id).textContent;
        const video = document.getElementById('video');
        return video && {
          player: text('player-status'), timeline: text('timeline-status'), clock: text('clock'),
          mode: text('mode'), currentTime: video.currentTime, paused: video.paused, readyState: video.readyState,
          error: video.error && video.error.code,
          buffered: [...Array(video.buffered.length).keys()].map((i) => [video.buffered.start(i), video.buffered.end(i)]),
        };
      }).catch(() => null);
      throw error;
    } finally {
      await call('DELETE', `/session/${id}`).catch(() => {});
    }
  } finally {
    driverProcess.kill();
  }
}

class Page {
  constructor(id) {
    this.path = `/session/${id}`;
  }
  go(url) {
    return call('POST', `${this.path}/url`, {url});
  }
  url() {
    return call('GET', `${this.path}/url`);
  }
  // A function of the page run there with the given arguments.
  run(fn, ...args) {
    return call('POST', `${this.path}/execute/sync`, {script: `return (${fn}).apply(null, arguments);`, args});
  }
  // Until fn(...args) is true in the page, checked at each frame.
  async until(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const test = ${fn};
      const args = Array.prototype.slice.call(arguments, 0, -1);
      const step = () => { try { if (test.apply(null, args)) return done(true); } catch (e) {} requestAnimationFrame(step); };
      step();`;
    await call('POST', `${this.path}/timeouts`, {script: kWaitMs});
    return call('POST', `${this.path}/execute/async`, {script, args});
  }
  async element(selector) {
    const found = await call('POST', `${this.path}/element`, {using: 'css selector', value: selector});
    return Object.values(found)[0];
  }
  async click(selector) {
    return call('POST', `${this.path}/element/${await this.element(selector)}/click`, {});
  }
  async type(selector, text) {
    return call('POST', `${this.path}/element/${await this.element(selector)}/value`, {text});
  }
}

// The media time once it has gone past `after`.
async function playedPast(page, after) {
  await page.until((t) => {
    const video = document.getElementById('video');
    return !video.paused && video.readyState >= 2 && video.currentTime > t;
  }, after);
  return page.run(() => document.getElementById('video').currentTime);
}

async function walk(page) {
  await page.go(baseUrl);
  check('the page asks to log in first', new URL(await page.url()).pathname === '/login', await page.url());
  await page.type('#password', password);
  await page.click('#login-button');
  await page.until(() => document.querySelectorAll('#cameras li.camera').length > 0);
  seen.engine = await page.run(() => ({
    agent: navigator.userAgent,
    mediaSource: typeof window.MediaSource,
    managed: typeof window.ManagedMediaSource,
  }));

  await page.click(`#cameras li.camera[data-id="${plan.camera}"] button`);
  const liveFrom = await playedPast(page, 0);
  const first = await page.run(readPicture);
  await playedPast(page, liveFrom + 1);
  const second = await page.run(readPicture);
  seen.live = {first, second};
  check('live video plays in WebKit', first && !first.blank && second && !second.blank, seen.live);
  const rise = first && second ? (second.counter - first.counter + plan.frames) % plan.frames : -1;
  check('the live pictures\' numbers rise in WebKit', rise > 0 && rise < plan.frames / 2, seen.live);

  await page.click('#day-previous');
  await page.until(() => document.querySelectorAll('.timeline-span').length > 0);
  // A click on the middle of the first recording as drawn.
  await page.click('.timeline-span');
  const playFrom = await playedPast(page, 0);
  await playedPast(page, playFrom + 1);
  await page.click('#pause-button');
  await page.until(() => {
    const video = document.getElementById('video');
    return video.paused && !video.seeking && video.readyState >= 2;
  });
  seen.played = await page.run(readPicture);
  seen.status = await page.run(() => document.getElementById('player-status').textContent);
  check('the recording plays in WebKit', seen.played && !seen.played.blank && seen.status === '',
        {played: seen.played, status: seen.status});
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
