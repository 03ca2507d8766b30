// Builds the generated runtime files of the editor root's deploy folder from the hand-written
// runtime (deploy/LumaraRuntime-core.js) and meshoptimizer's JavaScript decoder (tools/npm):
//   node make-runtime-files.cjs <deploy folder> <meshopt_decoder.cjs>
// Writes, for each runtime name (LumaraRuntime, with "-loader" and/or "-physx") and each variant
// ("", "-simd", "-threads", "-simd-threads"): <name>.js, the runtime with the decoder built in;
// <name>.wasm, meshoptimizer's WebAssembly decoder (the SIMD build for the SIMD variants); and for
// the thread variants <name>.worker.js, a worker that decodes vertex and index buffers. Also
// LumaraRuntime-LoadingScreen.bin, a scene file holding only a version and the rendering settings.
// A file whose content is unchanged is not written again.
'use strict';

const fs = require('fs');
const path = require('path');

const [deployFolder, decoderPath] = process.argv.slice(2);
if(!deployFolder || !decoderPath) {
    console.error('usage: make-runtime-files.cjs <deploy folder> <meshopt_decoder.cjs>');
    process.exit(2);
}

const core = fs.readFileSync(path.join(deployFolder, 'LumaraRuntime-core.js'), 'utf8');
const decoderSource = fs.readFileSync(decoderPath, 'utf8');

// The decoder inside a function that hides `module`, `exports` and `define` from it, so that it
// exports nothing but the value of the variable `name`.
function wrappedDecoder(name) {
    return `var ${name} = (function() {\n    var module, exports, define;\n${decoderSource}\n    return MeshoptDecoder;\n}).call({});\n`;
}

// The decoder's two WebAssembly builds: the bytes it hands to WebAssembly.instantiate() when
// SIMD validates and when it does not, caught by a stand-in WebAssembly object.
function decoderWasm() {
    const build = (simd) => {
        let bytes = null;
        const standIn = {
            validate: () => simd,
            instantiate: (data) => {
                bytes = data;
                return new Promise(() => {});
            },
        };
        new Function('WebAssembly', 'module', 'exports', 'define', 'self', decoderSource)(standIn, undefined, undefined,
            undefined, {});
        const view = bytes && new Uint8Array(bytes);
        if(!view || view[0] !== 0 || view[1] !== 0x61 || view[2] !== 0x73 || view[3] !== 0x6d)
            throw new Error(`${decoderPath} instantiated no WebAssembly module`);
        return Buffer.from(view);
    };
    return {base: build(false), simd: build(true)};
}

const WorkerSource = `
// Decodes meshoptimizer-encoded buffers off the main thread. A message {id, kind: "vertex" or
// "index", count, size, source (Uint8Array)} is answered with {id, data} or {id, error}.
self.onmessage = function(event) {
    var request = event.data;
    LumaraRuntimeMeshoptDecoder.ready.then(function() {
        try {
            var data = new Uint8Array(request.count*request.size);
            if(request.kind === 'index') LumaraRuntimeMeshoptDecoder.decodeIndexBuffer(data, request.count, request.size, request.source);
            else LumaraRuntimeMeshoptDecoder.decodeVertexBuffer(data, request.count, request.size, request.source);
            self.postMessage({id: request.id, data: data}, [data.buffer]);
        } catch(error) {
            self.postMessage({id: request.id, error: String(error && error.message || error)});
        }
    });
};
`;

// A scene file with the version chunk and a rendering settings chunk of the default clear color.
function loadingScreen() {
    const bytes = Buffer.alloc(16 + 60);
    bytes.write('LMEV', 0, 'latin1');
    bytes.writeUInt32LE(6, 4);
    bytes.writeUInt16LE(1, 8);
    bytes.writeUInt16LE(1, 10);
    bytes.writeUInt16LE(0, 12);
    bytes.write('LMER', 16, 'latin1');
    bytes.writeUInt32LE(52, 20);
    const channel = (value) => Math.trunc(value*255.0) & 0xff;
    const color = channel(0.168) | channel(0.168) << 8 | channel(0.168) << 16 | channel(1.0) << 24;
    bytes.writeUInt32LE(color >>> 0, 24);
    bytes.writeInt32LE(8192, 28);
    bytes.writeInt32LE(4096, 32);
    bytes.writeInt32LE(16384, 36);
    bytes.writeInt32LE(8192, 40);
    bytes.writeFloatLE(6, 56);
    bytes.writeFloatLE(1.25, 60);
    bytes.writeFloatLE(1.5, 64);
    bytes.writeFloatLE(2.0, 68);
    bytes.writeUInt8(1, 74);
    return bytes;
}

function write(name, content) {
    const file = path.join(deployFolder, name);
    const data = Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8');
    try {
        if(fs.readFileSync(file).equals(data)) return;
    } catch(error) {}
    /* Renamed into place, so that a build in another folder or a running test never reads half a file */
    const temporary = `${file}.${process.pid}.tmp`;
    fs.writeFileSync(temporary, data);
    fs.renameSync(temporary, file);
}

const wasm = decoderWasm();
const runtimeNames = ['LumaraRuntime', 'LumaraRuntime-loader', 'LumaraRuntime-physx', 'LumaraRuntime-loader-physx'];
const variants = ['', '-simd', '-threads', '-simd-threads'];
for(const runtimeName of runtimeNames) for(const variant of variants) {
    const name = runtimeName + variant;
    write(name + '.js', core + '\n// meshoptimizer\'s decoder, built into this file\n' + wrappedDecoder('LumaraRuntimeMeshoptDecoder'));
    write(name + '.wasm', variant.includes('simd') ? wasm.simd : wasm.base);
    if(variant.includes('threads')) write(name + '.worker.js', wrappedDecoder('LumaraRuntimeMeshoptDecoder') + WorkerSource);
}
write('LumaraRuntime-LoadingScreen.bin', loadingScreen());
