// The page's world and the real server's, kept in step: the traces of what
// a real videoserverd sent to the page's sockets (traces/*.json, recorded by
// traces/record.mjs; TROVIX_PAGE_TRACES=<folder> reads freshly recorded ones
// instead) keep the model's rules (server_model.mjs), every shape they show
// is one the generators make, and the live view keeps its invariants over
// each, whatever the browser does with it. A server that changes what it
// sends fails here until the model, the generators and the page know it.
process.env.TZ = 'UTC';

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';
import {fileURLToPath} from 'node:url';

import {makeLive, runLive, traceSetup} from './live_world.mjs';
import {makePlayback, runPlayback} from './playback_world.mjs';
import {random} from './sequences.mjs';
import {checkSequence} from './server_model.mjs';

const kFolder = process.env.TROVIX_PAGE_TRACES || path.join(path.dirname(fileURLToPath(import.meta.url)), 'traces');
const kTraces = fs.readdirSync(kFolder)
                    .filter((name) => name.endsWith('.json'))
                    .sort()
                    .map((name) => ({name, ...JSON.parse(fs.readFileSync(path.join(kFolder, name), 'utf8'))}));

test('traces: the scenarios were recorded', () => {
  assert.deepEqual(
      kTraces.map((trace) => trace.scenario).sort(), ['cameraHold', 'cut', 'freeze20', 'freeze30', 'hole', 'restart']);
});

test('traces: what the real server sent keeps the rules of the page\'s model of it', () => {
  for (const trace of kTraces) assert.deepEqual(checkSequence(trace.events).violations, [], trace.name);
});

// The shapes the generators make, from many of their sequences (each one's
// messages are checked by the model's rules too).
function generatedShapes() {
  const shapes = new Set();
  const next = random(74);
  for (let i = 0; i < 300; ++i) {
    const live = makeLive(next);
    const played = makePlayback(next);
    for (const received of [runLive(live.setup, live.steps), runPlayback(played.setup, played.steps).received]) {
      const {violations, tags} = checkSequence(received);
      assert.deepEqual(violations, [], `a generated sequence the real server would not send: ${violations[0]}`);
      for (const tag of tags) shapes.add(tag);
    }
  }
  return shapes;
}

test('traces: every shape the real server showed, the generators make', () => {
  const made = generatedShapes();
  for (const trace of kTraces) {
    for (const tag of checkSequence(trace.events).tags) {
      assert.ok(made.has(tag), `${trace.name}: "${tag}", which no generated sequence shows`);
    }
  }
});

// Each trace's live stream, played into the page with a browser that holds
// and shows at once, one that holds late and shows its first picture late,
// and one slow to move.
test('traces: the live view keeps its invariants over what the real server sent', () => {
  const browsers = [
    {seekMs: 0},
    {heldAfter: 300, firstShowMs: 3600, seekMs: 50},
    {heldAfter: 150, seekMs: 300},
  ];
  for (const trace of kTraces.filter((each) => each.events.some((event) => event.s && event.s.startsWith('live')))) {
    for (const browser of browsers) runLive(traceSetup(trace, browser), [], {trace});
  }
});
