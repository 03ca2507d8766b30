// Run in every bare context (the context of an untrusted project's component bundle) before
// anything else. Evaluates to a function that installs `console` on the context's global object,
// writing each call as one line through `write(stream, text)` (0: stdout, 1: stderr), a native
// function of the editor that no script of the context can reach.
(function() {
    'use strict';

    function text(value) {
        if(typeof value === 'string') return value;
        try {
            if(value instanceof Error) return value.stack || String(value);
            if(value !== null && typeof value === 'object') {
                const json = JSON.stringify(value);
                if(typeof json === 'string') return json;
            }
            return String(value);
        } catch {
            return Object.prototype.toString.call(value);
        }
    }

    return function installConsole(write) {
        const line = (values) => Array.prototype.map.call(values, text).join(' ') + '\n';
        const console = {};
        for(const name of ['log', 'info', 'debug', 'trace'])
            console[name] = function() { write(0, line(arguments)); };
        for(const name of ['warn', 'error'])
            console[name] = function() { write(1, line(arguments)); };
        Object.defineProperty(globalThis, 'console',
            {value: console, writable: true, configurable: true, enumerable: false});
    };
})();
