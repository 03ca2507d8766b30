// Prints the delays, in milliseconds, with which the runtime reopens a preview socket that keeps
// closing, one per line:
//   node reconnect-delays.cjs <LumaraRuntime.js> <closes> [<closes before an open>]
// The runtime runs with a stand-in WebSocket (each socket closes as soon as it is made, or opens
// once after the given number of closes) and a stand-in clock: setTimeout records its delay and
// runs its callback at once, so the whole sequence takes no real time.
'use strict';
const [runtimeFile, closesText, openAfterText] = process.argv.slice(2);
const closes = Number(closesText);
const openAfter = openAfterText === undefined ? -1 : Number(openAfterText);

const delays = [];
let made = 0;
let pending = [];
globalThis.setTimeout = (callback, delay) => { delays.push(delay); pending.push(callback); return delays.length; };
globalThis.clearTimeout = () => {};
globalThis.location = {protocol: 'http:', host: 'localhost:8000'};
globalThis.document = {getElementById: (id) => id === 'canvas' ? {getContext: () => null} : null};
globalThis.console.error = () => {};
globalThis.WebSocket = class {
    constructor(url) {
        this.url = url;
        this.readyState = 0;
        this.index = made++;
        /* Events arrive after the constructor returns, as in a browser */
        queueMicrotask(() => {
            if(this.index === openAfter) {
                this.readyState = 1;
                this.onopen && this.onopen();
                this.readyState = 3;
            }
            this.onclose && this.onclose();
        });
    }
    send() {}
    close() {}
};

const LumaraRuntime = require(runtimeFile);
LumaraRuntime.createEngine({});
(async () => {
    while(delays.length < closes) {
        await new Promise((resolve) => queueMicrotask(resolve));
        const callbacks = pending;
        pending = [];
        callbacks.forEach((callback) => callback());
        if(!callbacks.length && made > closes + 1) break;
    }
    process.stdout.write(delays.slice(0, closes).join('\n') + '\n');
})();
