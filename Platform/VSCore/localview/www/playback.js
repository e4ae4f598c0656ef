// Playback of the recording from a moment. The media time line has no
// holes: each media and gap message ties a media time to the wall clock.

import {kServerStopped, kSessionEnded, logIn, refusalText, socketUrl, tellServer} from './common.js';
import {kKeepBehind, MediaPipe} from './media_pipe.js';

// Seconds of recording asked for ahead of the playing position at 1x; the
// server is asked again once less than half of it is left. Scaled by the
// speed, so 8x does not run dry.
const kPlayLead = 10;

export class Playback {
  constructor(camera, fromMs, view) {
    this.camera = camera;
    this.fromMs = fromMs;
    this.view = view;
    this.video = view.video;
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
    // Media time (ms) to wall clock (ms), in media order.
    this.marks = [];
    this.gaps = [];
    this.pending = null;
    this.offsetMs = 0;
    this.lastMediaMs = -1;
    this.wantMs = -1;
    this.ended = false;
    // Set once the server has given all that is recorded so far of a camera
    // that still records: what comes next, it sends as it is recorded.
    this.atRecordingEdge = false;
    this.positioned = false;
    this.opened = false;
    this.closed = false;
    this.socket = new WebSocket(socketUrl('/api/play', {camera, from: String(fromMs)}));
    this.socket.binaryType = 'arraybuffer';
    this.socket.addEventListener('open', () => {
      this.opened = true;
    });
    this.socket.addEventListener('message', (event) => this.onMessage(event.data));
    this.socket.addEventListener('close', (event) => this.onClose(event));
  }

  onMessage(data) {
    if (this.closed) return;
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
      case 'start':
        this.offsetMs = message.offset;
        this.marks.push({media: 0, wall: message.start});
        break;
      case 'init':
        this.pending = message;
        this.view.setSound(message.mime);
        break;
      case 'media':
        this.pending = message;
        this.lastMediaMs = message.media;
        this.marks.push({media: message.media, wall: message.wall});
        this.resumeAfterDamage();
        break;
      case 'gap':
        this.gaps.push({media: message.media, from: message.wall, to: message.end, told: false});
        this.marks.push({media: message.media, wall: message.end});
        this.resumeAfterDamage();
        break;
      case 'live': this.atRecordingEdge = true; break;
      case 'end':
        this.ended = true;
        if (this.damagedAfter !== null) {
          this.view.skipDamage(this.damagedFrom, null);
          break;
        }
        this.pipe.push({kind: 'end'});
        break;
      case 'error': this.fail(`The recording cannot be played on: ${message.message}`); break;
      default: break;
    }
  }

  onAppended(item) {
    if (!this.positioned && item.kind === 'media') {
      // The first pictures are in: show the asked moment at once. (Chrome
      // loses a position set before any picture is buffered.)
      this.positioned = true;
      this.video.currentTime = this.offsetMs / 1000;
      if (!this.view.userPaused) this.video.play().catch(() => {});
    }
    this.pace();
  }

  // Each media segment starts at a key frame: playback goes on from the
  // first one after the damage, in a new player (the browser's is broken).
  onDamage(item) {
    const wall = item && item.wall !== undefined ? item.wall : this.wallAt(this.video.currentTime);
    this.damagedAfter = wall === null ? this.fromMs : wall;
    // What is lost runs from the key frame the damaged stretch starts at.
    const marks = this.marks.filter((mark) => mark.wall <= this.damagedAfter);
    this.damagedFrom = marks.length ? marks[marks.length - 1].wall : this.damagedAfter;
    if (this.resumeAfterDamage()) return;
    // The next key frame has not come yet: ask for it.
    if (this.ended) {
      this.view.skipDamage(this.damagedFrom, null);
    } else if (this.socket.readyState === WebSocket.OPEN) {
      this.wantMs = this.lastMediaMs + kPlayLead * 1000;
      this.socket.send(JSON.stringify({want: this.wantMs}));
    }
  }

  resumeAfterDamage() {
    if (this.damagedAfter === null || this.closed) return false;
    const next = this.marks.find((mark) => mark.wall > this.damagedAfter);
    if (!next) return false;
    // A mark's wall clock is its key frame's cut to the millisecond: asked
    // from there, the server would start at the key frame before, in the
    // damage again. A millisecond on is the key frame itself.
    this.view.skipDamage(this.damagedFrom, next.wall + 1);
    return true;
  }

  // Whether playback ran out of media at what is recorded now: it has
  // caught up with the camera.
  reachedLive() {
    if (!this.atRecordingEdge || !this.positioned || this.closed || this.ended || this.damagedAfter !== null) {
      return false;
    }
    const buffered = this.video.buffered;
    const end = buffered.length ? buffered.end(buffered.length - 1) : 0;
    return end - this.video.currentTime < 0.5;
  }

  // Asks for more once what is buffered ahead runs low.
  pace() {
    if (this.closed || this.ended || !this.positioned || this.socket.readyState !== WebSocket.OPEN) return;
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

  // The wall clock of a media time (seconds); null before the start.
  wallAt(seconds) {
    const ms = seconds * 1000;
    let mark = null;
    for (const each of this.marks) {
      if (each.media > ms) break;
      mark = each;
    }
    return mark ? mark.wall + (ms - mark.media) : null;
  }

  // The gap playback crossed last, once.
  crossedGap(seconds) {
    const ms = seconds * 1000;
    let crossed = null;
    for (const gap of this.gaps) {
      if (gap.media <= ms && !gap.told) crossed = gap;
    }
    if (crossed) {
      for (const gap of this.gaps) gap.told = gap.told || gap.media <= ms;
    }
    return crossed;
  }

  async onClose(event) {
    if (this.closed) return;
    // The session that opened the stream ended (signed out, expired, a new
    // password): nothing more can be watched without logging in again.
    if (event.code === kSessionEnded) return logIn();
    // The server stops: not a broken connection, and no reason to log in.
    if (event.code === kServerStopped) {
      tellServer('stopped');
      return this.fail('Playback stopped: the server stopped.');
    }
    if (!this.opened) {
      const text = await refusalText('/api/play', {camera: this.camera, from: String(this.fromMs)});
      if (text !== null) this.fail(`The recording cannot be played: ${text}`);
      return;
    }
    if (this.ended) return;
    tellServer('lost');
    this.fail('Playback stopped: the connection to the server was lost.');
  }

  fail(text) {
    if (this.closed) return;
    this.view.showError(text);
    this.closed = true;
    this.socket.close();
  }

  close() {
    this.closed = true;
    this.socket.close();
    this.pipe.close();
  }
}
