// A TCP relay on 127.0.0.1 to a server, for the walks to play the network
// between two programs: it cuts the open connections while both sides run
// on (a network that drops them), or holds them (a network that stops
// carrying anything, a cable pulled: nothing is read on either side, so the
// senders' buffers fill and they wait, and a connection opened meanwhile is
// taken but carries nothing) and lets them go on as they were.
'use strict';

const net = require('net');

// Resolves to {port, cut(), hold(), release(), close()} once it listens.
function startRelay(target) {
  const open = new Set();
  let held = false;
  const relay = net.createServer((client) => {
    const upstream = net.connect(Number(target.port), target.hostname);
    const pair = [client, upstream];
    for (const socket of pair) {
      open.add(socket);
      if (held) socket.pause();
    }
    for (const [from, to] of [[client, upstream], [upstream, client]]) {
      from.on('data', (data) => {
        if (!to.write(data)) {
          from.pause();
          to.once('drain', () => {
            if (!held) from.resume();
          });
        }
      });
      from.on('error', () => to.destroy());
      from.on('close', () => {
        open.delete(from);
        to.destroy();
      });
    }
  });
  return new Promise((resolve) => relay.listen(0, '127.0.0.1', () => resolve({
    port: relay.address().port,
    cut: () => {
      for (const socket of open) socket.destroy();
    },
    hold: () => {
      held = true;
      for (const socket of open) socket.pause();
    },
    release: () => {
      held = false;
      for (const socket of open) socket.resume();
    },
    close: () => {
      relay.close();
      for (const socket of open) socket.destroy();
    },
  })));
}

// A port free on 127.0.0.1 now, for a server about to be started.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

module.exports = {freePort, startRelay};
