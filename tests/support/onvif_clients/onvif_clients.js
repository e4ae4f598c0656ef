'use strict';
// Runs an ONVIF client library from npm ("onvif" or "node-onvif") against a
// device on 127.0.0.1 and prints what it made of it as one JSON document on
// stdout: device information, profiles with their PTZ configuration, video
// sources, stream URIs for each transport, the snapshot it fetched, events
// and the devices its WS-Discovery probe found. A step that fails leaves its
// error text under "errors"; the test decides.
//
//   node onvif_clients.js CLIENT MODULES DEVICE_URL USER PASSWORD DISCOVERY_PORT
//
// MODULES is the node_modules folder the clients were installed into, and
// DISCOVERY_PORT the loopback UDP port of the WS-Discovery responder.

const dgram = require('dgram');
const http = require('http');
const https = require('https');
const path = require('path');

const [client, modules, deviceUrl, user, password, discoveryPortText] = process.argv.slice(2);
const discoveryPort = Number(discoveryPortText);
if (!['onvif', 'node-onvif'].includes(client) || !modules || !deviceUrl || !(discoveryPort > 0)) {
  process.stderr.write('usage: onvif_clients.js onvif|node-onvif MODULES DEVICE_URL USER PASSWORD DISCOVERY_PORT\n');
  process.exit(2);
}

// Both clients probe the WS-Discovery multicast group on port 3702, and no
// test may send there: their datagrams go to the responder on loopback
// instead, and any other destination ends the run before it is sent.
const kDiscoveryGroup = '239.255.255.250';
const kDiscoveryPort = 3702;
const sendDatagram = dgram.Socket.prototype.send;
dgram.Socket.prototype.send = function (message, ...rest) {
  // send(message, offset, length, port, address[, callback]) or
  // send(message, port, address[, callback])
  const at = typeof rest[0] === 'number' && typeof rest[1] === 'number' && typeof rest[2] === 'number' ? 2 : 0;
  if (rest[at] !== kDiscoveryPort || rest[at + 1] !== kDiscoveryGroup) {
    process.stderr.write(`refused a datagram to ${rest[at + 1]}:${rest[at]}\n`);
    process.exit(3);
  }
  rest[at] = discoveryPort;
  rest[at + 1] = '127.0.0.1';
  return sendDatagram.call(this, message, ...rest);
};

const kStepTimeoutMs = 20000;
// How long the event loop of "onvif" runs while the device has nothing to
// tell, counted from its first pull.
const kQuietWindowMs = 1000;

// Runs one step, recording its error; resolves to its value or undefined.
async function Step(result, name, run) {
  let timer;
  try {
    return await Promise.race([
      run(),
      new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error('no answer within ' + kStepTimeoutMs + ' ms')), kStepTimeoutMs);
      }),
    ]);
  } catch (error) {
    result.errors[name] = String(error && error.message ? error.message : error);
    return undefined;
  } finally {
    clearTimeout(timer);
  }
}

function Callback(resolve, reject) {
  return (error, value) => (error ? reject(error) : resolve(value));
}

// The transports a client may ask a stream for besides RTSP.
const kOtherTransports = ['UDP', 'HTTP'];

// What a GET of the address answered: status, content type and size.
function Fetch(address) {
  return new Promise((resolve, reject) => {
    const url = new URL(address);
    const request = (url.protocol === 'https:' ? https : http).get(url, { auth: user + ':' + password }, (response) => {
      let bytes = 0;
      response.on('data', (chunk) => {
        bytes += chunk.length;
      });
      response.on('end', () =>
        resolve({ status: response.statusCode, contentType: response.headers['content-type'] || '', bytes: bytes }));
    });
    request.on('error', reject);
  });
}

async function RunOnvif() {
  const onvif = require(path.join(modules, 'onvif'));
  const url = new URL(deviceUrl);
  const result = { errors: {} };
  const cam = new onvif.Cam({
    hostname: url.hostname,
    port: Number(url.port),
    path: url.pathname,
    username: user,
    password: password,
    autoconnect: false,
    timeout: kStepTimeoutMs,
  });
  cam.on('warning', (warning) => {
    result.errors.warning = String(warning);
  });
  const connected = await Step(result, 'connect', () =>
    new Promise((resolve, reject) => cam.connect((error) => (error ? reject(error) : resolve(true)))));
  if (!connected) return result;

  result.services = Object.keys(cam.uri || {}).sort();
  result.information = await Step(result, 'information', () =>
    new Promise((resolve, reject) => cam.getDeviceInformation(Callback(resolve, reject))));
  result.profiles = (cam.profiles || []).map((p) => ({
    token: p.$.token,
    name: p.name,
    sourceToken: p.videoSourceConfiguration ? p.videoSourceConfiguration.sourceToken : '',
    encoding: p.videoEncoderConfiguration ? p.videoEncoderConfiguration.encoding : '',
    width: p.videoEncoderConfiguration ? p.videoEncoderConfiguration.resolution.width : 0,
    height: p.videoEncoderConfiguration ? p.videoEncoderConfiguration.resolution.height : 0,
  }));
  result.videoSources = [].concat(cam.videoSources || []).map((s) => ({
    token: s.$.token,
    width: s.resolution.width,
    height: s.resolution.height,
  }));
  result.activeSource = cam.activeSource ? cam.activeSource.profileToken : '';
  result.activeSourcePtz = cam.activeSource && cam.activeSource.ptz ? cam.activeSource.ptz.token : '';
  result.streamUris = {};
  result.streamUrisOver = {};
  for (const protocol of ['RTSP'].concat(kOtherTransports)) {
    const uris = protocol === 'RTSP' ? result.streamUris : (result.streamUrisOver[protocol] = {});
    for (const profile of result.profiles) {
      const media = await Step(result, 'streamUri ' + protocol + ' ' + profile.token, () =>
        new Promise((resolve, reject) =>
          cam.getStreamUri({ protocol: protocol, profileToken: profile.token }, Callback(resolve, reject))));
      if (media) uris[profile.token] = media.uri;
    }
  }
  const snapshotUri = await Step(result, 'snapshotUri', () =>
    new Promise((resolve, reject) => cam.getSnapshotUri({}, Callback(resolve, reject))));
  if (snapshotUri) result.snapshot = await Step(result, 'snapshot', () => Fetch(snapshotUri.uri));

  await Step(result, 'subscribe', () =>
    new Promise((resolve, reject) => cam.createPullPointSubscription(Callback(resolve, reject))));
  const pulled = await Step(result, 'pull', () =>
    new Promise((resolve, reject) => cam.pullMessages({ messageLimit: 10 }, Callback(resolve, reject))));
  if (pulled) {
    result.topics = [].concat(pulled.notificationMessage || []).map((m) => String(m.topic._ || m.topic));
  }
  await Step(result, 'unsubscribe', () =>
    new Promise((resolve, reject) => cam.unsubscribe(Callback(resolve, reject))));

  // The library's own event loop, which an 'event' listener starts, while
  // the device has nothing queued: it pulls again as soon as a pull is
  // answered, so it asks only as often as the device lets a pull end.
  result.eventLoop = await Step(result, 'eventLoop', () =>
    new Promise((resolve, reject) => {
      const counts = { pulls: 0, events: 0 };
      const pull = cam.pullMessages;
      cam.pullMessages = function (...args) {
        if (++counts.pulls === 1) {
          setTimeout(() => {
            cam.removeAllListeners('event');
            cam.unsubscribe((error) => (error ? reject(error) : resolve(counts)));
          }, kQuietWindowMs);
        }
        return pull.apply(this, args);
      };
      cam.on('event', () => ++counts.events);
    }));

  // The probe's callback comes only after its whole listening time; the
  // first device found is enough here.
  result.discovered = await Step(result, 'discovery', () =>
    new Promise((resolve, reject) => {
      onvif.Discovery.once('device', (found) => {
        const match = found.probeMatches.probeMatch;
        resolve([{ urn: match.endpointReference.address, xaddrs: match.XAddrs.split(' '), types: match.types }]);
      });
      onvif.Discovery.once('error', (error) => reject(new Error(String(error))));
      onvif.Discovery.probe({ timeout: kStepTimeoutMs, resolve: false }, () => {});
    }));
  return result;
}

async function RunNodeOnvif() {
  const NodeOnvif = require(path.join(modules, 'node-onvif'));
  const result = { errors: {} };
  const device = new NodeOnvif.OnvifDevice({ xaddr: deviceUrl, user: user, pass: password });
  const information = await Step(result, 'connect', () => device.init());
  if (!information) return result;

  result.information = {
    manufacturer: information.Manufacturer,
    model: information.Model,
    firmwareVersion: information.FirmwareVersion,
    serialNumber: information.SerialNumber,
    hardwareId: information.HardwareId,
  };
  result.profiles = device.getProfileList().map((p) => ({
    token: p.token,
    name: p.name,
    sourceToken: p.video.source ? p.video.source.token : '',
    encoding: p.video.encoder ? p.video.encoder.encoding : '',
    width: p.video.encoder ? p.video.encoder.resolution.width : 0,
    height: p.video.encoder ? p.video.encoder.resolution.height : 0,
    boundsWidth: p.video.source ? p.video.source.bounds.width : 0,
    frameRate: p.video.encoder ? p.video.encoder.framerate : 0,
    ptzRange: [p.ptz.range.x.min, p.ptz.range.x.max, p.ptz.range.y.min, p.ptz.range.y.max, p.ptz.range.z.min,
      p.ptz.range.z.max],
  }));
  result.streamUris = {};
  result.streamUrisOver = {};
  for (const protocol of kOtherTransports) result.streamUrisOver[protocol] = {};
  for (const p of device.getProfileList()) {
    result.streamUris[p.token] = p.stream.rtsp;
    for (const protocol of kOtherTransports) result.streamUrisOver[protocol][p.token] = p.stream[protocol.toLowerCase()];
  }
  const snapshot = await Step(result, 'snapshot', () => device.fetchSnapshot());
  if (snapshot) {
    result.snapshot = { status: 200, contentType: snapshot.headers['content-type'] || '', bytes: snapshot.body.length };
  }
  await Step(result, 'eventProperties', () => device.services.events.getEventProperties());

  // The probe answers only when its whole listening time is over; it ends
  // as soon as the client has recorded a device.
  const probe = NodeOnvif;
  result.discovered = await Step(result, 'discovery', () =>
    new Promise((resolve, reject) => {
      let recorded = {};
      Object.defineProperty(probe, '_devices', {
        configurable: true,
        get: () => recorded,
        set: (devices) => {
          recorded = new Proxy(devices, {
            set: (target, urn, found) => {
              target[urn] = found;
              probe.stopProbe().then(() => resolve([{ urn: found.urn, xaddrs: found.xaddrs, name: found.name }]));
              return true;
            },
          });
        },
      });
      probe.startProbe().catch(reject);
    }));
  return result;
}

(async () => {
  const output = client === 'onvif' ? await RunOnvif() : await RunNodeOnvif();
  process.stdout.write(JSON.stringify(output, null, 1) + '\n');
  process.exit(0);
})().catch((error) => {
  process.stderr.write(String(error && error.stack ? error.stack : error) + '\n');
  process.exit(1);
});
