// The player of the chosen camera: its live video or its recording played
// from a moment, the controls, the status line and the clock, with the
// camera's timeline and download beside it.

import {$, dateTimeText, machineTime} from './common.js';
import {Download} from './download.js';
import {LiveStream} from './live.js';
import {kMediaSource} from './media_pipe.js';
import {Playback} from './playback.js';
import {Timeline} from './timeline.js';

export class Viewer {
  constructor() {
    this.video = $('video');
    this.camera = null;
    this.stream = null;
    this.timeline = new Timeline((ms) => this.pick(ms), (text) => this.showStatus(text));
    this.download = new Download();
    this.userPaused = false;
    // What the stream said last (render).
    this.said = null;
    this.video.muted = true;

    $('live-button').addEventListener('click', () => this.startLive());
    $('pause-button').addEventListener('click', () => this.togglePause());
    $('speed').addEventListener('change', () => this.applySpeed());
    $('sound-button').addEventListener('click', () => this.toggleSound());
    // What the video does is what playback's rules go by.
    for (const name of ['timeupdate', 'seeked', 'waiting', 'ended', 'playing']) {
      this.video.addEventListener(name, () => this.onVideo());
    }
    this.video.addEventListener('play', () => this.showPaused());
    this.video.addEventListener('pause', () => {
      this.showPaused();
      this.onVideo();
    });
  }

  choose(camera) {
    this.camera = camera;
    for (const item of document.querySelectorAll('#cameras .camera')) {
      item.querySelector('button').setAttribute('aria-pressed', String(item.dataset.id === camera.id));
    }
    $('viewer').hidden = false;
    $('viewer-title').textContent = camera.name || camera.id;
    this.download.show(camera.id);
    this.startLive();
    this.timeline.show(camera.id);
  }

  // A moment of the recording picked on the timeline: it plays from there,
  // and the ten minutes from it are offered for download.
  pick(fromMs) {
    this.download.setRange(fromMs, fromMs + 10 * 60 * 1000);
    this.play(fromMs);
  }

  stop() {
    if (this.stream) this.stream.close();
    this.stream = null;
    this.said = null;
    this.showStatus('');
    this.showNotices([]);
  }

  // Without Media Source Extensions (an old browser) nothing can play.
  canPlay() {
    if (kMediaSource) return true;
    this.showError(
        'The video cannot be shown: this browser is too old to play it. Open the page in a current browser.');
    return false;
  }

  // `notice`: a text to start with (how live was reached).
  startLive(notice = null) {
    this.stop();
    if (!this.canPlay()) return;
    this.userPaused = false;
    this.setSpeed(1);
    $('live-button').hidden = true;
    $('pause-button').hidden = true;
    $('speed-label').hidden = true;
    $('clock').textContent = '';
    $('clock').removeAttribute('datetime');
    this.timeline.setCursor(null);
    this.stream = new LiveStream(this.camera.id, this, notice);
  }

  play(fromMs) {
    this.stop();
    if (!this.canPlay()) return;
    $('live-button').hidden = false;
    $('pause-button').hidden = false;
    $('speed-label').hidden = false;
    this.showClock(fromMs);
    this.stream = new Playback(this.camera.id, fromMs, this);
    this.applySpeed();
    this.showPaused();
  }

  // Playback caught up with the camera: it goes on live.
  reachLive() {
    this.startLive('You have reached the live picture.');
  }

  // The video played, stood or ran out: playback's rules are told.
  onVideo() {
    if (this.stream instanceof Playback) this.stream.onVideo();
  }

  togglePause() {
    if (!(this.stream instanceof Playback)) return;
    this.userPaused = !this.userPaused;
    if (this.userPaused) {
      this.video.pause();
    } else {
      this.video.play().catch(() => {});
    }
    this.showPaused();
  }

  showPaused() {
    $('pause-button').textContent = this.userPaused ? 'Play' : 'Pause';
    $('pause-button').setAttribute('aria-pressed', String(this.userPaused));
  }

  setSpeed(rate) {
    $('speed').value = String(rate);
    this.applySpeed();
  }

  applySpeed() {
    const rate = Number($('speed').value) || 1;
    this.video.defaultPlaybackRate = rate;
    this.video.playbackRate = rate;
    if (this.stream instanceof Playback) this.stream.pace();
  }

  // The sound control, when the stream has sound.
  setSound(mime) {
    const button = $('sound-button');
    button.hidden = !/mp4a|opus/.test(mime);
    this.showSound();
  }

  toggleSound() {
    this.video.muted = !this.video.muted;
    this.showSound();
  }

  showSound() {
    const button = $('sound-button');
    button.textContent = this.video.muted ? 'Unmute' : 'Mute';
    button.setAttribute('aria-pressed', String(!this.video.muted));
  }

  // What the stream's rules say (player_state.js): the badge, the status
  // line and the notices, each written when it changed (a text the timeline
  // put there stays until the stream has something new to say), and the
  // clock of what plays.
  render(view) {
    const mode = $('mode');
    if (mode.textContent !== view.badge) mode.textContent = view.badge;
    if (mode.dataset.mode !== view.mode) mode.dataset.mode = view.mode;
    const said = JSON.stringify(view.status);
    if (said !== this.said) {
      this.said = said;
      this.showStatus(view.status ? view.status.text : '', Boolean(view.status && view.status.error));
    }
    this.showNotices(view.notices);
    if (view.clock !== undefined && view.clock !== null) this.showClock(view.clock);
  }

  showStatus(text, error = false) {
    const status = $('player-status');
    if (status.textContent !== text) status.textContent = text;
    status.classList.toggle('error', error);
  }

  // The notices of what was skipped, one a line, each while it stays.
  showNotices(texts) {
    const list = $('player-notices');
    const shown = [...list.children].map((item) => item.textContent);
    if (JSON.stringify(shown) === JSON.stringify(texts)) return;
    list.replaceChildren(...texts.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
    list.hidden = !texts.length;
  }

  showError(text) {
    this.showStatus(text, true);
  }

  showClock(wallMs) {
    const clock = $('clock');
    const text = dateTimeText(wallMs);
    if (clock.textContent !== text) clock.textContent = text;
    const machine = machineTime(wallMs);
    if (clock.getAttribute('datetime') !== machine) clock.setAttribute('datetime', machine);
    this.timeline.setCursor(wallMs);
  }
}
