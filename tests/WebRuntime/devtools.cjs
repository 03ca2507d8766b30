// Takes a PNG screenshot of the first page of a running Chromium through the DevTools protocol:
//   node devtools.cjs <DevTools port> <output.png>
// Uses the npm `ws` client of the tools folder. Exits with 1 and a message on failure.
'use strict';

const fs = require('fs');
const path = require('path');
const WebSocket = require(path.join(__dirname, '../../tools/npm/node_modules/ws'));

const [port, output] = process.argv.slice(2);

async function main() {
    const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    const page = targets.find((target) => target.type === 'page');
    if(!page) throw new Error('the browser shows no page');
    const socket = new WebSocket(page.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => {
        socket.once('open', resolve);
        socket.once('error', reject);
    });
    const answer = await new Promise((resolve, reject) => {
        socket.on('message', (data) => {
            const message = JSON.parse(data);
            if(message.id !== 1) return;
            if(message.error) reject(new Error(message.error.message));
            else resolve(message.result);
        });
        socket.send(JSON.stringify({id: 1, method: 'Page.captureScreenshot', params: {format: 'png'}}));
    });
    fs.writeFileSync(output, Buffer.from(answer.data, 'base64'));
    socket.close();
}

main().catch((error) => {
    console.error('devtools.cjs: ' + error.message);
    process.exit(1);
});
