#!/usr/bin/env node
// Times the main command's cold run: `LumaraEditor --windowless --project <copy>/hello.lmp --package`
// on a fresh copy of examples/hello each time, as scripts/run-example makes it (the checked-in files
// only: no cache, node_modules, package-lock.json, deploy folder or index script), with an application
// folder of its own. Prints the whole-process wall time per run and, per editor program, the
// minimum, median and maximum and the median divided by the anchor, the start-up budget of 0.6 s
// (the goal: at most 1.0).
//
// Usage: node benchmarks/startup-benchmark.mjs [--editor <LumaraEditor>]... [--runs N] [--shell <program>]
// Several --editor options take turns run by run (for a comparison under the same load); the default
// is build/bin/LumaraEditor of this checkout. --shell sets SHELL for the runs (default: the caller's),
// for example a script that never answers, to see that packaging does not wait for the login shell.

import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BudgetMs = 600;

const editors = [];
let runs = 5;
let shell = process.env.SHELL;
const args = process.argv.slice(2);
for(let i = 0; i < args.length; ++i) {
    if(args[i] === '--editor') editors.push(path.resolve(args[++i]));
    else if(args[i] === '--runs') runs = Math.max(1, parseInt(args[++i], 10) || 1);
    else if(args[i] === '--shell') shell = path.resolve(args[++i]);
    else {
        console.error(`startup-benchmark: unknown option ${args[i]}`);
        process.exit(2);
    }
}
if(!editors.length) editors.push(path.join(root, 'build', 'bin', 'LumaraEditor'));
for(const editor of editors) if(!fs.existsSync(editor)) {
    console.error(`startup-benchmark: no editor program at ${editor} (build the LumaraEditor target or pass --editor)`);
    process.exit(2);
}
const example = path.join(root, 'examples', 'hello');
if(!fs.existsSync(path.join(example, 'fonts', 'DejaVuSerif.ttf'))) {
    console.error('startup-benchmark: the example has no font (run scripts/setup, which copies it)');
    process.exit(2);
}

/* What scripts/run-example leaves out of its copy */
const generated = new Set(['cache', 'deploy', 'node_modules', '.editor', 'package-lock.json']);
function copyExample(target) {
    fs.cpSync(example, target, {recursive: true, filter: source => {
        const relative = path.relative(example, source);
        return !generated.has(relative.split(path.sep)[0]) && relative !== path.join('js', 'index.js');
    }});
}

/* Node.js parses NODE_EXTRA_CA_CERTS at start-up (tens of ms with a full bundle), which some images set */
const env = {...process.env};
delete env.NODE_EXTRA_CA_CERTS;
if(shell) env.SHELL = shell;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lumara-startup-benchmark-'));
const times = editors.map(() => []);
try {
    for(let run = 0; run < runs; ++run) for(let e = 0; e < editors.length; ++e) {
        const folder = path.join(work, `run-${run}-${e}`);
        copyExample(path.join(folder, 'hello'));
        const start = process.hrtime.bigint();
        const result = spawnSync(editors[e], ['--windowless', '--project', path.join(folder, 'hello', 'hello.lmp'), '--package'],
            {encoding: 'utf8', maxBuffer: 64 << 20, env: {...env, LUMARA_APP_DIR: path.join(folder, 'app')}});
        const ms = Number(process.hrtime.bigint() - start)/1e6;
        if(result.status !== 0) {
            console.error(`startup-benchmark: ${editors[e]} failed (${result.error ?? `exit ${result.status}`}):\n` +
                `${result.stdout}\n${result.stderr}`);
            process.exit(1);
        }
        times[e].push(ms);
        console.log(`run ${run + 1} editor ${e + 1}: ${ms.toFixed(0)} ms`);
        fs.rmSync(folder, {recursive: true, force: true});
    }
} finally {
    fs.rmSync(work, {recursive: true, force: true});
}

console.log(`\nCold packaging of the example, ${runs} runs per editor (anchor: the budget of ${BudgetMs} ms)`);
for(let e = 0; e < editors.length; ++e) {
    const sorted = [...times[e]].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length/2)];
    console.log(`${editors[e]}: min ${sorted[0].toFixed(0)} / median ${median.toFixed(0)} / max ` +
        `${sorted[sorted.length - 1].toFixed(0)} ms, median / budget ${(median/BudgetMs).toFixed(2)}`);
}
