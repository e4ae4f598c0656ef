// Playback of the recording from a moment. The media time line has no
// holes: each media and gap message ties a media time to the wall clock.
// What the player says of it is playback's state (player_state.js).

import {kServerStopped, kSessionEnded, logIn, refusalText, socketUrl, tellServer} from './common.js';
import {kKeepBehind, MediaPipe} from './media_pipe.js';
import {PlaybackState} from './player_state.js';

// Seconds of recording asked for ahead of the playing position at 1x; the
// server is asked again once less than half of it is left. Scaled by the
// speed, so 8x does not run dry.
const kPlayLead = 10;
// How often playback's rules look at a video that may stand still (ms).
const kCheckMs = 250;

export class Playback {
  constructor(camera, fromMs, view) {
    this.camera = camera;
    this.view = view;
    this.video = view.video;
    this.state = new PlaybackState(performance.now(), fromMs);
    // Whether the stream is over (what was buffered still plays), and
    // whether the viewer closed playback.
    this.stopped = false;
    this.closed = false;
    this.open(fromMs);
    this.checkTimer = setInterval(() => this.onVideo(), kCheckMs);
    this.show();
  }

  // A stream of the recording from a moment, into a player of its own.
  open(fromMs) {
    this.fromMs = fromMs;
    this.pipe = new MediaPipe(this.video, (text) => this.fail(text));
    this.pipe.onAppended = (item) => this.onAppended(item);
    this.pipe.onStreaming = (wanted) => {
      if (wanted) this.pace();
    };
    this.pipe.onDamage = (item) => this.onDamage(item);
    // Set once media was damaged: the wall clock after which playback goes
    // on, from the next key frame.
    this.damagedAfter = null;
    this.damagedFrom = null;
    this.pending = null;
    this.lastMediaMs = -1;
    this.wantMs = -1;
    this.positioned = false;
    this.opened = false;
    const socket = new WebSocket(socketUrl('/api/play', {camera: this.camera, from: String(fromMs)}));
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.addEventListener('open', () => {
      if (socket === this.socket) this.opened = true;
    });
    socket.addEventListener('message', (event) => {
      if (socket === this.socket) this.onMessage(event.data);
    });
    socket.addEventListener('close', (event) => {
      if (socket === this.socket) this.onClose(event);
    });
  }

  show() {
    if (this.closed) return;
    this.view.render(this.state.view);
    if (this.state.finished && !this.stopped) this.finish();
  }

  onMessage(data) {
    if (this.stopped) return;
    const now = performance.now();
    if (typeof data !== 'string') {
      if (this.pending && this.pending.type === 'init') {
        this.pipe.push({kind: 'init', mime: this.pending.mime, data});
      } else if (this.pending && this.pending.type === 'media') {
        this.pipe.push({kind: 'media', data, wall: this.pending.wall});
      }
      this.pending = null;
      return;
    }
    const message = JSON.parse(data);
    switch (message.type) {
      case 'start': this.state.start(now, message.start, message.offset); break;
      case 'init':
        this.pending = message;
        this.view.setSound(message.mime);
        break;
      case 'media':
        this.pending = message;
        this.lastMediaMs = message.media;
        this.state.mediaMark(now, message.media, message.wall);
        this.resumeAfterDamage();
        break;
      case 'gap':
        this.state.gap(now, message.media, message.wall, message.end);
        this.resumeAfterDamage();
        break;
      case 'live': this.state.edge(now); break;
      case 'paused': this.state.paused(now, message.wall); break;
      case 'end':
        this.state.end(now);
        if (this.damagedAfter !== null) {
          this.skipDamage(this.damagedFrom, null);
          break;
        }
        this.pipe.push({kind: 'end'});
        break;
      case 'error': this.fail(`The recording cannot be played on: ${message.message}`); break;
      default: break;
    }
    this.show();
  }

  onAppended(item) {
    if (!this.positioned && item.kind === 'media') {
      // The first pictures are in: show the asked moment at once. (Chrome
      // loses a position set before any picture is buffered.)
      this.positioned = true;
      this.video.currentTime = this.state.offsetMs / 1000;
      if (!this.view.userPaused) this.video.play().catch(() => {});
    }
    this.state.appended(performance.now());
    this.pace();
  }

  // Each media segment starts at a key frame: playback goes on from the
  // first one after the damage, in a new player (the browser's is broken).
  onDamage(item) {
    const wall = item && item.wall !== undefined ? item.wall : this.state.wallAt(this.video.currentTime);
    this.damagedAfter = wall === null ? this.fromMs : wall;
    // What is lost runs from the key frame the damaged stretch starts at.
    const marks = this.state.marks.filter((mark) => mark.wall <= this.damagedAfter);
    this.damagedFrom = marks.length ? marks[marks.length - 1].wall : this.damagedAfter;
    if (this.resumeAfterDamage()) return;
    // The next key frame has not come yet: ask for it.
    if (this.state.ended) {
      this.skipDamage(this.damagedFrom, null);
    } else if (this.socket.readyState === WebSocket.OPEN) {
      this.wantMs = this.lastMediaMs + kPlayLead * 1000;
      this.socket.send(JSON.stringify({want: this.wantMs}));
    }
  }

  resumeAfterDamage() {
    if (this.damagedAfter === null || this.stopped) return false;
    const next = this.state.marks.find((mark) => mark.wall > this.damagedAfter);
    if (!next) return false;
    this.skipDamage(this.damagedFrom, next.wall);
    return true;
  }

  // Damaged media was met: playback goes on from the next key frame (at
  // nextMs; null when the recording ends in the damage), in a new stream.
  skipDamage(fromMs, nextMs) {
    const from = this.state.damaged(performance.now(), fromMs, nextMs);
    if (from !== null) {
      const socket = this.socket;
      this.socket = null;
      socket.close();
      this.pipe.close();
      this.open(from);
    }
    this.show();
  }

  // The video played, stood or ran out, or time passed: playback's rules
  // are told where it stands, and do what they say.
  onVideo() {
    if (this.closed) return;
    const video = this.video;
    const buffered = [];
    for (let i = 0; i < video.buffered.length; ++i) buffered.push([video.buffered.start(i), video.buffered.end(i)]);
    const action = this.state.position(performance.now(), {
      time: video.currentTime,
      paused: video.paused,
      userPaused: this.view.userPaused,
      ended: video.ended,
      seeking: video.seeking,
      waiting: !video.paused && video.readyState < HTMLMediaElement.HAVE_FUTURE_DATA && this.damagedAfter === null,
      buffered,
    });
    this.pace();
    this.show();
    if (!action) return;
    if (action.live) {
      this.view.reachLive();
    } else if (action.play) {
      video.play().catch(() => {});
    } else if (action.seek !== undefined) {
      video.currentTime = action.seek;
    }
  }

  // Asks for more once what is buffered ahead runs low.
  pace() {
    if (this.stopped || this.state.ended || !this.positioned || this.socket.readyState !== WebSocket.OPEN) return;
    if (!this.pipe.streaming() || this.damagedAfter !== null) return;
    const rate = Math.max(1, this.video.playbackRate);
    const nowMs = this.video.currentTime * 1000;
    const leadMs = kPlayLead * 1000 * rate;
    if (this.wantMs > this.lastMediaMs) return;  // the last ask is still being answered
    if (this.lastMediaMs >= nowMs + leadMs / 2) return;
    this.wantMs = Math.round(nowMs + leadMs);
    this.socket.send(JSON.stringify({want: this.wantMs}));
    this.pipe.trimBefore(this.video.currentTime - kKeepBehind);
  }

  async onClose(event) {
    if (this.stopped) return;
    // The session that opened the stream ended (signed out, expired, a new
    // password): nothing more can be watched without logging in again.
    if (event.code === kSessionEnded) return logIn();
    // The server stops: not a broken connection, and no reason to log in.
    if (event.code === kServerStopped) {
      tellServer('stopped');
      this.state.closed(performance.now(), 'stopped');
    } else if (!this.opened) {
      const socket = this.socket;
      const text = await refusalText('/api/play', {camera: this.camera, from: String(this.fromMs)});
      if (this.stopped || text === null || socket !== this.socket) return;
      this.state.closed(performance.now(), 'refused', text);
    } else {
      if (!this.state.ended) tellServer('lost');
      this.state.closed(performance.now(), 'lost');
    }
    this.show();
  }

  fail(text) {
    if (this.stopped) return;
    this.state.closed(performance.now(), 'failed', text);
    this.show();
  }

  // Nothing more comes: what was buffered still plays, and the text that
  // says why stays.
  finish() {
    this.stopped = true;
    if (this.socket) this.socket.close();
  }

  close() {
    this.finish();
    this.closed = true;
    clearInterval(this.checkTimer);
    this.pipe.close();
  }
}
