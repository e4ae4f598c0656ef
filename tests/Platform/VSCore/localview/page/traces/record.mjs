// Records what a real videoserverd sends to the page's live and playback
// sockets while the world around them goes wrong: a connection cut, the
// server frozen (SIGSTOP) and let go on, stopped and started again, the
// network to the camera held, and a hole in the recording played across.
// The camera is the loopback RTSP server in a process of its own, the
// connections to the server and to the camera each pass a proxy of this
// script's own that can cut or hold them. The clients do what the page does:
// a live socket is opened again 3 s after it closed, playback asks for 10 s
// ahead of where a player at 1x would be.
//
//   node record.mjs VIDEOSERVERD CAMERA CLIP NODE_MODULES OUT_DIR [SCENARIO...]
//
// Writes one trace per scenario (OUT_DIR/<scenario>.json): the messages, the
// init segments' tracks, each media segment's pictures (media time, length,
// key frame) and sound, each socket's open and close with its code, and what
// was done to the world, each at the milliseconds since the scenario began.
// The model of the server the page's tests use (server_model.mjs) reads
// them. Prints the files written; exits 1 when a scenario could not run.
import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {readInit, readSamples} from '../../../../../../Platform/VSCore/localview/www/fmp4.js';

const [videoserverd, cameraProgram, clip, nodeModules, outDir, ...asked] = process.argv.slice(2);
const {freePort} = createRequire(import.meta.url)('../../../../../support/browser/tcp_relay.js');
const WebSocket = nodeModules ? createRequire(import.meta.url)(path.join(nodeModules, 'ws')) : null;
const kPassword = 'trace recorder';
// The page's own numbers (live.js, playback.js): a live socket is opened
// again this long after it closed; playback asks this far ahead.
const kRetryMs = 3000;
const kPlayLeadMs = 10000;
// How long a process is given to come up.
const kUpMs = 60000;

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `ready()` holds, looking every 50 ms, at most `boundMs`.
async function until(ready, boundMs, what) {
  const end = Date.now() + boundMs;
  for (;;) {
    if (await ready()) return;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${boundMs} ms`);
    await delay(50);
  }
}

// A TCP proxy on 127.0.0.1 to `port`: `cut()` ends every connection through
// it at once (both sides, no goodbye), `hold()` stops carrying bytes either
// way until `release()` (they wait in the sockets, as in a network that holds
// them).
export class Proxy {
  constructor(port) {
    this.target = port;
    this.pairs = new Set();
    this.held = false;
    this.server = net.createServer((client) => this.carry(client));
  }

  async listen() {
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = this.server.address().port;
  }

  carry(client) {
    const server = net.connect(this.target, '127.0.0.1');
    const pair = {client, server};
    this.pairs.add(pair);
    for (const [from, to] of [[client, server], [server, client]]) {
      from.on('data', (data) => {
        if (!to.write(data)) from.pause();
      });
      to.on('drain', () => {
        if (!this.held) from.resume();
      });
      from.on('end', () => to.end());
      from.on('error', () => to.destroy());
      from.on('close', () => {
        to.destroy();
        this.pairs.delete(pair);
      });
    }
    if (this.held) {
      client.pause();
      server.pause();
    }
  }

  cut() {
    for (const {client, server} of this.pairs) {
      client.resetAndDestroy();
      server.resetAndDestroy();
    }
    this.pairs.clear();
  }

  hold() {
    this.held = true;
    for (const {client, server} of this.pairs) {
      client.pause();
      server.pause();
    }
  }

  release() {
    this.held = false;
    for (const {client, server} of this.pairs) {
      client.resume();
      server.resume();
    }
  }

  close() {
    this.cut();
    this.server.close();
  }
}

// One scenario's record.
class Trace {
  constructor(name, about) {
    this.name = name;
    this.about = about;
    this.began = performance.now();
    this.events = [];
    this.sockets = [];
  }

  now() {
    return Math.round(performance.now() - this.began);
  }

  add(event) {
    this.events.push({t: this.now(), ...event});
  }

  write(dir) {
    const file = path.join(dir, `${this.name}.json`);
    const lines = this.events.map((event) => `    ${JSON.stringify(event)}`);
    fs.writeFileSync(
        file,
        `{\n  "scenario": ${JSON.stringify(this.name)},\n  "about": ${JSON.stringify(this.about)},\n` +
            `  "events": [\n${lines.join(',\n')}\n  ]\n}\n`);
    return file;
  }
}

// A time in seconds of media, kept to a tenth of a millisecond.
const seconds = (value) => Math.round(value * 10000) / 10000;

// What a binary message holds, for the trace: an init segment's tracks, or
// a media segment's pictures ([time, length, key]) and how many pieces of
// sound it has.
function binary(data, socket) {
  const type = data.length >= 8 ? data.toString('latin1', 4, 8) : '';
  if (type === 'ftyp' || type === 'moov') {
    socket.tracks = readInit(data);
    return {ev: 'init', tracks: [...socket.tracks.values()].map(({kind, timescale}) => ({kind, timescale}))};
  }
  const samples = readSamples(data, socket.tracks);
  const video = samples.filter((sample) => sample.track === 'video');
  const sound = samples.filter((sample) => sample.track === 'sound');
  const event = {ev: 'media', v: video.map(({time, duration, key}) => [seconds(time), seconds(duration), key ? 1 : 0])};
  if (sound.length) event.a = sound.length;
  return event;
}

// The server, its camera and the proxies before each: started, stopped,
// frozen, cut and held as a scenario says.
export class World {
  // `programs`: {videoserverd, camera, clip} (those the command line named).
  constructor(dir, programs = {videoserverd, camera: cameraProgram, clip}) {
    this.dir = dir;
    this.programs = programs;
    this.children = new Set();
  }

  spawn(program, args, env) {
    const child = spawn(program, args, {env, stdio: ['ignore', 'ignore', 'pipe']});
    child.stderrText = '';
    child.stderr.on('data', (data) => {
      child.stderrText = (child.stderrText + data.toString()).slice(-4000);
    });
    child.ended = false;
    child.on('exit', () => {
      child.ended = true;
      this.children.delete(child);
    });
    this.children.add(child);
    return child;
  }

  async startCamera() {
    const ready = path.join(this.dir, 'camera-ready');
    this.cameraPort = await freePort();
    this.camera = this.spawn(this.programs.camera, [this.programs.clip, String(this.cameraPort), ready], process.env);
    await until(() => fs.existsSync(ready) && fs.readFileSync(ready, 'utf8').includes('\n'), kUpMs, 'the camera start');
    if (this.camera.ended) throw new Error(`the camera ended: ${this.camera.stderrText}`);
    this.cameraProxy = new Proxy(this.cameraPort);
    await this.cameraProxy.listen();
  }

  // The configuration holds the password as the server hashes it: PBKDF2
  // with SHA-256, a random salt.
  static passwordHash() {
    const salt = crypto.randomBytes(16);
    const key = crypto.pbkdf2Sync(kPassword, salt, 1000, 32, 'sha256');
    return `pbkdf2-sha256$1000$${salt.toString('base64')}$${key.toString('base64')}`;
  }

  async configure() {
    this.port = await freePort();
    this.log = path.join(this.dir, 'server.log');
    const archive = path.join(this.dir, 'archive');
    fs.mkdirSync(archive, {recursive: true});
    const config = {
      system: {cloudConfig: false, timezone: 'UTC'},
      logging: {path: this.log},
      archives: [{id: 1, name: 'Main', path: archive, useArchive: true, maxFragmentDuration: 2}],
      cameras: [{
        id: 1,
        name: 'Porch',
        useCamera: true,
        archiveId: 1,
        recordType: 'continuous',
        recordQuality: 'high',
        rtspTransport: 'tcp',
        urlHigh: `rtsp://127.0.0.1:${this.cameraProxy.port}/clip`,
      }],
      localView: {useLocalView: true, streamerPort: this.port, passwordHash: World.passwordHash()},
    };
    this.config = path.join(this.dir, 'server.config');
    fs.writeFileSync(this.config, JSON.stringify(config));
  }

  async startServer() {
    const logged = fs.existsSync(this.log) ? fs.statSync(this.log).size : 0;
    this.server = this.spawn(this.programs.videoserverd, ['--config-filename', this.config], {
      PATH: process.env.PATH,
      TROVIX_CORE_RECORDING: 'on',
      KORVANE_DUMPS_PATH: '',
      KORVANE_STATE_DIR: this.dir,
      HOME: this.dir,
      TZ: 'UTC',
    });
    const listening = `Local view listens on 127.0.0.1:${this.port}`;
    await until(() => {
      if (this.server.ended) throw new Error(`videoserverd ended: ${this.server.stderrText}`);
      return fs.existsSync(this.log) && fs.readFileSync(this.log, 'utf8').slice(logged).includes(listening);
    }, kUpMs, 'the server start');
    if (!this.serverProxy) {
      this.serverProxy = new Proxy(this.port);
      await this.serverProxy.listen();
    }
    await this.logIn();
  }

  async logIn() {
    const response = await fetch(`http://127.0.0.1:${this.port}/login`, {
      method: 'POST',
      redirect: 'manual',
      headers: {'Content-Type': 'application/x-www-form-urlencoded', 'Origin': `http://127.0.0.1:${this.port}`},
      body: `password=${encodeURIComponent(kPassword)}`,
    });
    const cookie = (response.headers.get('set-cookie') || '').split(';')[0];
    if (response.status !== 303 || !cookie) throw new Error(`the login was refused (${response.status})`);
    this.cookie = cookie;
  }

  // Asks until the camera records: the live stream has pictures.
  async cameraRecords() {
    await until(async () => {
      const response = await fetch(`http://127.0.0.1:${this.port}/api/cameras`, {headers: {Cookie: this.cookie}});
      const text = await response.text();
      return /recording/i.test(text);
    }, kUpMs, 'the camera\'s recording');
  }

  async stopServer() {
    const server = this.server;
    server.kill('SIGTERM');
    await until(() => server.ended, kUpMs, 'the server\'s stop');
  }

  freeze() {
    this.server.kill('SIGSTOP');
  }

  thaw() {
    this.server.kill('SIGCONT');
  }

  socketUrl(target) {
    return `ws://127.0.0.1:${this.serverProxy.port}${target}`;
  }

  stop() {
    for (const child of this.children) {
      child.kill('SIGCONT');
      child.kill('SIGKILL');
    }
    if (this.cameraProxy) this.cameraProxy.close();
    if (this.serverProxy) this.serverProxy.close();
  }
}

// A socket to one of the server's streams, each message in the trace as it
// came.
function openSocket(world, trace, name, target, handlers = {}) {
  const socket = new WebSocket(world.socketUrl(target), {
    headers: {Cookie: world.cookie},
    origin: `http://127.0.0.1:${world.serverProxy.port}`,
    perMessageDeflate: false,
  });
  const state = {socket, tracks: new Map(), closed: false};
  trace.sockets.push(state);
  socket.on('open', () => trace.add({s: name, ev: 'open'}));
  // A connection reset under the socket is its close (1006), which the
  // trace has; ws would throw the reset as well once it closed.
  socket.on('upgrade', (response) => response.socket.on('error', () => {}));
  socket.on('unexpected-response', (request, response) => {
    trace.add({s: name, ev: 'refused', status: response.statusCode});
    response.resume();
    state.closed = true;
    if (handlers.closed) handlers.closed();
  });
  socket.on('error', (error) => {
    if (state.closed) return;
    if (socket.readyState !== WebSocket.OPEN) trace.add({s: name, ev: 'refused', error: error.code || error.message});
  });
  socket.on('message', (data, isBinary) => {
    if (isBinary) {
      trace.add({s: name, ...binary(data, state)});
    } else {
      const message = JSON.parse(data.toString());
      trace.add({s: name, ev: 'text', m: message});
      if (handlers.text) handlers.text(message);
    }
  });
  socket.on('close', (code, reason) => {
    if (state.closed) return;
    state.closed = true;
    trace.add({s: name, ev: 'close', code, reason: reason.toString()});
    if (handlers.closed) handlers.closed();
  });
  return state;
}

// The client closes its socket, as the page does when the watcher leaves.
function leave(trace, state, name) {
  trace.add({s: name, ev: 'leave'});
  state.socket.close(1000);
}

// The page's live view: opened again kRetryMs after its socket closed.
class Live {
  constructor(world, trace, name = 'live') {
    Object.assign(this, {world, trace, name, count: 0, stopped: false, timer: null});
    this.open();
  }

  open() {
    this.timer = null;
    if (this.stopped) return;
    ++this.count;
    this.current = openSocket(this.world, this.trace, `${this.name}${this.count}`, '/api/live?camera=1', {
      closed: () => {
        if (!this.stopped) this.timer = setTimeout(() => this.open(), kRetryMs);
      },
    });
  }

  stop() {
    this.stopped = true;
    if (this.timer) clearTimeout(this.timer);
    if (this.current && !this.current.closed) leave(this.trace, this.current, `${this.name}${this.count}`);
  }
}

// The page's playback from a moment: a player at 1x plays what came, and
// the server is asked for kPlayLeadMs past it once less than half is left.
class Play {
  constructor(world, trace, name, fromMs) {
    Object.assign(this, {world, trace, name, stopped: false});
    this.lastMediaMs = -1;
    this.wantMs = -1;
    this.offsetMs = 0;
    this.startedAt = null;
    this.current = openSocket(this.world, this.trace, name, `/api/play?camera=1&from=${Math.round(fromMs)}`, {
      text: (message) => this.onText(message),
    });
    this.timer = setInterval(() => this.pace(), 250);
  }

  onText(message) {
    if (message.type === 'start') this.offsetMs = message.offset;
    if (message.type !== 'media') return;
    this.lastMediaMs = message.media;
    if (this.startedAt === null) this.startedAt = performance.now();
  }

  // Where a player at 1x that started with the first media would be.
  position() {
    return this.startedAt === null ? 0 : this.offsetMs + performance.now() - this.startedAt;
  }

  pace() {
    const {socket} = this.current;
    if (this.stopped || this.startedAt === null || socket.readyState !== WebSocket.OPEN) return;
    if (this.wantMs > this.lastMediaMs || this.lastMediaMs >= this.position() + kPlayLeadMs / 2) return;
    this.wantMs = Math.round(this.position() + kPlayLeadMs);
    socket.send(JSON.stringify({want: this.wantMs}));
    this.trace.add({s: this.name, ev: 'want', want: this.wantMs});
  }

  stop() {
    this.stopped = true;
    clearInterval(this.timer);
    if (!this.current.closed) leave(this.trace, this.current, this.name);
  }
}

// Each scenario: what it shows, and its steps. A world's step is written
// into the trace as it is done.
const kScenarios = {
  cut: {
    about: 'live and playback watched, every connection to the server cut; the live view opened again 3 s later',
    async run(world, trace) {
      await watched(world, trace, async () => {
        await delay(8000);
        trace.add({ev: 'world', what: 'cut'});
        world.serverProxy.cut();
        await delay(12000);
      });
    },
  },
  freeze20: {
    about: 'live and playback watched, the server frozen for 20 s (SIGSTOP) and let go on',
    async run(world, trace) {
      await freeze(world, trace, 20000);
    },
  },
  freeze30: {
    about: 'live and playback watched, the server frozen for 30 s (SIGSTOP) and let go on',
    async run(world, trace) {
      await freeze(world, trace, 30000);
    },
  },
  restart: {
    about: 'live and playback watched, the server stopped and started again; the live view opened again every 3 s',
    async run(world, trace) {
      await watched(world, trace, async (live) => {
        await delay(6000);
        trace.add({ev: 'world', what: 'stop'});
        await world.stopServer();
        trace.add({ev: 'world', what: 'stopped'});
        await delay(1000);
        trace.add({ev: 'world', what: 'start'});
        await world.startServer();
        trace.add({ev: 'world', what: 'started'});
        await until(() => live.current.socket.readyState === WebSocket.OPEN, kUpMs, 'the live view\'s return');
        await delay(10000);
      });
    },
  },
  cameraHold: {
    about: 'live and playback watched, the network to the camera held for 20 s and let go',
    async run(world, trace) {
      await heldAndLetGo(world, trace, ['hold', () => world.cameraProxy.hold()],
                         ['release', () => world.cameraProxy.release()], 20000);
    },
  },
  hole: {
    about: 'a hole left in the recording by the network to the camera held 20 s, played across from before it ' +
        'and from a moment inside it; then a playback opened at once after the server stood still 11 s',
    async run(world, trace) {
      const before = Date.now();
      trace.add({ev: 'world', what: 'hold'});
      world.cameraProxy.hold();
      await delay(20000);
      trace.add({ev: 'world', what: 'release'});
      world.cameraProxy.release();
      // The hole, with ten seconds recorded after it.
      let hole = null;
      await until(async () => {
        const spans = await recordedSpans(world);
        hole = holesOf(spans).find((each) => each.to > before) || null;
        return hole !== null && spans[spans.length - 1].end - hole.to > 10000;
      }, kUpMs, 'the recording after the hole');
      trace.add({ev: 'world', what: 'hole', hole});
      const across = new Play(world, trace, 'across', hole.from - 4000);
      await until(() => across.current.closed || across.lastMediaMs > 8000, 30000, 'the crossing');
      across.stop();
      const inside = new Play(world, trace, 'inside', (hole.from + hole.to) / 2);
      await until(() => inside.current.closed || inside.lastMediaMs >= 0, 20000, 'the start');
      inside.stop();
      trace.add({ev: 'world', what: 'freeze'});
      world.freeze();
      await delay(11000);
      trace.add({ev: 'world', what: 'thaw'});
      world.thaw();
      await delay(200);
      const after = new Play(world, trace, 'after', Date.now() - 10000);
      await delay(20000);
      after.stop();
    },
  },
};

// The live view and a playback from 6 s back watched while the steps run.
async function watched(world, trace, steps) {
  const live = new Live(world, trace);
  const play = new Play(world, trace, 'play', Date.now() - 6000);
  await steps(live);
  live.stop();
  play.stop();
}

// Watched: 6 s, then a world's step held for ms and let go, then 15 s.
async function heldAndLetGo(world, trace, [what, hold], [afterWhat, letGo], ms) {
  await watched(world, trace, async () => {
    await delay(6000);
    trace.add({ev: 'world', what});
    hold();
    await delay(ms);
    trace.add({ev: 'world', what: afterWhat});
    letGo();
    await delay(15000);
  });
}

async function freeze(world, trace, ms) {
  await heldAndLetGo(world, trace, ['freeze', () => world.freeze()], ['thaw', () => world.thaw()], ms);
}

// What the camera recorded today, from the server's timeline: [{start,
// end}] in ms.
async function recordedSpans(world) {
  const day = new Date().toISOString().slice(0, 10);
  const response = await fetch(`http://127.0.0.1:${world.port}/api/timeline?camera=1&day=${day}`, {
    headers: {Cookie: world.cookie},
  });
  return (await response.json()).spans || [];
}

// The gaps between spans, each wider than 2 s: [{from, to}] in ms.
function holesOf(spans) {
  const holes = [];
  for (let i = 1; i < spans.length; ++i) {
    if (spans[i].start - spans[i - 1].end > 2000) holes.push({from: spans[i - 1].end, to: spans[i].start});
  }
  return holes;
}

async function main() {
  const names = asked.length ? asked : Object.keys(kScenarios);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trovix-traces-'));
  const world = new World(dir);
  const written = [];
  let failed = false;
  try {
    await world.startCamera();
    await world.configure();
    await world.startServer();
    await world.cameraRecords();
    // The recording's first seconds, for playback to start in.
    await until(async () => {
      const spans = await recordedSpans(world);
      return spans.length && spans[spans.length - 1].end - spans[spans.length - 1].start > 8000;
    }, kUpMs, 'the first seconds of the recording');
    for (const name of names) {
      const scenario = kScenarios[name];
      if (!scenario) throw new Error(`no scenario "${name}"`);
      const trace = new Trace(name, scenario.about);
      await scenario.run(world, trace);
      // Sockets closed by the scenario's end say so before it is written.
      await until(() => trace.sockets.every((socket) => socket.closed), kUpMs, 'the sockets\' close');
      written.push(trace.write(outDir));
      if (world.server.ended) await world.startServer();
    }
  } catch (error) {
    failed = true;
    console.error(String(error && error.stack || error));
  } finally {
    world.stop();
    fs.rmSync(dir, {recursive: true, force: true});
  }
  for (const file of written) console.log(file);
  process.exit(failed ? 1 : 0);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
