// Checks the runtime files the build wrote into a deploy folder:
//   node runtime-files.mjs <deploy folder> <name>...
// For each name prints "<name> ok" or "<name> <what is wrong>": a .wasm file must be meshoptimizer's
// decoder (it validates and exports the vertex and index decoders), a .js file the runtime (it
// loads in Node.js and decodes a vertex buffer with its decoder), a .worker.js file a worker that
// decodes one, and the loading screen a scene file of a version and a rendering settings chunk.
import fs from 'fs';
import path from 'path';
import vm from 'vm';
import {createRequire} from 'module';
import {fileURLToPath} from 'url';

const here = path.dirname(fileURLToPath(import.meta.url));
const {MeshoptEncoder} = await import(path.join(here, '../../tools/npm/node_modules/meshoptimizer/meshopt_encoder.js'));
await MeshoptEncoder.ready;

const [folder, ...names] = process.argv.slice(2);
const require = createRequire(import.meta.url);

/* Three vertices of 12 bytes, encoded */
const vertices = new Uint8Array(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer);
const encoded = MeshoptEncoder.encodeVertexBuffer(vertices, 3, 12);
const sameAsVertices = (bytes) => Buffer.from(bytes).equals(Buffer.from(vertices));

async function check(name) {
    const file = path.join(folder, name);
    if(!fs.existsSync(file)) return 'is missing';
    const bytes = fs.readFileSync(file);
    if(name.endsWith('.wasm')) {
        if(!WebAssembly.validate(bytes)) return 'is no WebAssembly module';
        const exports = WebAssembly.Module.exports(new WebAssembly.Module(bytes)).map((entry) => entry.name);
        for(const wanted of ['meshopt_decodeVertexBuffer', 'meshopt_decodeIndexBuffer'])
            if(!exports.includes(wanted)) return 'does not export ' + wanted;
        return 'ok';
    }
    if(name.endsWith('.worker.js')) {
        const answers = [];
        const self = {postMessage: (message) => answers.push(message)};
        vm.runInContext(bytes.toString(), vm.createContext({self, WebAssembly, Uint8Array}));
        self.onmessage({data: {id: 1, kind: 'vertex', count: 3, size: 12, source: encoded}});
        for(let i = 0; i !== 100 && !answers.length; ++i) await new Promise((resolve) => setTimeout(resolve, 10));
        return answers.length && answers[0].id === 1 && sameAsVertices(answers[0].data) ? 'ok' : 'does not decode';
    }
    if(name.endsWith('.js')) {
        const runtime = require(file);
        if(typeof runtime.createEngine !== 'function') return 'has no createEngine()';
        const decoder = runtime.decoder();
        await decoder.ready;
        const target = new Uint8Array(36);
        decoder.decodeVertexBuffer(target, 3, 12, encoded);
        return sameAsVertices(target) ? 'ok' : 'does not decode';
    }
    if(name.endsWith('.bin')) {
        const runtime = require(path.join(folder, 'LumaraRuntime.js'));
        const chunks = runtime.readChunks(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
        return chunks.map((chunk) => chunk.kind).join('') === 'VR' ? 'ok' : 'holds other chunks';
    }
    return 'is of an unknown kind';
}

for(const name of names) console.log(name + ' ' + await check(name).catch((error) => 'fails: ' + error.message));
