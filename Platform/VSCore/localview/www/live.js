// A camera's live stream, played as close behind the newest picture as the
// stream's pace allows. What it says and where it plays are the live
// view's rules (LiveState in player_state.js); this feeds them what the
// socket, the browser's buffer and the video do.

import {kServerStopped, kSessionEnded, logIn, refusal, socketUrl, tellServer} from './common.js';
import {kKeepBehind, MediaPipe} from './media_pipe.js';
import {LiveState} from './player_state.js';

// What the stream says is looked at this often (ms): whether pictures still
// come and are shown, where playback should be, and whether to open the
// stream again.
const kCheckMs = 250;

export class LiveStream {
  // `notice`: a text to start with (how live was reached).
  constructor(camera, view, notice = null) {
    this.camera = camera;
    this.view = view;
    this.video = view.video;
    this.state = new LiveState(performance.now(), notice);
    // The video's pictures as the browser shows them: each one presented
    // is told (where the browser says so), and a move of the position.
    this.frameWatch = null;
    this.onSeeking = () => this.state.seeking(performance.now());
    this.onSeeked = () => this.state.seeked(performance.now());
    this.onTime = () => this.guessShown();
    this.video.addEventListener('seeking', this.onSeeking);
    this.video.addEventListener('seeked', this.onSeeked);
    this.video.addEventListener('timeupdate', this.onTime);
    this.pipe = this.makePipe();
    // A camera cannot wait: live media keeps coming whatever a managed
    // source asks, and what was played is removed as it goes.
    this.pendingInit = null;
    this.closed = false;
    // Whether the player took an init: the next goes into a player of its
    // own.
    this.used = false;
    this.connect();
    this.checkTimer = setInterval(() => this.check(), kCheckMs);
    this.show();
  }

  // The pictures the browser presents, each with its media time: the
  // callbacks of a player before are not this one's.
  watchFrames() {
    if (this.frameWatch !== null) this.video.cancelVideoFrameCallback(this.frameWatch);
    this.frameWatch = null;
    if (!this.video.requestVideoFrameCallback) return;
    const pipe = this.pipe;
    this.frameWatch = this.video.requestVideoFrameCallback((now, frame) => {
      this.frameWatch = null;
      if (this.closed || pipe !== this.pipe) return;
      this.state.shown(performance.now(), frame.mediaTime);
      this.watchFrames();
    });
  }

  // A browser that does not tell the pictures it presents: the one at the
  // position is taken for shown while the video plays on.
  guessShown() {
    if (this.closed || this.video.requestVideoFrameCallback) return;
    if (this.video.paused || this.video.readyState < HTMLMediaElement.HAVE_CURRENT_DATA) return;
    this.state.shown(performance.now(), this.video.currentTime);
  }

  makePipe() {
    const pipe = new MediaPipe(this.video, (text) => this.fail(text));
    pipe.onAppended = (item) => {
      if (pipe !== this.pipe) return;
      if (item.kind !== 'media') return;
      const now = performance.now();
      this.state.media(now, Date.now(), item.lead, this.video.currentTime);
      this.look(now);
    };
    // Damaged media: the stream is opened again from the camera's next key
    // frame, into a new player.
    pipe.onDamage = () => {
      if (pipe === this.pipe) this.onDamage();
    };
    this.pipe = pipe;
    this.watchFrames();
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

  // Time passes: whether pictures still come and are shown, where playback
  // should be, and whether a broken connection is opened again.
  check() {
    if (this.closed) return;
    const now = performance.now();
    this.look(now);
    if (this.state.retryDue(now)) {
      this.state.reopening(now);
      this.connect();
    }
    this.show();
  }

  // Does what the rules say of the video where it stands.
  look(now) {
    const video = this.video;
    const action = this.state.tick(now, {
      held: this.pipe.held(),
      position: video.currentTime,
      paused: video.paused,
      seeking: video.seeking,
      // A video the browser would not start (no autoplay) moves all the
      // same, so that its picture stays recent.
      ready: !video.seeking && (video.paused || video.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA),
    });
    this.show();
    if (!action || this.closed) return;
    if (action.seek !== undefined) video.currentTime = action.seek;
    if (video.playbackRate !== action.rate) video.playbackRate = action.rate;
    if (action.play) video.play().catch(() => {});
    this.pipe.trimBefore(video.currentTime - kKeepBehind);
  }

  show() {
    if (this.closed) return;
    this.view.render(this.state.view);
    if (this.state.finished) this.close();
  }

  // Damaged media: the socket and the broken player go; a new stream is
  // opened when the rules say.
  onDamage() {
    if (this.closed) return;
    this.state.damaged(performance.now());
    const socket = this.socket;
    this.socket = null;
    if (socket) socket.close();
    this.pendingInit = null;
    this.show();
  }

  onMessage(data) {
    if (this.closed) return;
    if (typeof data !== 'string') {
      if (this.pendingInit) {
        this.pipe.push({kind: 'init', mime: this.pendingInit, data});
        this.pendingInit = null;
      } else {
        this.pipe.push({kind: 'media', data});
      }
      return;
    }
    const message = JSON.parse(data);
    if (message.type === 'init') {
      // A new stream (a new socket, or the camera's stream opened anew):
      // into a player of its own, whatever its times. What the last one
      // holds could not be told from it by their times.
      if (this.used) {
        this.pipe.close();
        this.makePipe();
      }
      this.used = true;
      this.state.began(performance.now());
      this.pendingInit = message.mime;
      this.view.setSound(message.mime);
    } else if (message.type === 'error') {
      this.fail(`The live video stopped: ${message.message}`);
    }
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
      const refused = await refusal('/api/live', {camera: this.camera});
      if (this.closed || refused === null || socket !== this.socket) return;
      this.state.closed(performance.now(), 'refused', refused.text, refused.lasting);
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
    clearInterval(this.checkTimer);
    this.video.removeEventListener('seeking', this.onSeeking);
    this.video.removeEventListener('seeked', this.onSeeked);
    this.video.removeEventListener('timeupdate', this.onTime);
    if (this.frameWatch !== null) this.video.cancelVideoFrameCallback(this.frameWatch);
    if (this.socket) this.socket.close();
    this.pipe.close();
  }
}
