#!/usr/bin/env node
// The editor's window while nothing happens: starts Xvfb (a screen of its own, 1920×1080 by
// default), opens a fresh copy of examples/hello in the windowed editor (`LumaraEditor --project`,
// an application folder of its own, GL through Mesa's software rasteriser), waits until the
// project has loaded and the window has settled (its log unchanged for 3 s), then reads the process's CPU time (all its
// threads, from /proc) over a quiet span with no input at all. Prints the cores used (CPU time /
// wall time) and their ratio to the anchor, the idle budget of 0.1 core (the goal: below 1.0),
// and the resident memory at the end of the span.
//
// Usage: node benchmarks/idle-window-benchmark.mjs [--editor <LumaraEditor>] [--screen WxH]
//            [--settle <s>] [--seconds <s>]
// Defaults: build/bin/LumaraEditor of this checkout, 1920x1080, 2 s more of settling, 10 s
// measured.

import {spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BudgetCores = 0.1;

let editor = path.join(root, 'build', 'bin', 'LumaraEditor');
let screen = '1920x1080';
let settleSeconds = 2;
let seconds = 10;
const args = process.argv.slice(2);
for(let i = 0; i < args.length; ++i) {
    if(args[i] === '--editor') editor = path.resolve(args[++i]);
    else if(args[i] === '--screen') screen = args[++i];
    else if(args[i] === '--settle') settleSeconds = Math.max(0, parseFloat(args[++i]) || 0);
    else if(args[i] === '--seconds') seconds = Math.max(1, parseFloat(args[++i]) || 1);
    else {
        console.error(`idle-window-benchmark: unknown option ${args[i]}`);
        process.exit(2);
    }
}
if(!fs.existsSync(editor)) {
    console.error(`idle-window-benchmark: no editor program at ${editor} (build the LumaraEditor target or pass --editor)`);
    process.exit(2);
}
const example = path.join(root, 'examples', 'hello');
if(!fs.existsSync(path.join(example, 'fonts', 'DejaVuSerif.ttf'))) {
    console.error('idle-window-benchmark: the example has no font (run scripts/setup, which copies it)');
    process.exit(2);
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const clockTicks = 100; /* USER_HZ, the unit of /proc/<pid>/stat's times on Linux */

/* utime + stime of every thread of the process, in seconds */
function cpuSeconds(pid) {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (parseInt(fields[11], 10) + parseInt(fields[12], 10))/clockTicks;
}
function residentMegabytes(pid) {
    const match = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? parseInt(match[1], 10)/1024 : NaN;
}

/* Xvfb on a display number it picks itself */
function startXvfb() {
    return new Promise((resolve, reject) => {
        const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp'],
            {stdio: ['ignore', 'ignore', 'ignore', 'pipe']});
        let number = '';
        const timer = setTimeout(() => reject(new Error('Xvfb did not start within 10 s')), 10000);
        xvfb.stdio[3].on('data', data => {
            number += data.toString();
            if(number.includes('\n')) {
                clearTimeout(timer);
                resolve({xvfb, display: ':' + number.trim()});
            }
        });
        xvfb.on('error', error => { clearTimeout(timer); reject(error); });
    });
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'idle-window-'));
const project = path.join(work, 'hello');
const generated = new Set(['cache', 'deploy', 'node_modules', '.editor', 'package-lock.json']);
fs.cpSync(example, project, {recursive: true, filter: source => {
    const relative = path.relative(example, source);
    return !generated.has(relative.split(path.sep)[0]) && relative !== path.join('js', 'index.js');
}});
const appFolder = path.join(work, 'app');
fs.mkdirSync(appFolder);
const logFile = path.join(work, 'editor.log');

const {xvfb, display} = await startXvfb();
const env = {...process.env, DISPLAY: display, LIBGL_ALWAYS_SOFTWARE: '1', LUMARA_APP_DIR: appFolder, SHELL: '/bin/sh'};
delete env.NODE_EXTRA_CA_CERTS;
if(!env.LUMARA_EDITOR_ROOT && fs.existsSync(path.join(root, 'data', 'fonts'))) env.LUMARA_EDITOR_ROOT = path.join(root, 'data');
const log = fs.openSync(logFile, 'w');
const child = spawn(editor, ['--project', path.join(project, 'hello.lmp')], {env, stdio: ['ignore', log, log]});
let exited = false;
child.on('exit', () => { exited = true; });

let status = 0;
try {
    /* The project is open once the views are set up and the scene file has loaded */
    const deadline = Date.now() + 120000;
    const loaded = () => {
        const text = fs.readFileSync(logFile, 'utf8');
        return text.includes('Initializing plugins') && text.includes('Loaded scene file');
    };
    while(!loaded() && !exited && Date.now() < deadline) await sleep(100);
    if(!loaded()) throw new Error(`the project did not load:\n${fs.readFileSync(logFile, 'utf8')}`);
    /* The start-up's work (bundling, packaging on load, thumbnails) logs as it goes: settled is a
       log unchanged for 3 s, then --settle more */
    let size = -1, since = Date.now();
    while(!exited && Date.now() < deadline) {
        const now = fs.statSync(logFile).size;
        if(now !== size) {
            size = now;
            since = Date.now();
        } else if(Date.now() - since >= 3000) break;
        await sleep(200);
    }
    await sleep(settleSeconds*1000);
    if(exited) throw new Error(`the editor ended:\n${fs.readFileSync(logFile, 'utf8')}`);

    const cpuStart = cpuSeconds(child.pid), wallStart = process.hrtime.bigint();
    await sleep(seconds*1000);
    const cpu = cpuSeconds(child.pid) - cpuStart;
    const wall = Number(process.hrtime.bigint() - wallStart)/1e9;
    const cores = cpu/wall;
    console.log(`screen ${screen}, ${seconds} s idle after the start-up settled`);
    console.log(`idle CPU: ${cores.toFixed(3)} cores (${cpu.toFixed(2)} s in ${wall.toFixed(2)} s)`);
    console.log(`ratio to the budget of ${BudgetCores} core: ${(cores/BudgetCores).toFixed(2)}`);
    console.log(`resident memory: ${residentMegabytes(child.pid).toFixed(0)} MB`);
} catch(error) {
    console.error(`idle-window-benchmark: ${error.message}`);
    status = 1;
} finally {
    if(!exited) {
        child.kill('SIGINT');
        for(let i = 0; i != 100 && !exited; ++i) await sleep(100);
        if(!exited) child.kill('SIGKILL');
    }
    xvfb.kill('SIGTERM');
    fs.rmSync(work, {recursive: true, force: true});
}
process.exit(status);
