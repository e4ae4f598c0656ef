// Long walks of the local view as a watcher meets it: a real videoserverd
// recording a camera that runs in a process of its own (the loopback RTSP
// camera), the page in Debian's Chromium, headless, sampled every 0.5 s.
// What goes wrong is done to the real processes and sockets: the page's
// connections cut, the server frozen (SIGSTOP) and let go on, the network
// between camera and server held. Each walk prints its figures as JSON (and
// a summary on stderr); it judges nothing: bench/local_view_field_walks.sh
// runs them, and the figures are read against what the README promises.
//
//   node local_view_field_walk.js NODE_MODULES PLAN
//
// PLAN is JSON: {"walk": one of the walks below, "videoserverd" and
// "camera": the programs, "clip": what the camera serves (pictures that
// carry their number, make_counter_clip.sh's layout), "dir": an empty folder
// for the server's files, and the walk's own settings}.
//
// - live ({"cuts", "freezes": [seconds...], "watchS"}): a camera watched
//   live while every connection of the page is cut, and while the server is
//   frozen for each of the times; after each, the page is watched for
//   watchS seconds: samples saying "No picture" (or "Stopped") while the
//   picture on the screen moves, and how long it took to be live again.
// - holes ({"holes", "seed", "minS", "maxS", "betweenS", "rate", "kinds"}):
//   `holes` times, each for a random time in [minS, maxS], the camera is
//   lost, by turns of `kinds`: "holdCut", the network between camera and
//   server held and then its connections dropped (what was on the way is
//   lost), "reboot", the camera killed and started again, or
//   "serverFreeze", the server frozen, which loses what the camera sent
//   meanwhile over UDP ("udp": true; the camera then sends to the server
//   directly). (A network held and let go on, or a frozen server, loses
//   nothing over TCP: the packets that waited keep their times, and no
//   hole is left.)
//   Then the recording is played across at `rate`: each hole the recording
//   kept (the timeline's gaps and the server's gap messages) told as a
//   hole, as damage, or not at all.
// - standstill ({"rounds", "stillMs", "afterMs", "backS"}): the server
//   frozen for stillMs, and playback from backS seconds before the present
//   clicked afterMs after it goes on: whether it follows the recording or
//   says it ends.
// - slow ({"runs", "watchS", "boundMs"}): a slow camera watched live: how
//   long each picture stays on the screen, the longest under "Live", and
//   the pictures never shown.
'use strict';

const fs = require('fs');
const path = require('path');
const {spawn} = require('child_process');

const [nodeModules, planText] = process.argv.slice(2);
const plan = JSON.parse(planText);
const {chromium} = require(path.join(nodeModules, 'playwright-core'));
const {launchChromium} = require('./chromium');
const {readPicture} = require('./page_probes');
const {freePort, startRelay} = require('./tcp_relay');

const kPassword = 'field-walk';
const kSampleMs = 500;
const kWait = {timeout: 120 * 1000};

function log(text) {
  process.stderr.write(`[${new Date().toISOString()}] ${text}\n`);
}

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms)));

// A seeded random source: the same holes for the same seed.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Until fn() is true, looking every 100 ms; false at the bound.
async function until(fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    if (fn()) return true;
    if (Date.now() > end) return false;
    await delay(100);
  }
}

const children = [];
function startProcess(program, args, env, logFile) {
  const out = fs.openSync(logFile, 'a');
  const child = spawn(program, args, {env: {...process.env, ...env}, stdio: ['ignore', out, out]});
  children.push(child);
  return child;
}

function endProcesses() {
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) {
      try {
        process.kill(child.pid, 'SIGCONT');
        child.kill('SIGTERM');
      } catch (error) {
        // already gone
      }
    }
  }
}

// The loopback RTSP camera in a process of its own (on `port`, or any);
// its URL.
async function startCamera(clip, name, port = 0) {
  const ready = path.join(plan.dir, `${name}.ready`);
  const args = [clip, String(port), ready, ...(plan.udp ? ['udp'] : [])];
  const child = startProcess(plan.camera, args, {}, path.join(plan.dir, `${name}.log`));
  const url = () => (fs.existsSync(ready) ? fs.readFileSync(ready, 'utf8').split('\n')[0] : '');
  if (!(await until(() => url() !== '' || child.exitCode !== null, 30000)) || !url()) {
    throw new Error('the camera did not start');
  }
  return {child, url: url()};
}

// videoserverd recording the camera continuously, its local view on `port`.
async function startServer(cameraUrl, port) {
  const archive = path.join(plan.dir, 'archive');
  fs.mkdirSync(archive, {recursive: true});
  const logFile = path.join(plan.dir, 'server.log');
  const config = {
    system: {cloudConfig: false, timezone: 'UTC'},
    logging: {path: logFile},
    archives: [{id: 1, name: 'Main', path: archive, useArchive: true}],
    cameras: [{
      id: 1, name: 'Porch', useCamera: true, archiveId: 1, recordType: 'continuous', recordQuality: 'high',
      rtspTransport: plan.udp ? 'udp' : 'tcp', urlHigh: cameraUrl,
    }],
    localView: {useLocalView: true, streamerPort: port, password: kPassword},
  };
  const configFile = path.join(plan.dir, 'server.config');
  fs.writeFileSync(configFile, JSON.stringify(config));
  const child = startProcess(plan.videoserverd, ['--config-filename', configFile], {
    TROVIX_CORE_RECORDING: 'on', KORVANE_DUMPS_PATH: '', KORVANE_STATE_DIR: plan.dir, HOME: plan.dir, TZ: 'UTC',
  }, path.join(plan.dir, 'server.out'));
  const listening = `Local view listens on 127.0.0.1:${port}`;
  const text = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '');
  if (!(await until(() => text().includes(listening) || child.exitCode !== null, 60000)) ||
      !text().includes(listening)) {
    throw new Error('the server did not start');
  }
  return child;
}

// What the page shows now, read inside it: the badge (its state and its
// text), the player's status and notices, the picture's number and the
// video's position.
function sampleInPage() {
  const read = window.walkReadPicture;
  const mode = document.getElementById('mode');
  const video = document.getElementById('video');
  let picture = null;
  try {
    picture = read();
  } catch (error) {
    picture = null;
  }
  const ranges = [];
  for (let i = 0; i < video.buffered.length; ++i) ranges.push([video.buffered.start(i), video.buffered.end(i)]);
  return {
    at: Date.now(),
    mode: mode.dataset.mode,
    badge: mode.textContent,
    status: document.getElementById('player-status').textContent,
    notices: [...document.querySelectorAll('#player-notices li')].map((item) => item.textContent),
    counter: picture && !picture.blank ? picture.counter : null,
    clock: Date.parse(document.getElementById('clock').getAttribute('datetime') || '') || null,
    time: video.currentTime,
    paused: video.paused,
    buffered: ranges,
  };
}

// Samples the page every 0.5 s for `ms`, each tagged; `stop` may end it sooner.
async function sampleFor(page, ms, tag, samples, stop = () => false) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const next = Date.now() + kSampleMs;
    const sample = await page.evaluate(sampleInPage).catch(() => null);
    if (sample) {
      sample.tag = tag;
      samples.push(sample);
      if (stop(sample)) return;
    }
    await delay(next - Date.now());
  }
}

async function newPage(browser, base) {
  const context = await browser.newContext({viewport: {width: 1024, height: 700}, timezoneId: 'UTC'});
  const origin = new URL(base).origin;
  await context.route('**/*', (route) => {
    if (new URL(route.request().url()).origin === origin) return route.continue();
    return route.abort();
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  // The camera list and timeline asked every second, not every five.
  await page.addInitScript(() => {
    window.localViewTest = {pollMs: 1000};
  });
  await page.addInitScript(`window.walkReadPicture = ${readPicture.toString()}`);
  await page.goto(base);
  await page.fill('#password', kPassword);
  await Promise.all([page.waitForURL(origin + '/'), page.click('#login-button')]);
  await page.waitForSelector('#cameras li.camera');
  return page;
}

async function chooseCamera(page) {
  await page.click('#cameras li.camera[data-id="1"] button');
  await page.waitForFunction(() => document.getElementById('mode').dataset.mode === 'live', null, kWait);
}

// The stream messages the page gets (its text frames), with when.
function recordMessages(page) {
  const messages = [];
  page.on('websocket', (socket) => {
    const kind = new URL(socket.url()).pathname;
    socket.on('framereceived', (frame) => {
      if (typeof frame.payload !== 'string') return;
      try {
        messages.push({at: Date.now(), kind, ...JSON.parse(frame.payload)});
      } catch (error) {
        // not JSON
      }
    });
  });
  return messages;
}

// The UTC moment of an "HH:MM:SS" shown on the day of `near` (ms), the
// nearest such moment to it.
function shownMoment(text, near) {
  const [h, m, s] = text.split(':').map(Number);
  const day = new Date(near);
  const base = Date.UTC(day.getUTCFullYear(), day.getUTCMonth(), day.getUTCDate(), h, m, s);
  let best = base;
  for (const shift of [-86400000, 86400000]) {
    if (Math.abs(base + shift - near) < Math.abs(best - near)) best = base + shift;
  }
  return best;
}

// Whether a sample shows a picture other than the one before it.
function moved(samples, i) {
  return i > 0 && samples[i].counter !== null && samples[i - 1].counter !== null &&
      samples[i].counter !== samples[i - 1].counter;
}

// --- live: cuts and freezes while watched live ---

async function liveWalk(browser) {
  const camera = await startCamera(plan.clip, 'camera');
  const port = await freePort();
  const server = await startServer(camera.url, port);
  const relay = await startRelay(new URL(`http://127.0.0.1:${port}/`));
  const page = await newPage(browser, `http://127.0.0.1:${relay.port}/`);
  await chooseCamera(page);
  const samples = [];
  await sampleFor(page, 10000, 'settle', samples);
  const events = [];
  const watchMs = (plan.watchS || 60) * 1000;
  for (let i = 0; i < (plan.cuts || 0); ++i) {
    log(`cut ${i + 1}`);
    relay.cut();
    events.push({kind: 'cut', at: Date.now(), from: samples.length});
    await sampleFor(page, watchMs, `cut ${i + 1}`, samples);
    events[events.length - 1].to = samples.length;
  }
  for (const seconds of plan.freezes || []) {
    log(`server frozen ${seconds} s`);
    process.kill(server.pid, 'SIGSTOP');
    const frozenFrom = samples.length;
    await sampleFor(page, seconds * 1000, `frozen ${seconds} s`, samples);
    process.kill(server.pid, 'SIGCONT');
    events.push({kind: `freeze ${seconds} s`, at: Date.now(), frozenFrom, from: samples.length});
    await sampleFor(page, watchMs, `after freeze ${seconds} s`, samples);
    events[events.length - 1].to = samples.length;
  }
  const figures = events.map((event) => {
    let noPictureMoving = 0;
    let stoppedMoving = 0;
    let backMs = null;
    const texts = new Set();
    for (let i = event.from; i < event.to; ++i) {
      const sample = samples[i];
      if (sample.status) texts.add(sample.status);
      if (moved(samples, i) && sample.badge === 'No picture') ++noPictureMoving;
      if (moved(samples, i) && sample.badge === 'Stopped') ++stoppedMoving;
      if (backMs === null && sample.badge === 'Live' && moved(samples, i)) backMs = sample.at - event.at;
    }
    const figure = {event: event.kind, samples: event.to - event.from, noPictureMoving, stoppedMoving, backMs,
                    texts: [...texts]};
    if (event.frozenFrom !== undefined) {
      // While frozen: "Live" over a picture that does not move, past the
      // first 4.5 s (the rule's bound and a look).
      let liveStill = 0;
      for (let i = event.frozenFrom; i < event.from; ++i) {
        if (samples[i].badge === 'Live' && !moved(samples, i) &&
            samples[i].at - samples[event.frozenFrom].at > 4500) {
          ++liveStill;
        }
      }
      figure.liveOverStillWhileFrozen = liveStill;
    }
    return figure;
  });
  relay.close();
  return {figures, pageErrors: page.errors,
          totals: {noPictureMoving: figures.reduce((sum, figure) => sum + figure.noPictureMoving, 0),
                   samples: figures.reduce((sum, figure) => sum + figure.samples, 0)}};
}

// --- holes: the network to the camera held, then played across ---

async function holesWalk(browser) {
  let camera = await startCamera(plan.clip, 'camera');
  const cameraPort = Number(new URL(camera.url.replace(/^rtsp:/, 'http:')).port);
  const cameraRelay = await startRelay(new URL(camera.url.replace(/^rtsp:/, 'http:')));
  const cameraUrl = camera.url.replace(/:\d+\//, `:${cameraRelay.port}/`);
  const port = await freePort();
  const server = await startServer(plan.udp ? camera.url : cameraUrl, port);
  const next = random(plan.seed || 80);
  const minS = plan.minS || 2;
  const maxS = plan.maxS || 60;
  const betweenMs = (plan.betweenS || 15) * 1000;
  await delay(20000);
  const kinds = plan.kinds || ['holdCut', 'reboot'];
  const holds = [];
  for (let i = 0; i < (plan.holes || 10); ++i) {
    const ms = Math.round((minS + next() * (maxS - minS)) * 1000);
    const kind = kinds[i % kinds.length];
    log(`hole ${i + 1}: ${kind} ${ms} ms`);
    const from = Date.now();
    if (kind === 'reboot') {
      camera.child.kill('SIGKILL');
      await delay(ms);
      camera = await startCamera(plan.clip, `camera-${i + 1}`, cameraPort);
    } else if (kind === 'serverFreeze') {
      process.kill(server.pid, 'SIGSTOP');
      await delay(ms);
      process.kill(server.pid, 'SIGCONT');
    } else {
      cameraRelay.hold();
      await delay(ms);
      cameraRelay.cut();
      cameraRelay.release();
    }
    holds.push({from, to: Date.now(), ms, kind});
    await delay(betweenMs);
  }
  await delay(10000);

  const page = await newPage(browser, `http://127.0.0.1:${port}/`);
  const messages = recordMessages(page);
  await chooseCamera(page);
  await page.click('#zoom button[data-zoom="3600000"]');
  await page.waitForFunction(() => document.querySelectorAll('.timeline-span').length > 0, null, kWait);
  const day = new Date(holds[0].from).toISOString().slice(0, 10);
  const timeline = await page.evaluate(
      (d) => fetch(`/api/timeline?camera=1&day=${d}`).then((reply) => reply.json()), day);
  // Playback from the recording's first seconds.
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  const first = await page.evaluate(() => {
    const span = document.querySelector('.timeline-span').getBoundingClientRect();
    return {x: span.left + 1, y: span.top + span.height / 2};
  });
  await page.mouse.click(first.x, first.y);
  await page.selectOption('#speed', String(plan.rate || 4));
  const samples = [];
  const lastTo = holds[holds.length - 1].to;
  const limitMs = (lastTo - holds[0].from + 60000) / (plan.rate || 4) + 180000;
  await sampleFor(page, limitMs, 'played', samples, (sample) => sample.clock !== null && sample.clock > lastTo + 15000 ||
                                                                    sample.mode === 'live' ||
                                                                    /ends here|cannot be played/.test(sample.status));

  // The holes the recording kept: the timeline's gaps over 2 s, and those
  // the server told while playing.
  const spans = (timeline.spans || []).map((span) => [span.start, span.end]).sort((a, b) => a[0] - b[0]);
  const stored = [];
  for (let i = 1; i < spans.length; ++i) {
    if (spans[i][0] - spans[i - 1][1] > 2000) stored.push({from: spans[i - 1][1], to: spans[i][0], by: 'timeline'});
  }
  const gapMessages = messages.filter((message) => message.type === 'gap' && message.kind === '/api/play');
  for (const gap of gapMessages) {
    if (!stored.some((hole) => gap.wall < hole.to + 1000 && gap.end > hole.from - 1000)) {
      stored.push({from: gap.wall, to: gap.end, by: 'server'});
    }
  }
  stored.sort((a, b) => a.from - b.from);
  // What the page said, each notice once, with when it first showed.
  const said = [];
  for (const sample of samples) {
    for (const text of [...sample.notices, sample.status]) {
      if (text && !said.some((item) => item.text === text)) said.push({text, at: sample.at, clock: sample.clock});
    }
  }
  const notices = said.map((item) => {
    const hole = /^No recording from (\S+) to (\S+)$/.exec(item.text);
    const damage = /^A damaged stretch of the recording was skipped, from (\S+) to (\S+)\.$/.exec(item.text);
    const match = hole || damage;
    if (!match) return {...item, kind: 'other'};
    const near = item.clock || holds[0].from;
    return {...item, kind: hole ? 'hole' : 'damage', from: shownMoment(match[1], near),
            to: shownMoment(match[2].replace(/\.$/, ''), near)};
  });
  const playedTo = Math.max(...samples.map((sample) => sample.clock || 0));
  const figures = stored.map((hole) => {
    const overlaps = (item) => item.from !== undefined && item.from <= hole.to + 1000 && item.to >= hole.from - 1000;
    const told = notices.filter((item) => item.kind === 'hole' && overlaps(item));
    const damaged = notices.filter((item) => item.kind === 'damage' && overlaps(item));
    const gap = gapMessages.find((message) => message.wall < hole.to + 1000 && message.end > hole.from - 1000);
    return {
      from: hole.from, to: hole.to, seconds: (hole.to - hole.from) / 1000, by: hole.by,
      crossed: playedTo > hole.to,
      told: told.length ? 'hole' : damaged.length ? 'damage' : 'silent',
      texts: [...told, ...damaged].map((item) => item.text),
      // The server's gap message against the page's notice of damage.
      gapMessageAt: gap ? gap.at : null,
      damageSaidAt: damaged.length ? damaged[0].at : null,
    };
  });
  const crossed = figures.filter((figure) => figure.crossed);
  return {
    holds, figures, spans: spans.length, gapMessages: gapMessages.length, samples: samples.length,
    first: samples[0] || null, last: samples[samples.length - 1] || null,
    lastMessages: messages.filter((message) => message.kind === '/api/play').slice(-12),
    counts: {
      crossed: crossed.length,
      asHoles: crossed.filter((figure) => figure.told === 'hole').length,
      asDamage: crossed.filter((figure) => figure.told === 'damage').length,
      silent: crossed.filter((figure) => figure.told === 'silent').length,
    },
    said: notices.map((item) => item.text), pageErrors: page.errors,
  };
}

// --- standstill: playback opened just after the server stood still ---

async function standstillWalk(browser) {
  const camera = await startCamera(plan.clip, 'camera');
  const port = await freePort();
  const server = await startServer(camera.url, port);
  await delay((plan.backS || 20) * 1000 + 20000);
  const page = await newPage(browser, `http://127.0.0.1:${port}/`);
  const messages = recordMessages(page);
  await chooseCamera(page);
  await page.click('#zoom button[data-zoom="600000"]');
  await page.locator('#timeline').scrollIntoViewIfNeeded();
  const rounds = [];
  for (let round = 0; round < (plan.rounds || 3); ++round) {
    await page.waitForFunction(() => document.getElementById('mode').dataset.mode === 'live', null, kWait);
    await delay(5000);
    log(`round ${round + 1}: server frozen ${plan.stillMs || 10900} ms`);
    process.kill(server.pid, 'SIGSTOP');
    await delay(plan.stillMs || 10900);
    process.kill(server.pid, 'SIGCONT');
    const resumedAt = Date.now();
    await delay(plan.afterMs === undefined ? 200 : plan.afterMs);
    const moment = Date.now() - (plan.backS || 20) * 1000;
    const span = await page.evaluate(() => {
      const spans = [...document.querySelectorAll('.timeline-span')];
      const box = spans[spans.length - 1].getBoundingClientRect();
      return {start: Number(spans[spans.length - 1].dataset.start), end: Number(spans[spans.length - 1].dataset.end),
              x: box.left, width: box.width, y: box.top + box.height / 2};
    });
    const x = span.x + ((moment - span.start) / (span.end - span.start)) * span.width;
    const from = messages.length;
    const clickedAt = Date.now();
    await page.mouse.click(x, span.y);
    await page.waitForFunction(() => document.getElementById('mode').dataset.mode === 'playback', null, kWait);
    const samples = [];
    await sampleFor(page, 60000, `round ${round + 1}`, samples, (sample) => sample.mode === 'live');
    const got = messages.slice(from).filter((message) => message.kind === '/api/play');
    const media = got.filter((message) => message.type === 'media');
    const endAt = got.find((message) => message.type === 'end');
    const texts = [...new Set(samples.map((sample) => sample.status).filter(Boolean))];
    rounds.push({
      clickedAfterMs: clickedAt - resumedAt,
      outcome: endAt ? 'ended' : samples.some((sample) => sample.mode === 'live') ? 'reached live' :
                                                                                      'followed',
      endAfterMs: endAt ? endAt.at - clickedAt : null,
      mediaSeconds: media.length ? (media[media.length - 1].media - media[0].media) / 1000 : 0,
      told: got.map((message) => message.type).filter((type) => type !== 'media'),
      texts,
      moment,
      playedTo: Math.max(...samples.map((sample) => sample.clock || 0)) - moment,
    });
    log(`round ${round + 1}: ${rounds[rounds.length - 1].outcome}`);
    if (!samples.some((sample) => sample.mode === 'live')) await page.click('#live-button');
  }
  return {rounds, pageErrors: page.errors};
}

// --- slow: a slow camera watched live ---

function watchShown() {
  window.walkShown = [];
  const video = document.getElementById('video');
  const read = window.walkReadPicture;
  const next = () => video.requestVideoFrameCallback(() => {
    const picture = read();
    const shown = window.walkShown;
    if (picture && !picture.blank && (!shown.length || shown[shown.length - 1].counter !== picture.counter)) {
      shown.push({counter: picture.counter, at: Date.now()});
    }
    next();
  });
  next();
}

async function slowWalk(browser) {
  const camera = await startCamera(plan.clip, 'camera');
  const port = await freePort();
  await startServer(camera.url, port);
  const runs = [];
  for (let run = 0; run < (plan.runs || 2); ++run) {
    const page = await newPage(browser, `http://127.0.0.1:${port}/`);
    await chooseCamera(page);
    await page.evaluate(watchShown);
    const samples = [];
    await sampleFor(page, (plan.watchS || 180) * 1000, `run ${run + 1}`, samples);
    const shown = await page.evaluate(() => window.walkShown);
    const bound = plan.boundMs || 8000;
    // From the first picture shown: how long each stayed on the screen.
    const stays = [];
    for (let i = 1; i < shown.length; ++i) stays.push(shown[i].at - shown[i - 1].at);
    const skipped = [];
    for (let i = 1; i < shown.length; ++i) {
      for (let n = shown[i - 1].counter + 1; n < shown[i].counter; ++n) skipped.push(n);
    }
    // The longest a picture stayed on the screen under "Live", by the samples.
    let longestLive = 0;
    let since = null;
    for (let i = 0; i < samples.length; ++i) {
      const sample = samples[i];
      const same = i > 0 && sample.counter !== null && sample.counter === samples[i - 1].counter;
      if (sample.badge === 'Live' && same) {
        if (since === null) since = samples[i - 1].at;
        longestLive = Math.max(longestLive, sample.at - since);
      } else if (!same) {
        since = sample.badge === 'Live' ? sample.at : null;
      } else {
        since = null;
      }
    }
    runs.push({
      pictures: shown.length,
      staysOverBound: stays.filter((ms) => ms > bound),
      longestStayMs: stays.length ? Math.max(...stays) : null,
      longestUnderLiveMs: longestLive,
      skipped,
      noPictureSamples: samples.filter((sample) => sample.badge === 'No picture').length,
      samples: samples.length,
      pageErrors: page.errors,
    });
    log(`run ${run + 1}: ${JSON.stringify(runs[runs.length - 1])}`);
    await page.context().close();
  }
  return {runs};
}

async function main() {
  fs.mkdirSync(plan.dir, {recursive: true});
  const walks = {live: liveWalk, holes: holesWalk, standstill: standstillWalk, slow: slowWalk};
  if (!walks[plan.walk]) throw new Error(`no walk "${plan.walk}"`);
  const browser = await launchChromium(chromium);
  try {
    return await walks[plan.walk](browser);
  } finally {
    await browser.close();
  }
}

process.on('SIGINT', () => {
  endProcesses();
  process.exit(130);
});

// The walk's relays and processes are let go with it.
main().then(
    (figures) => {
      endProcesses();
      process.stdout.write(JSON.stringify({walk: plan.walk, plan, figures}, null, 1) + '\n', () => process.exit(0));
    },
    (error) => {
      endProcesses();
      process.stdout.write(JSON.stringify({walk: plan.walk, error: String(error && error.stack || error)}) + '\n',
                           () => process.exit(2));
    });
