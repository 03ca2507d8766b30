#!/usr/bin/env node
// Times the warm repackaging of a project whose scene file is an OBJ (with its .mtl) and of one whose
// scene file is an FBX against the cold packaging of the same project: the windowless editor program
// (`LumaraEditor --windowless --project <project> --package`) on a fresh copy of the project (cold:
// nothing cached) and then on that copy again, unchanged (warm: the imported-scene cache, the texture
// and font caches filled). Runs are interleaved, cold then warm, N rounds; medians are printed.
//
// From each run's log: the scene's import ("Loading project from" to "Loaded scene file", which holds
// the project's parse and the shaders' load too) and the packaging chain ("Packaging scene into" to
// "Packaging successful!"). Printed per model, with the anchor, the cold run's whole-process time:
//   warm/cold   the warm run's import plus its packaging chain / the cold run (goal: at most 0.10),
//               the work a repackaging of the unchanged project does that the editor's start does not;
//   import      the warm import / the cold import;
//   run         the warm run's whole process / the cold run's (the editor's start-up, the same in
//               both, included).
// It also checks that the warm run writes the same scene file as the cold one.
//
// The models: the sphere of mesh-benchmark.mjs (200k triangles with positions, texture coordinates
// and normals) as an OBJ file naming a material file, a finer one of 300k triangles the same way,
// and the 200k one written as an ASCII FBX file by SceneConvert (Assimp's exporter, identical
// vertices joined). The import generates the spheres' tangents; the cache keeps the packed meshes
// with them.
//
// Usage: node benchmarks/scene-cache-benchmark.mjs [--editor <LumaraEditor>] [--convert <SceneConvert>]
//            [--runs N]
// The programs default to build/bin/LumaraEditor and build/benchmarks/SceneConvert of this checkout.

import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {sphereObj} from './sphere-obj.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

let editor = path.join(root, 'build', 'bin', 'LumaraEditor');
let convert = path.join(root, 'build', 'benchmarks', 'SceneConvert');
let runs = 3;
const args = process.argv.slice(2);
for(let i = 0; i < args.length; ++i) {
    if(args[i] === '--editor') editor = path.resolve(args[++i]);
    else if(args[i] === '--convert') convert = path.resolve(args[++i]);
    else if(args[i] === '--runs') runs = Math.max(1, parseInt(args[++i], 10) || 1);
    else {
        console.error(`scene-cache-benchmark: unknown argument ${args[i]}`);
        process.exit(2);
    }
}
for(const [what, file, hint] of [['LumaraEditor', editor, ' (build the LumaraEditor target or pass --editor)'],
    ['SceneConvert', convert, ' (build the SceneConvert target or pass --convert)']]) {
    if(!fs.existsSync(file)) {
        console.error(`scene-cache-benchmark: ${what} not found at ${file}${hint}`);
        process.exit(2);
    }
}
/* As in mesh-benchmark.mjs: Node.js parses this certificate file at start-up, work of neither run */
const benchEnv = {...process.env};
delete benchEnv.NODE_EXTRA_CA_CERTS;

// One whole-process run: its wall time in milliseconds.
function timedRun(command, commandArgs, options = {}) {
    const start = process.hrtime.bigint();
    const result = spawnSync(command, commandArgs, {encoding: 'utf8', maxBuffer: 64 << 20, env: benchEnv, ...options});
    const ms = Number(process.hrtime.bigint() - start)/1e6;
    if(result.status !== 0) {
        console.error(`scene-cache-benchmark: ${path.basename(command)} ${commandArgs.join(' ')} failed ` +
            `(${result.error ?? `exit ${result.status}`}):\n${result.stdout}\n${result.stderr}`);
        process.exit(1);
    }
    return ms;
}

// A project folder holding `files` (the model first) and importing the model (with `listed` false
// the model only lies in the folder, for `--import`), with a camera as the view object and XR off.
function writeProject(folder, files, listed = true) {
    fs.mkdirSync(path.join(folder, 'models'), {recursive: true});
    for(const file of files) fs.copyFileSync(file, path.join(folder, 'models', path.basename(file)));
    const project = {
        settings: {project: {name: 'bench', version: [1, 1, 0]}, runtime: {viewObject: 'camera'},
            vr: {enable: false}, scripting: {bundlingType: 'none'}},
        files: listed ? {model: {fileName: `models/${path.basename(files[0])}`, importerName: ''}} : {},
        objects: {camera: {name: 'Camera', translation: [0, 0, 5], components: [{type: 'view'}]}},
    };
    const projectFile = path.join(folder, 'bench.lmp');
    fs.writeFileSync(projectFile, JSON.stringify(project, null, 2));
    return projectFile;
}

// Milliseconds from the first line holding `from` to the first line after it holding `to`, read from
// the log lines' time prefixes ("YYYY-MM-DD hh:mm:ss.mmm").
function spanMs(logText, from, to) {
    const time = line => {
        const match = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})/.exec(line);
        return match ? new Date(+match[1], match[2] - 1, +match[3], +match[4], +match[5], +match[6], +match[7]).getTime() : NaN;
    };
    const lines = logText.split('\n');
    const start = lines.findIndex(line => line.includes(from));
    const end = lines.findIndex((line, i) => i > start && line.includes(to));
    if(start < 0 || end < 0) return NaN;
    return time(lines[end]) - time(lines[start]);
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length/2)];

function benchmark(name, files) {
    const appDirectory = path.join(work, `app-${name}`);
    const env = {...benchEnv, LUMARA_APP_DIR: appDirectory, SHELL: '/bin/sh'};
    const run = projectFile => {
        const ms = timedRun(editor, ['--windowless', '--project', projectFile, '--package'], {env});
        const logs = fs.readdirSync(path.join(appDirectory, 'logs')).sort();
        const log = fs.readFileSync(path.join(appDirectory, 'logs', logs[logs.length - 1]), 'utf8');
        return {ms, log, import: spanMs(log, 'Loading project from', 'Loaded scene file'),
            chain: spanMs(log, 'Packaging scene into', 'Packaging successful!'),
            scene: fs.readFileSync(path.join(path.dirname(projectFile), 'deploy', 'bench.bin'))};
    };
    const rows = [];
    let sameBytes = true, cached = true;
    for(let i = 0; i < runs; ++i) {
        const projectFile = writeProject(path.join(work, `${name}-${i}`), files);
        const cold = run(projectFile);
        const warm = run(projectFile);
        sameBytes &&= cold.scene.equals(warm.scene);
        cached &&= warm.log.includes('from the imported-scene cache');
        rows.push({cold, warm});
    }
    const m = pick => median(rows.map(pick));
    const result = {name, cold: m(r => r.cold.ms), coldImport: m(r => r.cold.import), warm: m(r => r.warm.ms),
        warmImport: m(r => r.warm.import), warmChain: m(r => r.warm.chain),
        ratio: m(r => (r.warm.import + r.warm.chain)/r.cold.ms), importRatio: m(r => r.warm.import/r.cold.import),
        runRatio: m(r => r.warm.ms/r.cold.ms), sameBytes, cached};
    return result;
}

// The same model passed with `--import` to the project that does not list it, N rounds on a fresh
// copy each: the first run (cold: nothing cached), the second (warm: the imported-scene cache serves
// the unchanged file, as the import is not saved), then the project packaged alone. The import's
// span is "Importing" to "Packaging scene into" (its read, its records and their compile).
function benchmarkImport(name, files) {
    const appDirectory = path.join(work, `app-import-${name}`);
    const env = {...benchEnv, LUMARA_APP_DIR: appDirectory, SHELL: '/bin/sh'};
    const model = `models/${path.basename(files[0])}`;
    const run = (projectFile, extra) => {
        const ms = timedRun(editor, ['--windowless', '--project', projectFile, ...extra, '--package'], {env});
        const logs = fs.readdirSync(path.join(appDirectory, 'logs')).sort();
        const log = fs.readFileSync(path.join(appDirectory, 'logs', logs[logs.length - 1]), 'utf8');
        return {ms, log, import: spanMs(log, 'Importing ', 'Packaging scene into'),
            chain: spanMs(log, 'Packaging scene into', 'Packaging successful!')};
    };
    const rows = [];
    let cached = true;
    for(let i = 0; i < runs; ++i) {
        const projectFile = writeProject(path.join(work, `import-${name}-${i}`), files, false);
        const cold = run(projectFile, ['--import', model]);
        const warm = run(projectFile, ['--import', model]);
        const alone = run(projectFile, []);
        cached &&= warm.log.includes('from the imported-scene cache');
        rows.push({cold, warm, alone});
    }
    const m = pick => median(rows.map(pick));
    return {name, cold: m(r => r.cold.ms), coldImport: m(r => r.cold.import), warm: m(r => r.warm.ms),
        warmImport: m(r => r.warm.import), warmChain: m(r => r.warm.chain), alone: m(r => r.alone.ms),
        aloneChain: m(r => r.alone.chain), extra: m(r => (r.warm.ms - r.alone.ms)/r.cold.ms),
        importRatio: m(r => r.warm.import/r.cold.ms), cached};
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumara-scene-cache-benchmark-'));
try {
    console.log('Generating models ...');
    const obj = path.join(work, 'sphere-200k.obj'), mtl = path.join(work, 'sphere-200k.mtl');
    sphereObj(obj, 250, 400, mtl);
    const fbx = path.join(work, 'sphere-200k.fbx');
    timedRun(convert, [obj, fbx, 'fbxa']);
    const obj300 = path.join(work, 'sphere-300k.obj'), mtl300 = path.join(work, 'sphere-300k.mtl');
    sphereObj(obj300, 300, 500, mtl300);

    const results = [benchmark('sphere-200k.obj', [obj, mtl]), benchmark('sphere-300k.obj', [obj300, mtl300]),
        benchmark('sphere-200k.fbx', [fbx])];
    const columns = ['', 'cold ms', 'import ms', 'warm ms', 'import ms', 'chain ms', 'warm/cold', 'import', 'run',
        'same bytes'];
    console.log();
    console.log(`Warm repackaging of an unchanged project against its cold packaging, LumaraEditor --windowless ` +
        `--package (median of ${runs} interleaved rounds; target: warm/cold at most 0.10)`);
    console.log(columns.map((c, i) => i ? c.padStart(11) : c.padEnd(20)).join(''));
    for(const r of results)
        console.log([r.name, r.cold.toFixed(0), r.coldImport.toFixed(0), r.warm.toFixed(0), r.warmImport.toFixed(0),
            r.warmChain.toFixed(0), r.ratio.toFixed(2), r.importRatio.toFixed(2), r.runRatio.toFixed(2),
            r.sameBytes ? 'yes' : 'NO'].map((c, i) => i ? String(c).padStart(11) : c.padEnd(20)).join(''));

    const imports = [benchmarkImport('sphere-300k.obj', [obj300, mtl300])];
    const importColumns = ['', 'cold ms', 'import ms', 'warm ms', 'import ms', 'chain ms', 'alone ms', 'chain ms',
        'extra', 'import'];
    console.log();
    console.log(`--import of the unchanged model into a project that does not list it, against the project packaged ` +
        `alone (median of ${runs} rounds; extra: (warm - alone)/cold, import: the warm import span/cold)`);
    console.log(importColumns.map((c, i) => i ? c.padStart(11) : c.padEnd(20)).join(''));
    for(const r of imports)
        console.log([r.name, r.cold.toFixed(0), r.coldImport.toFixed(0), r.warm.toFixed(0), r.warmImport.toFixed(0),
            r.warmChain.toFixed(0), r.alone.toFixed(0), r.aloneChain.toFixed(0), r.extra.toFixed(2),
            r.importRatio.toFixed(2)].map((c, i) => i ? String(c).padStart(11) : c.padEnd(20)).join(''));

    for(const r of [...results, ...imports])
        if(!r.cached) console.log(`scene-cache-benchmark: the warm runs of ${r.name} did not read the imported-scene cache`);
    if(results.some(r => !r.sameBytes || !r.cached) || imports.some(r => !r.cached)) process.exitCode = 1;
} finally {
    fs.rmSync(work, {recursive: true, force: true});
}
