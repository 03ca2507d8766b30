#!/usr/bin/env node
// The cold windowless packaging of a project holding the 200k-triangle sphere as an OBJ file
// (`LumaraEditor --windowless --project <project> --package`, a fresh project and application folder
// each round) against `gltfpack -cc` on the same OBJ file, the two taking turns round by round, so
// that both see the same load. Prints each round and the min / median / max of ours / gltfpack's
// whole-process wall time (the goal: a median of at most 1.0). mesh-benchmark.mjs compares the best
// of N runs of each instead, one program's runs after the other's.
//
// Usage: node benchmarks/obj-rounds.mjs [--editor <LumaraEditor>] [--rounds N]

import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {sphereObj} from './sphere-obj.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
let editor = path.join(root, 'build', 'bin', 'LumaraEditor');
let rounds = 9;
const args = process.argv.slice(2);
for(let i = 0; i < args.length; ++i) {
    if(args[i] === '--editor') editor = path.resolve(args[++i]);
    else if(args[i] === '--rounds') rounds = Math.max(1, parseInt(args[++i], 10) || 1);
    else {
        console.error(`obj-rounds: unknown option ${args[i]}`);
        process.exit(2);
    }
}
const gltfpack = path.join(root, 'tools', 'npm', 'node_modules', '.bin', 'gltfpack');
for(const program of [editor, gltfpack]) if(!fs.existsSync(program)) {
    console.error(`obj-rounds: no program at ${program} (build LumaraEditor, run scripts/setup)`);
    process.exit(2);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumara-obj-rounds-'));
const time = (program, programArguments, env) => {
    const start = process.hrtime.bigint();
    const result = spawnSync(program, programArguments, {encoding: 'utf8', maxBuffer: 1 << 26, env});
    if(result.status !== 0) {
        console.error(`obj-rounds: ${program} failed:\n${result.stdout}\n${result.stderr}`);
        process.exit(1);
    }
    return Number(process.hrtime.bigint() - start)/1e6;
};
const ratios = [];
try {
    const obj = path.join(work, 'sphere-200k.obj');
    sphereObj(obj, 250, 400);
    for(let round = 0; round < rounds; ++round) {
        /* The project of mesh-benchmark.mjs: the OBJ file's object ("o sphere") linked, a camera */
        const folder = path.join(work, `round-${round}`);
        fs.mkdirSync(path.join(folder, 'models'), {recursive: true});
        fs.copyFileSync(obj, path.join(folder, 'models', 'sphere-200k.obj'));
        const project = {
            settings: {project: {name: 'bench', version: [1, 1, 0]}, runtime: {viewObject: 'camera'},
                vr: {enable: false}, scripting: {bundlingType: 'none'}},
            files: {model: {fileName: 'models/sphere-200k.obj', importerName: ''}},
            objects: {camera: {name: 'Camera', translation: [0, 0, 5], components: [{type: 'view'}]},
                'node-1': {link: {name: 'sphere', file: 'models\\sphere-200k.obj'}}},
        };
        fs.writeFileSync(path.join(folder, 'bench.lmp'), JSON.stringify(project, null, 2));
        const ours = time(editor, ['--windowless', '--project', path.join(folder, 'bench.lmp'), '--package'],
            {...process.env, LUMARA_APP_DIR: path.join(folder, 'app'), SHELL: '/bin/sh'});
        const theirs = time(gltfpack, ['-i', obj, '-o', path.join(work, 'sphere.glb'), '-cc']);
        ratios.push(ours/theirs);
        console.log(`round ${round + 1}: ours ${ours.toFixed(0)} ms, gltfpack -cc ${theirs.toFixed(0)} ms, ratio ${(ours/theirs).toFixed(2)}`);
        fs.rmSync(folder, {recursive: true, force: true});
    }
} finally {
    fs.rmSync(work, {recursive: true, force: true});
}
const sorted = [...ratios].sort((a, b) => a - b);
console.log(`\nOBJ cold packaging / gltfpack -cc, ${rounds} rounds: min ${sorted[0].toFixed(2)} / median ` +
    `${sorted[Math.floor(sorted.length/2)].toFixed(2)} / max ${sorted[sorted.length - 1].toFixed(2)} (goal: median at most 1.0)`);
