// A range of a camera's recording as an MP4 file the server makes.

import {$, answerText, inputTimeValue, logIn, reason, url} from './common.js';

export class Download {
  constructor() {
    this.camera = null;
    // The moments the range was set to: on the day the clock is put back
    // the text of the repeated hour names two.
    this.moments = {};
    $('download-form').addEventListener('submit', (event) => {
      event.preventDefault();
      this.run();
    });
  }

  // A camera (its id) chosen: no range yet.
  show(camera) {
    this.camera = camera;
    this.setRange(null, null);
    $('download-status').textContent = '';
  }

  setRange(fromMs, toMs) {
    this.moments = {};
    for (const [id, ms] of [['download-from', fromMs], ['download-to', toMs]]) {
      $(id).value = ms === null ? '' : inputTimeValue(ms);
      if (ms !== null) this.moments[id] = {text: $(id).value, ms};
    }
  }

  // A range input's moment: the one a click set while its text is unchanged.
  moment(id) {
    const set = this.moments[id];
    const text = $(id).value;
    return set && set.text === text ? set.ms : new Date(text).getTime();
  }

  async run() {
    const status = $('download-status');
    const from = this.moment('download-from');
    const to = this.moment('download-to');
    if (Number.isNaN(from) || Number.isNaN(to)) {
      status.textContent = 'Give the start and the end of the range.';
      return;
    }
    if (to <= from) {
      status.textContent = 'The end of the range must come after its start.';
      return;
    }
    const button = $('download-button');
    button.disabled = true;
    status.textContent = 'Preparing the file...';
    try {
      const response = await fetch(
          url('/api/download', {camera: this.camera, from: String(from), to: String(to)}), {cache: 'no-store'});
      if (response.status === 401) return logIn();
      if (!response.ok) {
        status.textContent = `The file cannot be made: ${await answerText(response)}`;
        return;
      }
      const name = /filename="([^"]+)"/.exec(response.headers.get('Content-Disposition') || '');
      const total = Number(response.headers.get('Content-Length')) || 0;
      const reader = response.body.getReader();
      const parts = [];
      let received = 0;
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        parts.push(value);
        received += value.length;
        status.textContent = total ? `Downloading... ${Math.floor((received * 100) / total)}%` :
                                     `Downloading... ${Math.round(received / 1024)} KiB`;
      }
      const file = URL.createObjectURL(new Blob(parts, {type: 'video/mp4'}));
      const link = document.createElement('a');
      link.href = file;
      link.download = name ? name[1] : `${this.camera}.mp4`;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(file), 60 * 1000);
      status.textContent = `Saved ${link.download}.`;
    } catch (error) {
      status.textContent = `The file cannot be downloaded: ${reason(error)}.`;
    } finally {
      button.disabled = false;
    }
  }
}
