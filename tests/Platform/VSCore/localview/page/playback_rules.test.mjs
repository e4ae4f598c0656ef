// Playback's rules (player_state.js: PlaybackState) without a browser: a
// table of sequences and random ones, each played out in a world whose
// server behaves as the real one does (playback_world.mjs), against the
// rules' invariants.
process.env.TZ = 'UTC';

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {PlaybackState} from '../../../../../Platform/VSCore/localview/www/player_state.js';
import {timeText} from '../../../../../Platform/VSCore/localview/www/time_text.js';

import {damageText, gapText, kDay, kEnds, kWaiting, makePlayback, runPlayback} from './playback_world.mjs';
import {tryMany} from './sequences.mjs';

const at = (ms, view) => ({at: ms, kind: 'expect', view});
// A day's moment in ms: hours, minutes, seconds.
const moment = (h, m, s = 0) => kDay + ((h * 60 + m) * 60 + s) * 1000;
const piece = (from, seconds) => ({from, to: from + seconds * 1000});
const plain = {
  rate: 1,
  edge: false,
  holes: []
};

const kTable = [
  {
    name: 'a hole over 2 s is told when crossed and stays 10 s of playback',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 50), 60)], asked: moment(9, 0, 10)},
    steps: [
      at(9000, {notices: []}), at(11000, {notices: [gapText(moment(9, 0, 20), moment(9, 0, 50))]}),
      at(20400, {notices: []})
    ],
  },
  {
    name: 'two holes crossed between two looks are both told',
    setup: {
      ...plain,
      rate: 8,
      pieces: [piece(moment(9, 0), 9), piece(moment(9, 0, 20), 1), piece(moment(9, 0, 40), 30)],
      asked: moment(9, 0, 0)
    },
    steps: [at(
        2000, {notices: [gapText(moment(9, 0, 9), moment(9, 0, 20)), gapText(moment(9, 0, 21), moment(9, 0, 40))]})],
  },
  {
    name: 'a pause of 2 s or less is played across and told nowhere',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 21.5), 60)], asked: moment(9, 0, 10)},
    steps: [at(15000, {notices: [], status: null})],
  },
  {
    name: 'a start in a pause of 2 s or less is played from the next picture and told nowhere',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 21.5), 60)], asked: moment(9, 0, 20.2)},
    steps: [at(500, {notices: [], status: null}), at(5000, {notices: [], status: null})],
  },
  {
    // A click inside a hole: the server starts at the next recording and
    // tells the time skipped; the page tells it, once.
    name: 'a start later than asked tells the skipped time, once',
    setup: {...plain, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 50), 60)], asked: moment(9, 0, 30)},
    steps: [
      at(500, {notices: [gapText(moment(9, 0, 30), moment(9, 0, 50))]}),
      at(5000, {notices: [gapText(moment(9, 0, 30), moment(9, 0, 50))]})
    ],
  },
  {
    // The browser reports damage at the picture a hole cut short.
    name: 'damage met at the picture before a hole is the hole: told as no recording, never as damage',
    setup: {...plain, rate: 4, pieces: [piece(moment(9, 0), 20), piece(moment(9, 0, 47), 60)], asked: moment(9, 0, 10)},
    steps: [
      {at: 2650, kind: 'damage'}, at(2800, {notices: [gapText(moment(9, 0, 20), moment(9, 0, 47))]}),
      at(4000, {notices: [gapText(moment(9, 0, 20), moment(9, 0, 47))], status: null})
    ],
  },
  {
    name: 'damage inside a recording is told as damage, from its key frame to the next',
    setup: {...plain, pieces: [piece(moment(9, 0), 60)], asked: moment(9, 0, 10)},
    steps: [
      {at: 2600, kind: 'damage'},
      at(2800, {notices: [damageText(moment(9, 0, 12), moment(9, 0, 13) + 1)]}),
    ],
  },
  {
    name: 'a server that stands still: playback plays what it has, then says it waits, and goes on',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [
      {
        at: 1000, kind: 'freeze', for: 30000
      },
      at(13500, {status: null}), at(14500, {status: kWaiting}), at(33000, {status: null})
    ],
  },
  {
    name: 'a server that never answers: said after a few seconds',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [
      {
        at: 0, kind: 'freeze', for: 60000
      },
      at(2500, {status: null}), at(4000, {status: kWaiting})
    ],
  },
  {
    name: 'a video that stands before a hole in what is buffered is moved on',
    setup: {...plain, holes: [5], pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [at(9000, {status: null}), at(12000, {status: null})],
  },
  {
    name: 'a video the browser will not play on: said where it stands',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [
      {
        at: 2000, kind: 'stuck', for: 20000
      },
      at(9000,
         {status: `Playback stands still at ${timeText(moment(9, 0, 1))}: the browser does not play on from there.`}),
      at(23000, {status: null})
    ],
  },
  {
    name: 'a video the browser paused is played on',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [{at: 2000, kind: 'browserPause'}, at(6000, {status: null})],
  },
  {
    name: 'paused by the user, it stands in silence',
    setup: {...plain, pieces: [piece(moment(9, 0), 120)], asked: moment(9, 0, 0)},
    steps: [{at: 2000, kind: 'pause'}, at(20000, {status: null})],
  },
  {
    name: 'the end of the recording is said, and a hole\'s notice does not remove it',
    setup: {...plain, rate: 4, pieces: [piece(moment(9, 0), 10), piece(moment(9, 0, 30), 8)], asked: moment(9, 0, 0)},
    steps: [at(5000, {status: kEnds, notices: [gapText(moment(9, 0, 10), moment(9, 0, 30))]})],
  },
  {
    name: 'the server stops: why stays, and a hole\'s notice still comes and goes',
    setup: {...plain, rate: 4, pieces: [piece(moment(9, 0), 30), piece(moment(9, 1), 60)], asked: moment(9, 0, 0)},
    steps: [{at: 1000, kind: 'stopped'}, at(9000, {status: 'Playback stopped: the server stopped.'})],
  },
  {
    name: 'a recording of another day after a hole is told with its dates',
    setup: {...plain, pieces: [piece(kDay - 5000, 4), piece(kDay + 3600 * 1000, 30)], asked: kDay - 5000},
    steps: [at(5000, {notices: [gapText(kDay - 1000, kDay + 3600 * 1000)]})],
  },
  {
    name: 'at the end of a camera still recorded that records nothing now, it says when the recording stopped',
    setup: {...plain, edge: 'paused', rate: 2, pieces: [piece(moment(9, 0), 10)], asked: moment(9, 0, 0)},
    steps: [
      at(4000, {status: null}),
      at(9000, {status: `The recording stopped at ${timeText(moment(9, 0, 10))}; playback waits for more.`}),
      at(40000, {status: `The recording stopped at ${timeText(moment(9, 0, 10))}; playback waits for more.`})
    ],
  },
  {
    name: 'caught up with the camera, it goes live',
    setup: {...plain, edge: true, rate: 2, pieces: [piece(moment(9, 0), 10)], asked: moment(9, 0, 0)},
    steps: [],
    reachesLive: true,
  },
];

// The wait ends when media comes: the text goes at once, and the browser
// has a moment to play on by itself before it is moved.
test('playback: media that comes ends the wait on the server', () => {
  const state = new PlaybackState(0, moment(9, 0));
  state.start(0, moment(9, 0), 0);
  const video = (time, buffered) =>
      ({time, paused: false, userPaused: false, ended: false, seeking: false, waiting: true, buffered});
  for (let now = 0; now <= 4000; now += 250) state.position(now, video(5, [[0, 5]]));
  assert.equal(state.view.status.text, kWaiting);
  state.appended(4100);
  assert.equal(state.view.status, null);
  assert.equal(state.position(4250, video(5, [[0, 9]])), null);
  assert.deepEqual(state.position(4750, video(5, [[0, 9]])), {seek: 5.1});
});

for (const row of kTable) {
  test(`playback: ${row.name}`, () => {
    const {reachedLive} = runPlayback(row.setup, row.steps);
    assert.equal(reachedLive, Boolean(row.reachesLive));
  });
}

test('playback: random sequences keep the invariants', () => {
  tryMany('playback', 300, makePlayback, runPlayback);
});
