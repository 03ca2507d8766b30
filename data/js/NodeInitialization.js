// Loaded by every embedded Node.js environment of the editor when it starts. It runs as the
// environment's main script, where `require` is Node.js's internal loader (it reaches the built-in
// and internal modules), and prepares the globals the editor calls into.
'use strict';

const { createRequire } = require('module');
// Node.js 18.20's ES module loader. A plain import() fails in this script ("Invalid host defined
// options": the main script has no module host data), so modules are evaluated through the
// internal loader instead: `loadESM(callback)` hands the process's ModuleLoader to the callback,
// and its `eval(source, url)` links and evaluates a module from its text.
const { loadESM } = require('internal/process/esm_loader');
const { isNativeError } = require('util').types;
const { StringDecoder } = require('string_decoder');

// Stack traces of bundles point into their sources.
process.setSourceMapsEnabled(true);

// The public require, resolving from the working directory (the internal one above only knows
// Node.js's own modules).
globalThis.require = createRequire(process.cwd() + '/');

// Requires `url` again even when it was required before.
globalThis._forceRequire = function _forceRequire(url) {
    const resolved = globalThis.require.resolve(url);
    delete globalThis.require.cache[resolved];
    globalThis.require(url);
};

// Makes the global require resolve from the folder `path`.
globalThis._updateRequirePath = function _updateRequirePath(path) {
    if(!path.endsWith('/')) path += '/';
    globalThis.require = createRequire(path);
};

// A thrown value as an Error object, for values that are none. The constructors are the ones of
// the start, so that scripts replacing the globals cannot make the module loading below reject.
const NativeError = Error;
const NativeString = String;
function asError(value) {
    if(isNativeError(value)) return value;
    let text;
    try {
        text = NativeString(value);
    } catch {
        text = 'Unhandled Exception';
    }
    return new NativeError(text);
}

// Evaluates `source` as an ES module under `url` (the loader names it itself when `url` is
// undefined) with Node.js's own ES module loader. Resolves to the loader's result, whose
// `namespace` is the module namespace, or to the Error the evaluation threw; never rejects.
// The loader's `loadESM` reports errors escaping its callback as uncaught exceptions, so the
// evaluation's errors are caught inside the callback.
globalThis._loadModuleESM = async function _loadModuleESM(source, url) {
    let outcome;
    try {
        await loadESM(async (loader) => {
            try {
                outcome = await loader.eval(source, url);
            } catch(error) {
                outcome = asError(error);
            }
        });
    } catch(error) {
        outcome = asError(error);
    }
    return outcome ?? new NativeError('The ES module loader did not evaluate the module');
};

// Output forwarding: every write to process.stdout and process.stderr also goes to
// `forward(stream, text)` (0 for stdout, 1 for stderr) once the editor installed it. The streams
// are created lazily by Node.js, so the wrapping happens when a stream is first used.
let forward = null;
function wrapStream(name, kind) {
    const descriptor = Object.getOwnPropertyDescriptor(process, name);
    if(!descriptor || typeof descriptor.get !== 'function') return;
    let stream = null;
    Object.defineProperty(process, name, {
        __proto__: null,
        configurable: true,
        enumerable: descriptor.enumerable,
        get() {
            if(stream) return stream;
            stream = descriptor.get.call(process);
            const write = stream.write;
            const decoder = new StringDecoder('utf8');
            stream.write = function(chunk, encoding, callback) {
                if(forward) {
                    let text;
                    try {
                        if(typeof chunk === 'string' &&
                           (typeof encoding !== 'string' || /^utf-?8$/i.test(encoding)))
                            text = chunk;
                        else if(typeof chunk === 'string')
                            text = decoder.write(Buffer.from(chunk, encoding));
                        else if(ArrayBuffer.isView(chunk))
                            text = decoder.write(Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength));
                    } catch {
                        /* The stream's own write reports an unusable chunk or encoding */
                    }
                    if(text) forward(kind, text);
                }
                return write.apply(this, arguments);
            };
            return stream;
        },
    });
}
wrapStream('stdout', 0);
wrapStream('stderr', 1);

// The script's value: installs the editor's output receiver.
return function installOutputForwarding(receiver) {
    forward = receiver;
};
