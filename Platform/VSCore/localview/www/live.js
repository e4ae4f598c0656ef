// A camera's live stream, played as close behind the newest picture as the
// stream's pace allows.

import {kServerStopped, kSessionEnded, logIn, refusalText, socketUrl, tellServer} from './common.js';
import {kKeepBehind, MediaPipe} from './media_pipe.js';
import {kLiveMargin, kLiveMaxBehind, liveJump, LiveState} from './player_state.js';

// The server sends live media in segments, each cut at a key frame or after
// a moment; playback keeps close behind the newest picture (liveJump in
// player_state.js). When every segment of the last second came with more
// than two margins left to play, it plays slightly faster until one does
// not.
const kLiveCatchUpRate = 1.1;
// Seconds of media whose segments are remembered, and the span of them
// that must have come early before playback speeds up.
const kLiveWindow = 2;
const kLiveSettle = 1;
// The longest segment the server cuts between key frames, until one came.
const kLiveSegment = 0.2;
// What the stream says (player_state.js) is looked at this often (ms):
// whether pictures still come, and whether to open it again.
const kCheckMs = 250;

export class LiveStream {
  // `notice`: a text to start with (how live was reached).
  constructor(camera, view, notice = null) {
    this.camera = camera;
    this.view = view;
    this.video = view.video;
    this.state = new LiveState(performance.now(), notice);
    this.pipe = this.makePipe();
    // A camera cannot wait: live media keeps coming whatever a managed
    // source asks, and what was played is removed as it goes.
    this.pendingInit = null;
    this.jump = true;
    // The newest media's end when the last segment came, and the segments
    // of the last kLiveWindow: {end, length, spare} (the seconds left to
    // play when it came; null from before the last jump).
    this.lastEnd = null;
    this.segments = [];
    // Seconds the last jump to catch up took to land (at most
    // kLiveMaxBehind: a tab hidden meanwhile says nothing of the next);
    // when the one under way started (performance.now()), or null.
    this.jumpCost = 0;
    this.jumpStarted = null;
    this.onSeeked = () => {
      if (this.jumpStarted !== null) {
        this.jumpCost = Math.min(kLiveMaxBehind, (performance.now() - this.jumpStarted) / 1000);
      }
      this.jumpStarted = null;
    };
    this.video.addEventListener('seeked', this.onSeeked);
    // The media time of the picture on the screen, where the browser tells
    // it (null where it does not, or has not since the position was moved:
    // the position stands for it).
    this.shown = null;
    this.onSeeking = () => {
      this.shown = null;
    };
    this.video.addEventListener('seeking', this.onSeeking);
    this.frameWatch = null;
    this.watchFrames();
    this.closed = false;
    // Whether a new player is needed for the next init: the connection
    // broke, or damage was met.
    this.renew = false;
    this.connect();
    // The drift check also runs when no segment comes, e.g. after the tab
    // was hidden.
    this.timer = setInterval(() => this.keepUp(), 1000);
    this.checkTimer = setInterval(() => this.check(), kCheckMs);
    this.show();
  }

  watchFrames() {
    if (!this.video.requestVideoFrameCallback) return;
    this.frameWatch = this.video.requestVideoFrameCallback((now, frame) => {
      this.shown = frame.mediaTime;
      this.watchFrames();
    });
  }

  makePipe() {
    this.shown = null;
    const pipe = new MediaPipe(this.video, (text) => this.fail(text));
    pipe.onAppended = (item) => {
      if (item.kind !== 'media') return;
      this.state.media(performance.now(), Date.now(), item.lead, pipe.held());
      this.show();
      this.onSegment();
    };
    // The live stream starts again at the camera's next key frame.
    pipe.onDamage = () => this.onDamage();
    return pipe;
  }

  connect() {
    this.opened = false;
    const socket = new WebSocket(socketUrl('/api/live', {camera: this.camera}));
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    socket.addEventListener('open', () => {
      if (socket !== this.socket) return;
      this.opened = true;
      this.state.opened(performance.now());
      this.show();
    });
    socket.addEventListener('message', (event) => {
      if (socket === this.socket) this.onMessage(event.data);
    });
    socket.addEventListener('close', (event) => {
      if (socket === this.socket) this.onClose(event);
    });
  }

  // Time passes: whether pictures still come, and whether a broken
  // connection is opened again.
  check() {
    if (this.closed) return;
    const now = performance.now();
    this.state.tick(now, this.pipe.held());
    if (this.state.retryDue(now)) {
      this.state.reopening(now);
      this.renew = true;
      this.connect();
    }
    this.show();
  }

  show() {
    if (this.closed) return;
    this.view.render(this.state.view);
    if (this.state.finished) this.close();
  }

  // Damaged media: a new player, from the camera's next key frame.
  onDamage() {
    if (this.closed) return;
    if (this.state.damaged(performance.now())) {
      const socket = this.socket;
      this.socket = null;
      socket.close();
      this.renew = true;
      this.connect();
    }
    this.show();
  }

  onMessage(data) {
    if (this.closed) return;
    if (typeof data !== 'string') {
      if (this.pendingInit) {
        this.pipe.push({kind: 'init', mime: this.pendingInit, data});
        this.pendingInit = null;
        // A new source: start again at its newest picture.
        this.jump = true;
        this.lastEnd = null;
        this.segments = [];
      } else {
        this.pipe.push({kind: 'media', data});
      }
      return;
    }
    const message = JSON.parse(data);
    if (message.type === 'init') {
      if (this.renew) {
        // Opened again: a stream of its own, into a player of its own.
        this.renew = false;
        this.pipe.close();
        this.pipe = this.makePipe();
      }
      this.pendingInit = message.mime;
      this.view.setSound(message.mime);
    } else if (message.type === 'error') {
      this.fail(`The live video stopped: ${message.message}`);
    }
  }

  // A segment is in: how much media it added, and how much was left to
  // play when it came.
  onSegment() {
    const range = this.pipe.lastRange();
    if (!range) return;
    const [start, end] = range;
    const continues = this.lastEnd !== null && this.lastEnd >= start;
    this.segments.push({
      end,
      length: Math.max(0, continues ? end - this.lastEnd : end - start),
      spare: continues ? this.lastEnd - this.video.currentTime : null,
    });
    this.segments = this.segments.filter((segment) => segment.end >= end - kLiveWindow);
    this.lastEnd = end;
    this.keepUp();
  }

  keepUp() {
    if (this.closed) return;
    const range = this.pipe.lastRange();
    if (!range) return;
    const [start, end] = range;
    const video = this.video;
    const longest = this.segments.reduce((most, segment) => Math.max(most, segment.length), 0);
    // A video the browser would not start (no autoplay) jumps all the same,
    // so that its picture stays recent.
    const ready = !video.seeking && (video.paused || video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA);
    const jump = liveJump({
      start,
      end,
      position: video.currentTime,
      shown: this.shown,
      longest: longest || kLiveSegment,
      jumpCost: this.jumpCost,
      ready,
      jump: this.jump,
    });
    if (jump) {
      this.jumpStarted = jump.catchUp && !video.paused ? performance.now() : null;
      video.currentTime = jump.to;
      this.jump = false;
      for (const segment of this.segments) segment.spare = null;
    }
    video.playbackRate = this.ahead() ? kLiveCatchUpRate : 1;
    if (video.paused) video.play().catch(() => {});
    this.pipe.trimBefore(video.currentTime - kKeepBehind);
  }

  // Whether each segment of the last second came with more than two
  // margins left to play, and a second has come since the last jump.
  ahead() {
    const measured = this.segments.filter((segment) => segment.spare !== null);
    if (!measured.length) return false;
    const newest = measured[measured.length - 1].end;
    if (newest - measured[0].end < kLiveSettle) return false;
    return measured.every((segment) => segment.end < newest - kLiveSettle || segment.spare > 2 * kLiveMargin);
  }

  async onClose(event) {
    if (this.closed) return;
    // The session that opened the stream ended (signed out, expired, a new
    // password): nothing more can be watched without logging in again.
    if (event.code === kSessionEnded) return logIn();
    // The server stops: not a broken connection, and no reason to log in.
    if (event.code === kServerStopped) {
      tellServer('stopped');
      this.state.closed(performance.now(), 'stopped');
    } else if (!this.opened) {
      const socket = this.socket;
      const text = await refusalText('/api/live', {camera: this.camera});
      if (this.closed || text === null || socket !== this.socket) return;
      this.state.closed(performance.now(), 'refused', text);
    } else {
      tellServer('lost');
      this.state.closed(performance.now(), 'lost');
    }
    this.show();
  }

  fail(text) {
    if (this.closed) return;
    this.state.closed(performance.now(), 'failed', text);
    this.show();
  }

  close() {
    this.closed = true;
    clearInterval(this.timer);
    clearInterval(this.checkTimer);
    this.video.removeEventListener('seeked', this.onSeeked);
    this.video.removeEventListener('seeking', this.onSeeking);
    if (this.frameWatch !== null) this.video.cancelVideoFrameCallback(this.frameWatch);
    if (this.socket) this.socket.close();
    this.pipe.close();
  }
}
