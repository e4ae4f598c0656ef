// The world a live view lives in, played out without a browser: a camera
// at its pace, the server between it and the page as the real one behaves
// (server_model.mjs says how, the traces show it), the browser's buffer and
// video, and the page's live view (LiveState) wired to them as live.js does.
// The world's own faults (`steps`): the connection cut, the server frozen,
// stopped and started, the network to the camera held, damage the browser
// meets, pictures it leaves out or holds without showing. A trace recorded
// from a real server can stand in for the simulated one.
//
// Times are the page's: ms. Every event is followed by a check of the
// invariants; a broken one throws a Broken naming it.
import {LiveState} from '../../../../../Platform/VSCore/localview/www/player_state.js';
import {timeText} from '../../../../../Platform/VSCore/localview/www/time_text.js';

import {Broken, expectView} from './sequences.mjs';

// The rules as the README says them: silent after 4 s without a picture, or
// after the camera's usual interval and 3 s when that is longer; a broken
// connection is opened again within 3 s at first, and within 30 s however
// long it has been broken.
const kStillMs = 4000;
const kMarginMs = 3000;
const kRetryMs = 3000;
const kRetryMaxMs = 30000;
// A picture held but not shown is moved on 1.5 s after it came, at the
// page's next look, and again half a second later if the move did not help.
const kStandLookMs = 1500 + 500 + 2 * 250;
// How often the page looks (live.js).
const kTickMs = 250;
export const kEpoch = Date.UTC(2026, 2, 14, 9, 0, 0);
const kCannotReach = 'the server cannot be reached';
// The server's input gives up on a camera that sent nothing this long, and
// opens it anew.
const kSourceLostMs = 5000;
// The server's first picture of a stream, before the camera's pace is known.
const kFirstLength = 0.04;
const kMime = 'video/mp4; codecs="avc1.64001f"';

const round = (seconds) => Math.round(seconds * 10000) / 10000;

// A queue of the world's events by time, the earliest first; those at one
// time in the order they were added (a binary heap).
class Agenda {
  constructor() {
    this.heap = [];
    this.count = 0;
  }

  static before(a, b) {
    return a.at < b.at || (a.at === b.at && a.order < b.order);
  }

  add(at, run) {
    const heap = this.heap;
    heap.push({at, run, order: this.count++});
    for (let i = heap.length - 1; i > 0;) {
      const parent = (i - 1) >> 1;
      if (!Agenda.before(heap[i], heap[parent])) break;
      [heap[i], heap[parent]] = [heap[parent], heap[i]];
      i = parent;
    }
  }

  next() {
    const heap = this.heap;
    if (!heap.length) return undefined;
    const top = heap[0];
    const last = heap.pop();
    if (heap.length) {
      heap[0] = last;
      for (let i = 0;;) {
        const left = 2 * i + 1;
        const right = left + 1;
        let least = i;
        if (left < heap.length && Agenda.before(heap[left], heap[least])) least = left;
        if (right < heap.length && Agenda.before(heap[right], heap[least])) least = right;
        if (least === i) break;
        [heap[i], heap[least]] = [heap[least], heap[i]];
        i = least;
      }
    }
    return top;
  }
}

// The browser's buffer and video element for one player (a MediaPipe):
// pictures held ({pts, duration, id}), the position and what is presented.
class Player {
  constructor(now, firstShowMs) {
    this.pictures = [];
    this.position = 0;
    this.paused = true;
    this.rate = 1;
    this.seeking = null;
    this.presented = null;
    this.damaged = false;
    // A browser shows nothing of a new player for a while (under load).
    this.showsFrom = now + firstShowMs;
  }

  ranges() {
    if (this.cached) return this.cached;
    const ranges = [];
    for (const {pts, duration} of this.pictures) {
      const last = ranges[ranges.length - 1];
      if (last && pts <= last[1] + 1e-6) {
        last[1] = Math.max(last[1], pts + duration);
      } else {
        ranges.push([pts, pts + duration]);
      }
    }
    this.cached = ranges;
    return ranges;
  }

  hold(picture) {
    this.cached = null;
    // What was played long ago goes, as the page removes it.
    if (this.pictures.length > 400) this.pictures = this.pictures.filter((each) => each.pts > this.position - 15);
    let index = this.pictures.length;
    while (index > 0 && this.pictures[index - 1].pts > picture.pts) --index;
    this.pictures.splice(index, 0, picture);
  }

  // The held range the position plays within, or null.
  rangeAt(position) {
    return this.ranges().find(([start, end]) => start <= position + 1e-9 && position < end - 1e-9) || null;
  }

  // The picture at a position: the last held one that starts at or before it.
  pictureAt(position) {
    const pictures = this.pictures;
    let low = 0;
    let high = pictures.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (pictures[middle].pts > position + 1e-9) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    const found = low > 0 ? pictures[low - 1] : null;
    return found && position < found.pts + found.duration + 1e-9 ? found : null;
  }
}

// Runs the page's live view in a world: `setup` {pace (ms), uneven (the
// steps vary by up to 30 %), gop (pictures from key frame to key frame),
// sound, lateMs (the network's delay, up to), heldAfter (ms the browser
// takes to hold what it took), firstShowMs, seekMs (how long a jump takes),
// horizon (ms)}, `steps` the world's faults and the checks of a table
// ({at, kind, for, ...}). `trace`: a recorded trace whose server stands in
// for the simulated one. Returns what the page received, as a trace.
export function runLive(setup, steps, {trace = null, faults = {}} = {}) {
  const agenda = new Agenda();
  let now = 0;
  const state = new LiveState(now);
  const received = [];
  const fail = (what) => {
    const broken = new Broken(`at ${now} ms: ${what}; the page shows ${JSON.stringify(state.view)}`);
    broken.received = received;
    throw broken;
  };

  // --- The camera and the server -----------------------------------------
  const camera = {n: 0, held: null, stoppedUntil: -1, times: 0};
  const server = {
    up: true,
    frozenUntil: -1,
    // Pictures the server got while frozen, given at once when it goes on.
    waiting: [],
    // The recording's current group, for a stream that begins.
    group: [],
    // The stream the page watches: its time line and the camera's picture
    // it began at.
    hub: null,
    sourceLostAt: null,
    lastPictureAt: 0,
    upAt: 0,
  };
  // The page's socket: {name, open, hub}.
  let socket = null;
  let sockets = 0;

  const record = (event) => received.push({t: now, ...event});

  // What goes to the page arrives a moment later; nothing while the server
  // stands still.
  const send = (event) => {
    if (!socket || !socket.open) return;
    const target = socket;
    // A connection keeps the order of what it carries.
    const late = Math.round((setup.lateMs || 0) * ((camera.times++ * 0.618) % 1));
    target.lastAt = Math.max(target.lastAt || 0, now + late);
    agenda.add(target.lastAt, () => {
      if (socket === target && target.open) deliver(target, event);
    });
  };

  const cameraPicture = (n) => ({n, id: `c${n}`, key: n % setup.gop === 0, takenMs: now});

  // A new stream for the page: the recording's current group at once, on a
  // time line from 0.
  const beginHub = (target) => {
    const hub = {base: null};
    target.hub = hub;
    send({kind: 'init'});
    const group = server.group.slice();
    for (const picture of group) hubPicture(hub, picture, true);
    hub.groupEnds = group.length ? group[group.length - 1].n : -1;
  };

  // A picture on the stream's time line, as the server's muxer places one
  // that goes out at once: its own time is the camera's since the line
  // began (a new line goes on a frame after the last); it starts where the
  // one before ended and lasts the camera's last step, drawn back towards
  // its own time, unless a hole (over 2 s and four steps) lies before it.
  const hubPicture = (hub, picture, atOnce = false) => {
    if (hub.base === null) {
      hub.base = hub.lastOwn === undefined ? 0 : hub.lastOwn + kFirstLength;
      hub.baseTaken = picture.takenMs;
      hub.muxer = null;
    }
    const own = hub.base + (picture.takenMs - hub.baseTaken) / 1000;
    let placed = own;
    let pace = kFirstLength;
    if (hub.muxer) {
      const step = own - hub.muxer.own;
      const hole = hub.muxer.pace > 0 && step > Math.max(2, 4 * hub.muxer.pace);
      placed = hole ? Math.max(own, hub.muxer.end) : hub.muxer.end;
      if (!hole) hub.muxer.pace = step;
      pace = hub.muxer.pace || kFirstLength;
    } else {
      hub.muxer = {pace: 0};
    }
    const duration = Math.min(2 * pace, Math.max(pace / 2, own + pace - placed));
    hub.muxer.own = own;
    hub.muxer.end = placed + duration;
    hub.lastOwn = own;
    send({
      kind: 'media',
      pictures: [{time: round(placed), duration: round(duration), key: picture.key, id: picture.id, group: atOnce}],
    });
  };

  // The camera's next picture reaches the server.
  const takePicture = () => {
    const step = setup.uneven ? setup.pace * (0.7 + 0.6 * ((camera.n * 0.754877) % 1)) : setup.pace;
    agenda.add(now + Math.round(step), takePicture);
    if (now < camera.stoppedUntil) return;
    const picture = cameraPicture(camera.n++);
    if (camera.held) {
      camera.held.push(picture);
      return;
    }
    arrives(picture);
  };

  const arrives = (picture) => {
    if (!server.up) return;
    if (now < server.frozenUntil) {
      server.waiting.push(picture);
      return;
    }
    if (server.sourceLostAt !== null) {
      // The source opened anew: a new init on the same socket, the time
      // line going on; the group from its first key frame.
      if (!picture.key) return;
      server.sourceLostAt = null;
      server.group = [];
      if (socket && socket.hub) {
        socket.hub.base = null;
        send({kind: 'init'});
      }
    }
    if (picture.key) server.group = [];
    server.group.push(picture);
    server.lastPictureAt = now;
    if (socket && socket.hub) hubPicture(socket.hub, picture);
  };

  // The server notices a camera that sent nothing for a while.
  const watchSource = () => {
    agenda.add(now + 500, watchSource);
    if (!server.up || now < server.frozenUntil || server.sourceLostAt !== null) return;
    if (now - server.lastPictureAt > kSourceLostMs) {
      server.sourceLostAt = now;
      server.group = [];
    }
  };

  // --- The browser and the page (live.js) --------------------------------
  let player = new Player(now, setup.firstShowMs || 0);
  let used = false;
  let pageSocket = null;
  // What the page shows the watcher, for the checks: the camera's pictures
  // presented, the newest new one.
  const world = {newestShown: -1, news: [], groups: new Set(), connectedAt: null, downAt: null, line: 0};
  const pace = new Pace();

  const deliver = (target, event) => {
    if (event.kind === 'init') {
      record({s: target.name, ev: 'text', m: {type: 'init', mime: kMime}});
      record({s: target.name, ev: 'init'});
      pace.newLine();
      ++world.line;
    } else {
      const v = event.pictures.map(({time, duration, key}) => [time, duration, key ? 1 : 0]);
      record({s: target.name, ev: 'media', v});
      for (const picture of v) pace.add(picture);
    }
    if (event.kind === 'init') {
      // A new stream, into a player of its own (live.js).
      if (used) player = new Player(now, setup.firstShowMs || 0);
      used = true;
      state.began(now);
      return;
    }
    if (player.damaged) return;
    if ((damageStreams > 0 || faults.undecodable) && !player.presented) {
      if (damageStreams > 0) --damageStreams;
      damage();
      return;
    }
    const arrivedAt = now;
    const pictures = event.pictures.map((picture) => ({...picture, pts: picture.time, arrivedAt, line: world.line}));
    const into = player;
    const held = () => {
      if (into.damaged) return;
      const dropped =
          steps.some((step) => step.kind === 'drop' && arrivedAt >= step.at && arrivedAt < step.at + step.for);
      if (!dropped)
        for (const picture of pictures) into.hold(picture);
    };
    if (setup.heldAfter) {
      agenda.add(now + setup.heldAfter, held);
    } else {
      held();
    }
    state.media(
        now, kEpoch + now, event.pictures.map(({time, duration, id}) => ({time, duration, id})), player.position);
    look();
  };

  const lastRange = () => {
    const ranges = player.ranges();
    return ranges.length ? ranges[ranges.length - 1] : null;
  };

  // The browser stands (a 'stand' step under way that no move of the
  // position since it began ended): the step, or undefined.
  const stuck = () => steps.find(
      (step) => step.kind === 'stand' && now >= step.at && now < step.at + step.for && !(player.movedAt >= step.at));

  // The video plays on to `to`: its position moves within what is held at
  // its rate, and the picture it reaches is presented.
  const playTo = (to) => {
    if (player.paused || player.seeking || player.damaged) return;
    const range = player.rangeAt(player.position);
    if (range && !stuck()) player.position = Math.min(range[1], player.position + ((to - now) / 1000) * player.rate);
  };

  const present = () => {
    if (player.damaged || player.seeking || now < player.showsFrom || stuck()) return;
    const picture = player.pictureAt(player.position);
    if (!picture || picture === player.presented) return;
    player.presented = picture;
    if (process.env.DEBUG_WORLD) console.log('present', now, picture.id, picture.pts, picture.arrivedAt);
    state.shown(now, picture.pts);
    // News to the watcher: a picture the camera took after every one shown.
    // A stream opened anew begins with the server's current group of
    // pictures, on a time line of its own, without a word of how old they
    // are: the page cannot tell them from new ones, and takes them for
    // news (where the camera stopped within the group, one bound of "Live"
    // over its last picture; the README says so).
    const number = Number(picture.id.slice(1));
    const ofGroup = picture.group && !world.groups.has(`${picture.line}:${picture.id}`);
    if (number > world.newestShown || ofGroup) {
      if (picture.group) world.groups.add(`${picture.line}:${picture.id}`);
      world.newestShown = Math.max(world.newestShown, number);
      world.news.push({id: picture.id, at: picture.arrivedAt, wall: kEpoch + picture.arrivedAt, line: picture.line});
    }
  };

  const look = () => {
    const ready = !player.seeking;
    const action = state.tick(now, {
      held: player.ranges(),
      position: player.position,
      paused: player.paused,
      seeking: Boolean(player.seeking),
      ready,
    });
    if (!action || state.finished) return;
    if (action.seek !== undefined) {
      if (process.env.DEBUG_WORLD)
        console.log('seek', now, action.seek, JSON.stringify(player.ranges()), player.position);
      state.seeking(now);
      player.seeking = {to: action.seek};
      player.movedAt = now;
      const target = player;
      agenda.add(now + (setup.seekMs || 0), () => {
        if (player !== target || !target.seeking) return;
        target.position = target.seeking.to;
        target.seeking = null;
        state.seeked(now);
        present();
      });
    }
    player.rate = action.rate;
    if (action.play) player.paused = false;
  };

  const connect = () => {
    const name = `live${++sockets}`;
    const target = {name, open: false, hub: null};
    pageSocket = target;
    world.trying = true;
    if (!server.up) {
      record({s: name, ev: 'refused', error: 'ECONNREFUSED'});
      agenda.add(now + 1, () => {
        if (pageSocket !== target) return;
        world.trying = false;
        world.downAt = now;
        state.closed(now, 'refused', kCannotReach);
      });
      return;
    }
    const open = () => {
      if (pageSocket !== target) return;
      world.trying = false;
      target.open = true;
      socket = target;
      world.connectedAt = now;
      record({s: name, ev: 'open'});
      state.opened(now);
      beginHub(target);
    };
    if (now < server.frozenUntil) {
      agenda.add(server.frozenUntil + 1, open);
    } else {
      agenda.add(now + 2, open);
    }
  };

  const closeSocket = (code) => {
    if (!socket) return;
    const target = socket;
    socket = null;
    target.open = false;
    world.downAt = now;
    record({s: target.name, ev: 'close', code});
    if (pageSocket === target) state.closed(now, code === 1001 ? 'stopped' : 'lost');
  };

  // --- The checks ----------------------------------------------------------
  const check = () => {
    const view = state.view;
    const news = world.news;
    const last = news.length ? news[news.length - 1] : null;
    const bound = Math.max(kStillMs, pace.usual + kMarginMs);
    const connected = socket !== null && socket === pageSocket;
    if (view.mode === 'live') {
      if (!connected) fail('"Live" while the connection is down');
      if (!player.presented) fail('"Live" over a player that shows no picture');
      if (!last) fail('"Live" before any picture was shown');
      if (now - last.at > bound + kTickMs) fail(`"Live" ${now - last.at} ms after the newest picture shown came`);
    }
    if (view.mode === 'still') {
      const text =
          last ? `No picture from the camera since ${timeText(last.wall)}.` : 'No picture from the camera yet.';
      if (!view.status || view.status.text !== text) fail(`"No picture" says other than "${text}"`);
    }
    if (state.finished) fail('the page gave up while server and camera work');
    // A browser that holds a new picture but does not show it is moved on
    // (a broken player is opened anew instead).
    const stand = stuck();
    if (stand && !player.damaged) {
      const since = Math.max(stand.at, player.showsFrom);
      const shown = player.presented ? player.presented.pts : -Infinity;
      const waiting = player.pictures.find((picture) => picture.pts > shown && picture.arrivedAt >= since);
      if (waiting && now - Math.max(since, waiting.arrivedAt) > kStandLookMs + (setup.heldAfter || 0)) {
        fail('the browser holds a new picture it does not show, and the page does not move it on');
      }
    }
    // Pictures come at the camera's pace and are shown as they come, two at
    // least on this stream's time line (where the page can see the pace),
    // in the player of the stream that came last.
    const recent = news.slice(-16).filter((picture) => last && picture.line === last.line);
    const steady = connected && last && last.line === world.line && recent.length >= 2 &&
        last.at >= world.connectedAt && now - last.at <= setup.pace * 1.3 + 400 &&
        recent.every((picture, i) => i === 0 || picture.at - recent[i - 1].at <= setup.pace * 1.3 + 300);
    if (steady && view.mode !== 'live') fail('not "Live" while new pictures come at the camera\'s pace and are shown');
    if (!connected && !world.trying && server.up && world.downAt !== null &&
        now - Math.max(world.downAt, server.upAt) > kRetryMaxMs + 2 * kTickMs && !state.finished) {
      fail('a broken connection is not opened again');
    }
  };

  // --- The faults ----------------------------------------------------------
  // Streams yet to come that meet damage before they show a picture.
  let damageStreams = 0;
  const damage = () => {
    if (!pageSocket || !socket || player.damaged) return;
    player.damaged = true;
    player.presented = null;
    state.damaged(now);
    const target = socket;
    pageSocket = null;
    socket = null;
    target.open = false;
    world.downAt = now;
    record({s: target.name, ev: 'leave'});
    record({s: target.name, ev: 'close', code: 1000});
  };

  for (const step of steps) {
    agenda.add(step.at, () => {
      switch (step.kind) {
        case 'cut': closeSocket(1006); break;
        case 'freeze': {
          server.frozenUntil = now + step.for;
          agenda.add(now + step.for, () => {
            // What waited comes at once; the camera's stream never stopped.
            const waiting = server.waiting;
            server.waiting = [];
            server.lastPictureAt = now;
            for (const picture of waiting) arrives(picture);
          });
          break;
        }
        case 'restart': {
          closeSocket(1001);
          server.up = false;
          server.group = [];
          // Started anew, it opens the camera anew: from a key frame.
          server.sourceLostAt = now;
          agenda.add(now + step.for, () => {
            server.up = true;
            server.upAt = now;
            server.lastPictureAt = now;
          });
          break;
        }
        case 'cameraHold': {
          camera.held = camera.held || [];
          camera.holds = (camera.holds || 0) + 1;
          agenda.add(now + step.for, () => {
            if (--camera.holds > 0) return;
            const held = camera.held;
            camera.held = null;
            // Held long enough for the server to give up on the camera, the
            // held pictures go with the old connection.
            if (server.sourceLostAt === null)
              for (const picture of held) arrives(picture);
          });
          break;
        }
        case 'damage': {
          // The browser meets damage in this stream and in the next ones,
          // each before it shows a picture of it.
          damageStreams += (step.streams || 1) - 1;
          damage();
          break;
        }
        case 'expect': expectView(state.view, step.view, fail); break;
        default: break;
      }
    });
  }

  // --- The page's looks ----------------------------------------------------
  const tick = () => {
    agenda.add(now + kTickMs, tick);
    look();
    if (state.retryDue(now)) {
      state.reopening(now);
      if (trace) {
        world.wants = true;
      } else {
        connect();
      }
    }
  };

  // --- A recorded server ---------------------------------------------------
  // The live sockets of a trace, each event in its turn, at its time after
  // the one before: the page opens the next socket when it tries again (the
  // recorder tried 3 s after a close, as the page does at first; what came
  // after waits as long as the page takes); its pictures are numbered as
  // they came, those a new stream begins with at once counted as its group.
  const replay = () => {
    const events = trace.events.filter((event) => event.s && event.s.startsWith('live'));
    let target = null;
    let lineAt = 0;
    let number = 0;
    let shift = 0;
    let index = 0;
    const next = () => {
      if (index < events.length) agenda.add(Math.max(now, events[index].t + shift), play);
    };
    const play = () => {
      const event = events[index];
      if (event.ev === 'open' && sockets > 0 && !world.wants) {
        // Not tried again yet: the server waits.
        if (now - event.t - shift > kRetryMaxMs) fail('the page does not open the stream again');
        shift += kTickMs / 5;
        next();
        return;
      }
      ++index;
      switch (event.ev) {
        case 'open':
          world.wants = false;
          target = {name: event.s, open: true};
          ++sockets;
          pageSocket = target;
          socket = target;
          world.connectedAt = now;
          record({s: target.name, ev: 'open'});
          state.opened(now);
          break;
        case 'refused':
          record({s: event.s, ev: 'refused'});
          // A server started anew knows no session: the login takes over.
          if (event.status === 401 || event.status === 403) {
            world.loggedOut = true;
          } else {
            world.wants = false;
            state.closed(now, 'refused', kCannotReach);
          }
          break;
        case 'init':
          lineAt = now;
          deliver(target, {kind: 'init'});
          break;
        case 'media':
          if (event.v.length) {
            deliver(target, {
              kind: 'media',
              pictures: event.v.map(
                  ([time, duration, key]) => ({time, duration, key, id: `c${++number}`, group: now - lineAt <= 30})),
            });
          }
          break;
        case 'close':
          if (socket === target && event.code !== 1000) closeSocket(event.code);
          break;
        default: break;
      }
      next();
    };
    next();
  };

  if (trace) {
    replay();
  } else {
    agenda.add(0, connect);
    agenda.add(Math.round(setup.pace * 0.37), takePicture);
    agenda.add(500, watchSource);
  }
  agenda.add(kTickMs, tick);
  const end = setup.horizon;
  for (let item = agenda.next(); item && item.at <= end && !world.loggedOut; item = agenda.next()) {
    playTo(item.at);
    now = item.at;
    item.run();
    present();
    check();
  }
  return received;
}

// The setup of a world whose server is a recorded trace: its camera's pace
// from the pictures' steps, the horizon its last event.
export function traceSetup(trace, browser = {}) {
  const steps = [];
  let before = null;
  for (const event of trace.events) {
    if (event.ev === 'init') before = null;
    for (const [time] of event.v || []) {
      if (before !== null && time > before) steps.push(time - before);
      before = time;
    }
  }
  steps.sort((a, b) => a - b);
  const pace = Math.round((steps[Math.floor(steps.length / 2)] || 0.04) * 1000);
  const last = trace.events.length ? trace.events[trace.events.length - 1].t : 0;
  return {pace, gop: 1, horizon: last, ...browser};
}

// The camera's usual interval (ms) as the README says it: the upper quarter
// of the steps between its last 16 pictures that came (on one time line,
// from its second picture on) and of the newest one's length.
class Pace {
  constructor() {
    this.steps = [];
    this.before = null;
    this.newest = null;
  }

  newLine() {
    this.before = null;
    this.count = 0;
  }

  // A stream's second picture is placed where its first ends: no step of
  // the camera's.
  add([time, length]) {
    if (this.before !== null && time > this.before && this.count > 1) {
      this.steps = [...this.steps.slice(-15), (time - this.before) * 1000];
    }
    this.before = time;
    this.count = (this.count || 0) + 1;
    this.newest = length * 1000;
    this.known = undefined;
  }

  get usual() {
    if (this.newest === null) return 0;
    if (this.known === undefined) {
      const kept = [...this.steps, this.newest].sort((a, b) => a - b);
      this.known = kept[Math.ceil(kept.length * 0.75) - 1];
    }
    return this.known;
  }
}

// A watcher's minutes with one camera: its own pace (fast, 5 a second, 1
// a second, slow and uneven, slow), with or without sound, a network that
// delays a little; the browser holds what it took at once or a moment
// later, shows the first picture at once or late, takes a while to jump.
// Now and then the connection is cut, the server freezes (20 s and 30 s
// as the traces have it, or any while), stops and starts again, the
// network to the camera holds, damage is met, the browser leaves pictures
// out or holds them without showing them.
export function makeLive(next) {
  const pace = next.pick([40, 200, 1000, 3000, 5000]);
  const setup = {
    pace,
    uneven: pace === 3000,
    gop: Math.max(1, Math.round(next.pick([1000, 2000, 10000]) / pace)),
    sound: pace >= 1000 && next.chance(0.5),
    lateMs: next.pick([0, 5, 50, 300]),
    heldAfter: next.pick([0, 0, 150, 300]),
    firstShowMs: next.pick([0, 0, 500, 3600]),
    seekMs: next.pick([0, 50, 300]),
    horizon: Math.max(60000, pace * 20),
  };
  const steps = [];
  for (let count = Math.floor(next.between(0, 4)); count > 0; --count) {
    const at = Math.round(next.between(1000, setup.horizon - 5000));
    const kind = next.pick(['cut', 'freeze', 'restart', 'cameraHold', 'damage', 'drop', 'stand']);
    const length =
        Math.round(kind === 'freeze' ? next.pick([20000, 30000, next.between(500, 35000)]) : next.between(500, 25000));
    if (kind === 'cut') {
      steps.push({at, kind});
    } else if (kind === 'damage') {
      // Damage once, or in each of a few streams in a row.
      steps.push({at, kind, streams: next.pick([1, 1, 2, 4, 8])});
    } else {
      steps.push({
        at, kind, for: length
      });
    }
  }
  return {setup, steps: steps.sort((a, b) => a.at - b.at)};
}
