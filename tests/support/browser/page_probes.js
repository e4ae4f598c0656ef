// What the walks read from the page, run inside it: shared by the walks in
// Chromium (playwright) and the one in WebKit (WebDriver).
'use strict';

// What the page shows of the video now: its picture's number (the clip's
// blocks of the top 40 rows, most significant bit first), whether the picture
// is blank, the page's wall clock and the media time.
function readPicture() {
  const video = document.getElementById('video');
  const width = video.videoWidth;
  const height = video.videoHeight;
  if (!width || !height) return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d', {willReadFrequently: true});
  context.drawImage(video, 0, 0, width, height);
  const {data} = context.getImageData(0, 0, width, height);
  const light = (x, y) => {
    const at = (Math.floor(y) * width + Math.floor(x)) * 4;
    return (data[at] + data[at + 1] + data[at + 2]) / 3;
  };
  let darkest = 255;
  let lightest = 0;
  for (let y = 0; y < height; y += 4) {
    for (let x = 0; x < width; x += 4) {
      darkest = Math.min(darkest, light(x, y));
      lightest = Math.max(lightest, light(x, y));
    }
  }
  // The middle half of each block: its edges may bleed into the neighbour's.
  const blockWidth = width / 16;
  const blockHeight = (40 * height) / 240;
  let counter = 0;
  for (let bit = 0; bit < 16; ++bit) {
    let sum = 0;
    let count = 0;
    for (let y = blockHeight / 4; y < (3 * blockHeight) / 4; y += 2) {
      for (let x = bit * blockWidth + blockWidth / 4; x < (bit + 0.75) * blockWidth; x += 2) {
        sum += light(x, y);
        ++count;
      }
    }
    counter = counter * 2 + (sum / count > 128 ? 1 : 0);
  }
  const clock = document.getElementById('clock').getAttribute('datetime');
  return {
    counter,
    blank: lightest - darkest < 32,
    wall: clock ? new Date(clock).getTime() : null,
    mediaTime: video.currentTime,
  };
}

// Records every text the player shows, in order, in window.walkNotes: each
// new text of the status line, and each notice as it comes.
function watchNotes() {
  window.walkNotes = [];
  const status = document.getElementById('player-status');
  const notices = document.getElementById('player-notices');
  let shown = [];
  new MutationObserver(() => window.walkNotes.push(status.textContent))
      .observe(status, {childList: true, characterData: true, subtree: true});
  new MutationObserver(() => {
    const now = [...notices.children].map((item) => item.textContent);
    for (const text of now) {
      if (!shown.includes(text)) window.walkNotes.push(text);
    }
    shown = now;
  }).observe(notices, {childList: true, characterData: true, subtree: true});
}

// The badge's words for each of its states, as the README gives them.
const kBadgeWords = {connecting: 'Connecting', live: 'Live', still: 'No picture', stopped: 'Stopped',
                     playback: 'Playback'};

// Records in window.walkBadge each state and text the badge showed together
// ("still: No picture"), and those whose text is not the state's word.
// Run as `(${watchBadge})(${JSON.stringify(kBadgeWords)})`.
function watchBadge(words) {
  window.walkBadge = {shown: [], wrong: []};
  const mode = document.getElementById('mode');
  const look = () => {
    if (!mode.dataset.mode) return;
    const pair = `${mode.dataset.mode}: ${mode.textContent}`;
    if (!window.walkBadge.shown.includes(pair)) window.walkBadge.shown.push(pair);
    if (words[mode.dataset.mode] !== mode.textContent && !window.walkBadge.wrong.includes(pair)) {
      window.walkBadge.wrong.push(pair);
    }
  };
  new MutationObserver(look).observe(mode, {attributes: true, childList: true, characterData: true, subtree: true});
  look();
}

module.exports = {kBadgeWords, readPicture, watchBadge, watchNotes};
