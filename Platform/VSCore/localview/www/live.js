// A camera's live stream.

import {refusalText, socketUrl} from './common.js';
import {kKeepBehind, MediaPipe} from './media_pipe.js';

// Live: the server cuts a segment at least every 200 ms. Playback that has
// fallen further behind the newest picture than kLiveMaxBehind jumps to
// kLiveTarget behind it: about one segment of margin against stalls, and
// well under a second from the camera.
const kLiveMaxBehind = 0.8;
const kLiveTarget = 0.3;

export class LiveStream {
  constructor(camera, view) {
    this.camera = camera;
    this.view = view;
    this.video = view.video;
    this.pipe = new MediaPipe(this.video, (text) => this.fail(text));
    this.pipe.onAppended = (item) => {
      if (item.kind === 'media') this.keepUp();
    };
    // The live stream starts again at the camera's next key frame.
    this.pipe.onDamage = () => this.view.skipDamage(null, null);
    // A camera cannot wait: live media keeps coming whatever a managed
    // source asks, and what was played is removed as it goes.
    this.pendingInit = null;
    this.jump = true;
    this.opened = false;
    this.closed = false;
    this.socket = new WebSocket(socketUrl('/api/live', {camera}));
    this.socket.binaryType = 'arraybuffer';
    this.socket.addEventListener('open', () => {
      this.opened = true;
    });
    this.socket.addEventListener('message', (event) => this.onMessage(event.data));
    this.socket.addEventListener('close', () => this.onClose());
    // The drift check also runs when no segment comes, e.g. after the tab
    // was hidden.
    this.timer = setInterval(() => this.keepUp(), 1000);
  }

  onMessage(data) {
    if (this.closed) return;
    if (typeof data !== 'string') {
      if (this.pendingInit) {
        this.pipe.push({kind: 'init', mime: this.pendingInit, data});
        this.pendingInit = null;
        this.jump = true;  // a new source: start again at its newest picture
      } else {
        this.pipe.push({kind: 'media', data});
      }
      return;
    }
    const message = JSON.parse(data);
    if (message.type === 'init') {
      this.pendingInit = message.mime;
      this.view.setSound(message.mime);
    } else if (message.type === 'error') {
      this.fail(`The live video stopped: ${message.message}`);
    }
  }

  keepUp() {
    if (this.closed) return;
    const range = this.pipe.lastRange();
    if (!range) return;
    const [start, end] = range;
    const now = this.video.currentTime;
    if (this.jump || now < start || end - now > kLiveMaxBehind) {
      this.video.currentTime = Math.max(start, end - kLiveTarget);
      this.jump = false;
    }
    if (this.video.paused) this.video.play().catch(() => {});
    this.pipe.trimBefore(this.video.currentTime - kKeepBehind);
  }

  async onClose() {
    if (this.closed) return;
    if (!this.opened) {
      const text = await refusalText('/api/live', {camera: this.camera});
      if (text !== null) this.fail(`The live video cannot be shown: ${text}`);
      return;
    }
    this.fail('The live video stopped: the connection to the server was lost.');
  }

  fail(text) {
    if (this.closed) return;
    this.view.showError(text);
    this.close();
  }

  close() {
    this.closed = true;
    clearInterval(this.timer);
    this.socket.close();
    this.pipe.close();
  }
}
