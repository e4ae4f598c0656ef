// The live view's rules (player_state.js: LiveState) without a browser: a
// table of what a watcher lives through and random sequences, each played
// out in a world whose server behaves as the real one does (live_world.mjs,
// server_model.mjs), against the rules' invariants. Times are the page's:
// ms; the wall clock is a fixed day in UTC.
process.env.TZ = 'UTC';

import assert from 'node:assert/strict';
import {test} from 'node:test';

import {kLiveCatchUpRate, LiveKeepUp, liveJump} from '../../../../../Platform/VSCore/localview/www/player_state.js';
import {timeText} from '../../../../../Platform/VSCore/localview/www/time_text.js';

import {kEpoch, makeLive, runLive} from './live_world.mjs';
import {checkSequence} from './server_model.mjs';
import {tryMany} from './sequences.mjs';

const at = (ms, view) => ({at: ms, kind: 'expect', view});
const since = (ms) => `No picture from the camera since ${timeText(kEpoch + ms)}.`;
const kLost = 'The live video stopped: the connection to the server was lost.';
const kServerStopped = 'The live video stopped: the server stopped.';
const camera = (pace, more = {}) => ({pace, gop: Math.max(1, Math.round(1000 / pace)), horizon: 60000, ...more});

const kTable = [
  {
    name: 'a camera at 25 pictures a second is live, and silent 4 s after its last picture came, named',
    setup: camera(40),
    steps: [
      at(1, {mode: 'connecting'}), at(2000, {mode: 'live'}),
      {
        at: 10000, kind: 'cameraHold', for: 30000
      },
      at(13900, {mode: 'live'}), at(14200, {mode: 'still', status: since(9975)})
    ],
  },
  {
    name: 'a camera sending one picture every 5 s is never silent, and is 8 s after its last',
    setup: camera(5000, {sound: true}),
    steps: [
      at(39000, {mode: 'live'}),
      {
        at: 40000, kind: 'cameraHold', for: 30000
      },
      at(44700, {mode: 'live'}), at(45100, {mode: 'still', status: since(36850)})
    ],
  },
  {
    name: 'a broken connection: "Stopped", opened again in 3 s, live with the next new picture',
    setup: camera(40),
    steps: [
      {at: 5000, kind: 'cut'}, at(5001, {mode: 'stopped', status: kLost}), at(7900, {mode: 'stopped'}),
      at(9000, {mode: 'live', status: null})
    ],
  },
  {
    // The stream the server begins for a viewer that comes back has a time
    // line of its own, from 0: it is new, whatever its times.
    name: 'a stream that starts over: the server stops, the page opens it again, times from 0, live at once',
    setup: camera(40),
    steps: [
      {
        at: 20000, kind: 'restart', for: 4000
      },
      at(20001, {mode: 'stopped', status: kServerStopped}), at(25900, {mode: 'stopped'}),
      at(28000, {mode: 'live', status: null}), at(50000, {mode: 'live'})
    ],
  },
  {
    name: 'a server away long: opened again, less and less often, said, until it is back',
    setup: camera(40, {horizon: 90000}),
    steps: [
      {
        at: 5000, kind: 'restart', for: 45000
      },
      at(23100, {mode: 'stopped', status: `${kServerStopped} Trying again in 5 s.`}),
      at(70000, {mode: 'live'}),
    ],
  },
  {
    name: 'open again, but the camera sends nothing: no picture since its last, not a lost connection',
    setup: camera(40),
    steps: [
      {
        at: 5000, kind: 'cameraHold', for: 60000
      },
      {at: 11000, kind: 'cut'}, at(25100, {mode: 'still', status: since(4975)})
    ],
  },
  {
    name: 'a server frozen 20 s: no picture said, then the burst of what waited, and live again',
    setup: camera(40),
    steps: [
      {
        at: 6000, kind: 'freeze', for: 20000
      },
      at(10200, {mode: 'still'}), at(25900, {mode: 'still'}), at(27500, {mode: 'live'})
    ],
  },
  {
    name: 'the network to the camera held 20 s: the server opens it anew on the same socket, live again',
    setup: camera(40),
    steps: [
      {
        at: 6000, kind: 'cameraHold', for: 20000
      },
      at(10200, {mode: 'still'}), at(28000, {mode: 'live'})
    ],
  },
  {
    name: 'damage: skipped, said, opened again at once, live again; never "cannot decode"',
    setup: camera(40),
    steps: [
      {at: 4000, kind: 'damage'},
      at(4001, {mode: 'connecting', notices: ['A damaged stretch of the live video was skipped.']}),
      at(5000, {mode: 'live'}), ...[6, 7, 8, 9, 10, 11].map((s) => ({at: s * 1000, kind: 'damage'})),
      at(12500, {mode: 'live'})
    ],
  },
  {
    name: '"Connecting" until the browser shows the first picture, however long it holds pictures first',
    setup: camera(40, {firstShowMs: 3000}),
    steps: [at(2900, {mode: 'connecting', status: null}), at(3500, {mode: 'live'})],
  },
  {
    name: 'a picture held but not shown is a stand: moved on, never "Live" meanwhile',
    setup: camera(5000),
    steps: [
      {
        at: 20000, kind: 'stand', for: 20000
      },
      at(30000, {mode: 'live'})
    ],
  },
  {
    // The generator's seeds 351 and 1044 once found a burst of more pictures
    // than the page remembered, the oldest of which the browser shows first.
    name: 'a burst of 85 pictures after a wait, held a moment after they came: live with the first shown',
    setup: camera(200, {heldAfter: 300}),
    steps: [
      {
        at: 10000, kind: 'freeze', for: 17000
      },
      at(26900, {mode: 'still'}), at(27500, {mode: 'live'})
    ],
  },
  {
    name: 'a burst of 500 pictures after a server froze 20 s, the browser standing a while: live when it shows them',
    setup: camera(40, {heldAfter: 150, firstShowMs: 500}),
    steps: [
      {
        at: 10000, kind: 'freeze', for: 20000
      },
      {
        at: 29000, kind: 'stand', for: 5000
      },
      at(31000, {mode: 'live'})
    ],
  },
  {
    name: 'pictures the browser leaves out are no news, until it holds and shows them again',
    setup: camera(1000),
    steps: [
      {
        at: 10000, kind: 'drop', for: 10000
      },
      at(14500, {mode: 'still'}), at(22000, {mode: 'live'})
    ],
  },
];

for (const row of kTable) {
  test(`live: ${row.name}`, () => {
    const received = runLive(row.setup, row.steps);
    const {violations} = checkSequence(received);
    assert.deepEqual(violations, [], 'the world sent what the real server would not');
  });
}

// A browser that cannot decode the camera's video: each stream meets
// damage before it shows a picture. Said once it is plain, and tried again
// less and less often; a stream that shows a picture ends it.
test('live: a camera this browser cannot decode is said so, and tried again', () => {
  runLive(camera(40, {horizon: 70000}), [
    {at: 1000, kind: 'damage', streams: 30},
    at(20100,
       {mode: 'stopped', status: 'The live video cannot be shown: this browser cannot decode the camera\'s video.'}),
    at(25100, {
      mode: 'stopped',
      status: 'The live video cannot be shown: this browser cannot decode the camera\'s video. Trying again in 8 s.',
    }),
  ]);
});

test('live: random sequences keep the invariants', () => {
  tryMany('live', 300, makeLive, (setup, steps) => runLive(setup, steps));
});

// Where live playback goes to keep up: a browser that waited at the edge
// shows the newest picture as it comes while its position still lies
// before it (seen in Chrome on a busy machine, a camera at one picture a
// second); a jump from that position went back to the picture before.
test('live: keeping up never goes back from the picture on the screen', () => {
  const rows = [
    // name, media held, position, picture shown, longest segment, expected
    ['a slow camera whose newest picture is on the screen stays', 0, 29, 27.39, 28, 1, null],
    ['the same without knowing the picture on the screen jumps', 0, 29, 27.39, null, 1, 27.9],
    ['a slow camera further behind jumps forward only', 0, 31, 27.39, 28, 1, 29.9],
    ['a burst of a fast camera jumps near the newest', 0, 10, 5, 5, 0.04, 9.86],
    ['a picture of a stream before is not taken for this one', 0, 10, 5, 40, 0.04, 9.86],
    ['a picture shown before the position was moved back is not either', 0, 10, 9.3, 9.85, 0.04, 9.86],
    ['a position before what is held goes to it', 3, 4, 1, null, 0.04, 3.86],
  ];
  for (const [name, start, end, position, shown, longest, expected] of rows) {
    const jump = liveJump({start, end, position, shown, longest});
    assert.equal(jump === null ? null : Number(jump.to.toFixed(3)), expected, name);
  }
  // A stream that began anew goes to its newest, never before what is on
  // the screen of it.
  assert.equal(liveJump({start: 0, end: 2, position: 1, shown: 1.95, longest: 1, jump: true}).to, 1.95);
});

// The catch-up rate: a second of segments that each came with more than
// two margins left to play is played a little faster, until one comes with
// less; a jump starts the count again.
test('live: playback that stays ahead by more than it needs catches up slowly', () => {
  const keepUp = new LiveKeepUp();
  const look = (position, end) => keepUp.look(0, {range: [0, end], position, paused: false, ready: true});
  // A 25-fps stream: the stream began, playback goes to it.
  let end = 0.04;
  keepUp.segment([0, end], 0);
  assert.notEqual(look(0, end).seek, undefined);
  // Each picture comes 0.3 s ahead of the position.
  const rates = [];
  for (let i = 0; i < 50; ++i) {
    keepUp.segment([end, end + 0.04], end - 0.26);
    end += 0.04;
    rates.push(look(end - 0.3, end).rate);
  }
  assert.equal(rates[10], 1, 'not before a second of segments came');
  assert.equal(rates[49], kLiveCatchUpRate);
  // One that comes with little left: back to the camera's own pace.
  keepUp.segment([end, end + 0.04], end - 0.05);
  end += 0.04;
  assert.equal(look(end - 0.09, end).rate, 1);
});
