// A runtime's side of the preview WebSocket protocol on the npm `ws` client, as a page in a
// browser would speak it: connects with an Origin, prints the first message as hex, reports a
// loaded scene and an XR session start, closes and prints "closed". A refused upgrade prints
// "refused" and the status.
//
// node web-server-client.cjs <tools/npm folder> <url> <origin> <CA certificate file> <scene>
'use strict';
const fs = require('fs');
const path = require('path');

const [tools, url, origin, caFile, scene] = process.argv.slice(2);
const { WebSocket } = require(path.join(tools, 'node_modules', 'ws'));

const socket = new WebSocket(url, { origin, ca: fs.readFileSync(caFile), perMessageDeflate: false });
let first = true;
socket.on('message', (data) => {
  if (!first) return;
  first = false;
  console.log(Buffer.from(data).toString('hex'));
  socket.send(Buffer.concat([Buffer.from([4]), Buffer.from(scene), Buffer.from([0])]));
  socket.send(Buffer.from([6]));
  socket.close();
});
socket.on('unexpected-response', (request, response) => {
  console.log(`refused ${response.statusCode}`);
  process.exit(0);
});
socket.on('error', (error) => {
  console.log(`error ${error.message}`);
  process.exit(1);
});
socket.on('close', () => {
  console.log('closed');
  process.exit(0);
});
