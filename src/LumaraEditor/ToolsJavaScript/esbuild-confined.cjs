'use strict';
/* Runs esbuild for a project through its JavaScript API, with a plug-in that checks every file
   before esbuild reads it: the file must lead into one of the folders a bundle may read from
   (LUMARA_BUNDLE_ROOTS, a JSON array of real paths) and be a regular file. A refused file is never
   opened, so esbuild's error cannot quote it. The editor places this file next to its node.

   node esbuild-confined.cjs <esbuild> <entry point> --bundle --outfile=<file> --metafile=<file> <flags>

   The flags are esbuild's command-line flags, which the editor allowed; they become the same build
   options that esbuild's command line would take from them, and NODE_PATH is read as esbuild's
   command line reads it. The exit status is 1 when the build failed (esbuild printed why). */
const fs = require('fs');
const path = require('path');

const [esbuildPath, ...words] = process.argv.slice(2);
const projectRoot = process.env.LUMARA_PROJECT_ROOT || process.cwd();
const roots = JSON.parse(process.env.LUMARA_BUNDLE_ROOTS || '[]');

/* esbuild's own API beside its executable, else the one beside the editor's esbuild */
function apiOf(executable) {
    try {
        const api = path.join(path.dirname(fs.realpathSync(executable)), '..', 'lib', 'main.js');
        return fs.existsSync(api) ? api : null;
    } catch (error) {
        return null;
    }
}
process.env.ESBUILD_BINARY_PATH = fs.realpathSync(esbuildPath);
const api = apiOf(esbuildPath) || apiOf(path.join(path.dirname(process.argv[1]), 'esbuild'));

const camel = name => name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
const bool = value => value === undefined || value === 'true' ? true : value === 'false' ? false : undefined;
const kinds = {
    bool: ['bundle', 'minify', 'minify-whitespace', 'minify-identifiers', 'minify-syntax', 'jsx-dev',
        'jsx-side-effects', 'keep-names', 'ignore-annotations', 'mangle-quoted', 'sources-content', 'tree-shaking',
        'color'],
    string: ['outfile', 'metafile', 'format', 'platform', 'jsx', 'jsx-factory', 'jsx-fragment', 'jsx-import-source',
        'source-root', 'packages', 'charset', 'legal-comments', 'global-name', 'public-path', 'log-level',
        'tsconfig-raw'],
    list: ['target', 'main-fields', 'conditions', 'resolve-extensions', 'drop-labels'],
    number: ['line-limit', 'log-limit'],
    regexp: ['mangle-props', 'reserve-props'],
    map: ['define', 'loader', 'alias', 'banner', 'footer', 'supported', 'log-override'],
    array: ['external', 'inject', 'pure', 'drop'],
};
const kindOf = name => name === 'sourcemap' ? 'sourcemap' : Object.keys(kinds).find(kind => kinds[kind].includes(name));

/* The value that one flag gives its option, `options[key]` being what earlier flags gave it;
   undefined for a flag esbuild's command line would not take either */
function valueOf(kind, separator, value, previous, name) {
    if(kind === 'sourcemap' && separator !== ':') return value === undefined ? true : value;
    if(kind === 'bool' && separator !== ':') return bool(value);
    if(separator === '=' && kind === 'string') return value;
    if(separator === '=' && kind === 'list') return value.split(',');
    if(separator === '=' && kind === 'number' && /^[0-9]+$/.test(value)) return Number(value);
    if(separator === '=' && kind === 'regexp') return new RegExp(value);
    if(separator === ':' && kind === 'array') return (previous || []).concat([value]);
    if(separator === ':' && kind === 'map' && value.includes('=')) {
        const equals = value.indexOf('=');
        const entry = value.slice(equals + 1);
        return Object.assign(previous || {}, {[value.slice(0, equals)]: name === 'supported' ? bool(entry) : entry});
    }
    return undefined;
}

/* The build options that esbuild's command line takes from `words` */
function optionsOf(words) {
    const options = {entryPoints: []};
    for(const word of words) {
        if(!word.startsWith('-')) {
            options.entryPoints.push(word);
            continue;
        }
        const match = /^--([a-z-]+)(?:([=:])([^]*))?$/.exec(word);
        const kind = match && kindOf(match[1]);
        const key = match && camel(match[1]);
        let value;
        try {
            value = kind && valueOf(kind, match[2], match[3], options[key], match[1]);
        } catch(error) {
            value = undefined;
        }
        if(value === undefined) throw new Error(`The esbuild flag ${word} cannot be read`);
        options[key] = value;
    }
    return options;
}

const inside = file => roots.some(root => file === root || file.startsWith(root.endsWith('/') ? root : root + '/'));
const shown = file => {
    const relative = path.relative(process.cwd(), file);
    return relative && !relative.startsWith('..') ? relative : file;
};

/* Why esbuild must not read `file`, or nothing when it may. Only the file's metadata is read. */
function refusal(file) {
    let real;
    try {
        real = fs.realpathSync(file);
    } catch(error) {
        return null; /* esbuild finds nothing there either, and says so */
    }
    if(!inside(real)) return `leads out of the project root ${projectRoot}`;
    if(!fs.statSync(real).isFile()) return 'is not a regular file';
    return null;
}

/* Where an import that esbuild could not resolve leads: the file a path names, or the package
   folder a bare name finds in a node_modules folder on the way up; null when there is none. Only
   metadata is read. */
function unresolvedTarget(args) {
    if(!args.resolveDir) return null;
    if(/^(\.\.?(\/|$)|\/)/.test(args.path)) return path.resolve(args.resolveDir, args.path);
    const name = args.path.split('/').slice(0, args.path.startsWith('@') ? 2 : 1).join('/');
    for(let folder = args.resolveDir; ; folder = path.dirname(folder)) {
        const candidate = path.join(folder, 'node_modules', name);
        if(fs.existsSync(candidate)) return candidate;
        if(path.dirname(folder) === folder) return null;
    }
}

const ownResolve = {};
const confinement = {
    name: 'project-files',
    setup(build) {
        /* Where each import leads is asked first and refused there, so that the error names the
           import; what esbuild then does with an import that passed is its own resolution */
        build.onResolve({filter: /.*/}, async args => {
            if(args.pluginData === ownResolve) return undefined;
            const resolved = await build.resolve(args.path, {kind: args.kind, importer: args.importer,
                namespace: args.namespace, resolveDir: args.resolveDir, with: args.with, pluginData: ownResolve});
            /* Where the kernel confines esbuild, an import out may not even resolve: it is named
               by where it leads all the same */
            const file = resolved.errors.length ? unresolvedTarget(args) : resolved.path;
            if(resolved.external || (!resolved.errors.length && resolved.namespace !== 'file') || !file)
                return undefined;
            const why = refusal(file);
            if(!why) return undefined;
            return {errors: [{text: args.importer ?
                `The import '${args.path}' in ${shown(args.importer)} ${why}: ${shown(file)}` :
                `The entry point ${shown(file)} ${why}`}]};
        });
        /* Whatever reaches loading is checked once more, right before esbuild reads it */
        build.onLoad({filter: /.*/, namespace: 'file'}, args => {
            const why = refusal(args.path);
            return why ? {errors: [{text: `The bundle input ${shown(args.path)} ${why}`}]} : undefined;
        });
    },
};

let options;
try {
    options = optionsOf(words);
} catch(error) {
    process.stderr.write(error.message + '\n');
    process.exit(1);
}
const metafile = options.metafile;
delete options.metafile;
const nodePaths = (process.env.NODE_PATH || '').split(path.delimiter).filter(folder => folder);
require(api).build(Object.assign({logLevel: 'info'}, options, {
    metafile: metafile !== undefined, nodePaths, absWorkingDir: process.cwd(), plugins: [confinement],
})).then(result => {
    if(metafile !== undefined)
        fs.writeFileSync(metafile, typeof result.metafile === 'string' ? result.metafile : JSON.stringify(result.metafile));
}, error => {
    /* A failed build esbuild has reported itself; anything else (esbuild did not start) is said here */
    if(!error || !Array.isArray(error.errors)) process.stderr.write(`${error && error.message || error}\n`);
    process.exit(1);
});
