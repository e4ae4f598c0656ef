// How the walks start Debian's Chromium: headless, with nothing of its own
// reaching out (a closed network refuses its background connections), and
// sound and video starting without a click, as for a muted video.
'use strict';

const kChromium = '/usr/bin/chromium';
const kArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

// A browser of the walk's own.
function launchChromium(chromium) {
  return chromium.launch({executablePath: kChromium, headless: true, args: kArgs});
}

module.exports = {launchChromium};
