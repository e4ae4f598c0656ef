// A WebSocket client that is not the service's own: npm's `ws`, which checks
// every frame it receives (reserved bits, masking, opcodes, lengths, control
// frames, close codes, UTF-8 of texts and close reasons) and reports any
// fault as an 'error'. It logs in to the local view, opens each stream of
// the plan, reads it for a bounded count of messages (asking playback for
// more as the page does), pings it, closes it, and prints what it saw as
// JSON. It exits 0 only when every stream went without a fault.
//
//   node strict_client.js NODE_MODULES BASE_URL PASSWORD CA_FILE PLAN
//
// BASE_URL is http://127.0.0.1:PORT or https://...; CA_FILE ("" over HTTP)
// is the authority the service's certificate is checked against. PLAN is
// JSON: {"streams": [{"name", "target", "messages", "playback"}], "boundMs"}.
'use strict';

const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');

const [nodeModules, baseUrl, password, caFile, planText] = process.argv.slice(2);
const WebSocket = require(path.join(nodeModules, 'ws'));
const plan = JSON.parse(planText);
const ca = caFile ? fs.readFileSync(caFile) : undefined;
const boundMs = plan.boundMs || 60000;

function logIn() {
  return new Promise((resolve, reject) => {
    const body = 'password=' + encodeURIComponent(password).replace(/%20/g, '+');
    const url = new URL('/login', baseUrl);
    const request = (url.protocol === 'https:' ? https : http).request(url, {
      method: 'POST',
      ca,
      headers: {
        'Content-Type': 'application/x-www-form-urlencoded',
        'Content-Length': Buffer.byteLength(body),
        'Origin': baseUrl,
      },
    }, (response) => {
      response.resume();
      const cookie = (response.headers['set-cookie'] || [])[0] || '';
      resolve({status: response.statusCode, cookie: cookie.split(';')[0]});
    });
    request.on('error', reject);
    request.setTimeout(boundMs, () => request.destroy(new Error('the login got no answer')));
    request.end(body);
  });
}

// The box a binary message starts with ("ftyp", "moof").
function firstBox(data) { return data.length >= 8 ? data.toString('latin1', 4, 8) : ''; }

function readStream(stream, cookie) {
  return new Promise((resolve) => {
    const seen = {name: stream.name, messages: 0, texts: [], boxes: {}, largest: 0, errors: [], pong: false};
    const wsUrl = baseUrl.replace(/^http/, 'ws') + stream.target;
    const socket = new WebSocket(wsUrl, {headers: {Cookie: cookie}, origin: baseUrl, ca, handshakeTimeout: boundMs});
    let closing = false;
    let done = false;
    const timer = setTimeout(() => {
      seen.errors.push(`no end within ${boundMs} ms after ${seen.messages} messages`);
      socket.terminate();
    }, boundMs);
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve(seen);
    };
    socket.on('unexpected-response', (request, response) => {
      seen.errors.push(`refused with ${response.statusCode}`);
      response.resume();
      finish();
    });
    socket.on('error', (error) => seen.errors.push(`error: ${error.message} (${error.code || ''})`));
    socket.on('open', () => socket.ping('strict'));
    socket.on('pong', (data) => { seen.pong = seen.pong || data.toString() === 'strict'; });
    socket.on('message', (data, binary) => {
      ++seen.messages;
      if (binary) {
        const box = firstBox(data);
        seen.largest = Math.max(seen.largest, data.length);
        seen.boxes[box] = (seen.boxes[box] || 0) + 1;
      } else {
        let message = null;
        try {
          message = JSON.parse(data.toString());
        } catch (e) {
          seen.errors.push('a text that is no JSON: ' + data.toString().slice(0, 80));
        }
        const type = message ? message.type : '?';
        seen.texts.push(type);
        if (type === 'error') seen.errors.push('the service said: ' + JSON.stringify(message));
        // Playback goes at the page's pace: ask a few seconds past each
        // segment, as the page does.
        if (stream.playback && type === 'media' && !closing) socket.send(JSON.stringify({want: message.media + 3000}));
      }
      if (seen.messages >= stream.messages && !closing) {
        closing = true;
        socket.close(1000, 'read enough \u2713');
      }
    });
    socket.on('close', (code, reason) => {
      seen.closeCode = code;
      seen.closeReason = reason.toString();
      // Our close comes back with its code; a playback may also end by
      // itself, normally, once it said so.
      const ended = seen.texts.includes('end');
      if (code !== 1000 || (!closing && !ended)) {
        seen.errors.push(`closed with ${code} "${seen.closeReason}" after ${seen.messages} messages`);
      }
      finish();
    });
  });
}

async function main() {
  const result = {streams: []};
  const login = await logIn();
  result.login = login.status;
  if (login.status !== 303 || !login.cookie) {
    console.log(JSON.stringify(result));
    process.exit(1);
  }
  for (const stream of plan.streams) result.streams.push(await readStream(stream, login.cookie));
  console.log(JSON.stringify(result));
  const sound = result.streams.every((s) => s.errors.length === 0 && s.pong && s.messages >= 1);
  process.exit(sound ? 0 : 1);
}

main().catch((error) => {
  console.log(JSON.stringify({failure: String(error && error.stack || error)}));
  process.exit(1);
});
