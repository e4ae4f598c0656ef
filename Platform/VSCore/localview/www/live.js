// A camera's live stream, played as close behind the newest picture as the
// stream's pace allows.

import {kServerStopped, kSessionEnded, logIn, refusalText, socketUrl, tellServer} from './common.js';
import {kKeepBehind, MediaPipe} from './media_pipe.js';

// The server sends live media in segments, each cut at a key frame or after
// a moment. Playback is kept the longest recent segment and kLiveMargin
// behind the newest picture, so the next segment is in before the last
// picture runs out and a steady stream never stalls. Further behind than
// kLiveMaxBehind (a burst came in, the page was held up) it jumps back
// there, aimed ahead by the time the browser took to land the last jump,
// during which the stream went on; when every segment of the last second
// came with more than two margins left to play, it plays slightly faster
// until one does not.
const kLiveMargin = 0.1;
const kLiveMaxBehind = 0.5;
const kLiveCatchUpRate = 1.1;
// Seconds of media whose segments are remembered, and the span of them
// that must have come early before playback speeds up.
const kLiveWindow = 2;
const kLiveSettle = 1;
// The longest segment the server cuts between key frames, until one came.
const kLiveSegment = 0.2;
// A live stream that brought no picture for this long (ms) is no longer
// shown as live: a frozen camera or server, or a network that holds
// everything, sends nothing and closes nothing, and a still scene looks the
// same as a stopped one. Segments come every fraction of a second, and the
// first within a key frame's interval, so a stream that plays never waits
// this long. Looked at this often (ms).
export const kStillMs = 4000;
const kStillCheckMs = 250;
// A live stream whose connection broke (a network that dropped it, a server
// that stopped) is opened again this often (ms): it is live again by itself
// once pictures come, and a server back after a restart, whose sessions
// are new, sends the page to the login.
const kRetryMs = 3000;

export class LiveStream {
  constructor(camera, view) {
    this.camera = camera;
    this.view = view;
    this.video = view.video;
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
    this.closed = false;
    // Why the connection broke, while it is opened again (null while it
    // holds); then the stream's first init starts a new player.
    this.lost = null;
    this.retryTimer = null;
    this.connect();
    // The drift check also runs when no segment comes, e.g. after the tab
    // was hidden.
    this.timer = setInterval(() => this.keepUp(), 1000);
    // When the last picture came (Date.now(), for its time of day, and
    // performance.now(), which no change of the computer's clock moves);
    // the stream's start until one came. Whether the page says that none
    // comes.
    this.pictureWall = null;
    this.pictureAt = performance.now();
    this.still = false;
    this.stillTimer = setInterval(() => this.checkStill(), kStillCheckMs);
  }

  makePipe() {
    const pipe = new MediaPipe(this.video, (text) => this.fail(text));
    pipe.onAppended = (item) => {
      if (item.kind !== 'media') return;
      this.onPicture();
      this.onSegment();
    };
    // The live stream starts again at the camera's next key frame.
    pipe.onDamage = () => this.view.skipDamage(null, null);
    return pipe;
  }

  connect() {
    this.retryTimer = null;
    this.opened = false;
    const socket = new WebSocket(socketUrl('/api/live', {camera: this.camera}));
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

  // The connection broke: the page says why, no longer calls it live, and
  // opens it again in a moment. The last picture stays until new ones come.
  lose(text) {
    this.lost = text;
    this.still = true;
    this.view.showLiveStopped(text);
    this.retryLater();
  }

  retryLater() {
    if (this.closed || this.retryTimer !== null) return;
    this.retryTimer = setTimeout(() => {
      if (!this.closed) this.connect();
    }, kRetryMs);
  }

  // A picture came: the stream is live (again).
  onPicture() {
    this.pictureWall = Date.now();
    this.pictureAt = performance.now();
    if (!this.still) return;
    this.still = false;
    this.view.showLiveAgain();
  }

  checkStill() {
    if (this.closed || this.still || performance.now() - this.pictureAt < kStillMs) return;
    this.still = true;
    this.view.showStill(this.pictureWall);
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
      if (this.lost !== null) {
        // Opened again: a stream of its own, into a player of its own.
        this.lost = null;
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
    const now = video.currentTime;
    const longest = this.segments.reduce((most, segment) => Math.max(most, segment.length), 0);
    const behind = (longest || kLiveSegment) + kLiveMargin;
    // No catching up while the browser is still getting to a moment or
    // starting to play: a jump would only start that again. A video the
    // browser would not start (no autoplay) jumps all the same, so that
    // its picture stays recent.
    const ready = !video.seeking && (video.paused || video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA);
    const catchUp = ready && end - now > Math.max(kLiveMaxBehind, behind + kLiveMargin);
    if (this.jump || now < start || catchUp) {
      this.jumpStarted = catchUp && !video.paused ? performance.now() : null;
      video.currentTime = Math.max(start, end - Math.max(kLiveMargin, behind - this.jumpCost));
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
      return this.lose('The live video stopped: the server stopped.');
    }
    if (!this.opened) {
      const text = await refusalText('/api/live', {camera: this.camera});
      if (this.closed || text === null) return;
      // Opened again while the server is still away: again in a moment.
      if (this.lost !== null && text === 'the server cannot be reached') return this.retryLater();
      this.fail(`The live video cannot be shown: ${text}`);
      return;
    }
    tellServer('lost');
    this.lose('The live video stopped: the connection to the server was lost.');
  }

  fail(text) {
    if (this.closed) return;
    this.view.showLiveStopped(text);
    this.close();
  }

  close() {
    this.closed = true;
    clearInterval(this.timer);
    clearInterval(this.stillTimer);
    clearTimeout(this.retryTimer);
    this.video.removeEventListener('seeked', this.onSeeked);
    this.socket.close();
    this.pipe.close();
  }
}
