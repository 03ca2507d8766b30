// Run in every bare context (the context of an untrusted project's component bundle) after the
// console and before anything else. Evaluates to a function that bounds the memory the context's
// WebAssembly may take. V8 reserves a WebAssembly memory itself, outside the isolate's bounded
// array buffer allocator, and lets it grow to 4 GiB; one `fill()` of its buffer would take all of
// that before the script limits could stop the script.
//
// Once installed, every memory gets a largest size, and counts with that size against the
// context's budget of `budgetPages` pages of 64 KiB for as long as the context lives:
// - `new WebAssembly.Memory()` gets the largest size asked for, or what is left of the budget
//   when that is less or none was asked for;
// - a module's own memory gets, when it is compiled, the largest size it declares, or the whole
//   budget when that is less or it declares none; each instance counts with it.
// A memory whose first size does not fit what is left is refused with a RangeError, and reported
// through `refused()`, a native function of the editor that no script of the context reaches, so
// that the script limits count it as past the heap limit. Everything else of WebAssembly is as V8
// has it. `compileStreaming` and `instantiateStreaming`, which need a fetch that the context does
// not have, are removed, as a script that finds no fetch expects.
//
// The wrappers use only what they took from the context before any project code ran: a script
// that replaces a prototype's methods or getters does not change what they do, and the original
// constructors are unreachable (their prototypes' `constructor` leads to the wrappers).
(function() {
    'use strict';

    return function installWebAssemblyBudget(budgetPages, refused) {
        const {apply, construct, defineProperty, getOwnPropertyDescriptor, getPrototypeOf} = Reflect;
        const {max, min, trunc} = Math;
        const wasm = WebAssembly;
        const OriginalModule = wasm.Module, OriginalInstance = wasm.Instance, OriginalMemory = wasm.Memory;
        const originalCompile = wasm.compile, originalInstantiate = wasm.instantiate;
        const CompileError = wasm.CompileError;
        const Bytes = Uint8Array, Buffer = ArrayBuffer, WeakMapOf = WeakMap, PromiseOf = Promise;
        const TypeErrorOf = TypeError, RangeErrorOf = RangeError;
        const isFinite = Number.isFinite, promiseReject = Promise.reject, promiseThen = Promise.prototype.then;
        const weakMapGet = WeakMap.prototype.get, weakMapSet = WeakMap.prototype.set;
        const typedArrayPrototype = getPrototypeOf(Uint8Array.prototype);
        const typedArraySet = typedArrayPrototype.set;
        const getter = (object, name) => getOwnPropertyDescriptor(object, name).get;
        const typedArrayBuffer = getter(typedArrayPrototype, 'buffer');
        const typedArrayOffset = getter(typedArrayPrototype, 'byteOffset');
        const typedArrayLength = getter(typedArrayPrototype, 'byteLength');
        const dataViewBuffer = getter(DataView.prototype, 'buffer');
        const dataViewOffset = getter(DataView.prototype, 'byteOffset');
        const dataViewLength = getter(DataView.prototype, 'byteLength');
        const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
        const sharedBufferLength = getter(SharedArrayBuffer.prototype, 'byteLength');

        /* The largest memory a module may declare, and the id of its memory section */
        const PageLimit = 65536;
        const MemorySection = 5;

        let remainingPages = budgetPages;
        /* The pages each instance of a module compiled here counts with */
        const modulePages = new WeakMapOf();

        function call(method, self, ...args) {
            return apply(method, self, args);
        }
        function rejected(error) {
            return call(promiseReject, PromiseOf, error);
        }

        /* Counts `pages` against the budget, or reports and throws when they do not fit */
        function reserve(pages, caller) {
            if(pages > remainingPages) {
                refused();
                throw new RangeErrorOf(caller + ': a WebAssembly memory of ' + pages + ' pages does not fit the ' +
                    remainingPages + ' pages left of the script\'s memory limit');
            }
            remainingPages -= pages;
        }

        /* A buffer for a copy of a module; one past the limit of the array buffers is reported as
           a refused memory, which keeps where the script asked for it */
        function newBuffer(size) {
            try {
                return new Buffer(size);
            } catch(error) {
                refused();
                throw error;
            }
        }

        /* Where the bytes of a buffer source are, as [buffer, offset, length]: a view's, else a
           buffer's; null for anything else, whose getters throw. (No loops over arrays here: a
           script may have replaced the array iterator.) */
        function sourceRange(source) {
            const range = (buffer, offset, length) => [call(buffer, source), call(offset, source), call(length, source)];
            try {
                return range(typedArrayBuffer, typedArrayOffset, typedArrayLength);
            } catch {}
            try {
                return range(dataViewBuffer, dataViewOffset, dataViewLength);
            } catch {}
            try {
                return [source, 0, call(bufferLength, source)];
            } catch {}
            try {
                return [source, 0, call(sharedBufferLength, source)];
            } catch {}
            return null;
        }

        /* A copy of the module's bytes whose memory has its largest size within the budget, and
           the pages its instances count with. A module whose sections or memory this cannot read
           is refused here rather than passed on with a memory it did not bound. */
        function prepare(source, caller) {
            const range = sourceRange(source);
            if(!range) throw new TypeErrorOf(caller + ': Argument 0 must be a buffer source');
            const length = range[2];
            const buffer = newBuffer(length);
            const bytes = new Bytes(buffer);
            call(typedArraySet, bytes, new Bytes(range[0], range[1], length));

            const invalid = (at, what) => new CompileError(caller + ': ' + what + ' @+' + at);
            let at = 8;
            function u32() {
                let value = 0;
                for(let shift = 0; shift < 35; shift += 7) {
                    if(at >= length) throw invalid(at, 'expected a LEB128 number');
                    const byte = bytes[at++];
                    if(shift === 28 && byte > 0x0f) throw invalid(at - 1, 'extra bits in a LEB128 number');
                    value += (byte & 0x7f) * 2 ** shift;
                    if(!(byte & 0x80)) return value;
                }
                throw invalid(at, 'a LEB128 number of more than 5 bytes');
            }
            function lebSize(value) {
                let size = 1;
                while(value >= 0x80) { value = trunc(value/0x80); ++size; }
                return size;
            }
            function writeLeb(to, offset, value) {
                while(value >= 0x80) { to[offset++] = (value & 0x7f) | 0x80; value = trunc(value/0x80); }
                to[offset++] = value;
                return offset;
            }

            /* A module V8 refuses anyway; passed on for V8's own error */
            if(length < 8 || bytes[0] !== 0 || bytes[1] !== 0x61 || bytes[2] !== 0x73 || bytes[3] !== 0x6d ||
                bytes[4] !== 1 || bytes[5] !== 0 || bytes[6] !== 0 || bytes[7] !== 0)
                return {bytes, pages: 0};

            let memory = null;
            while(at < length) {
                const sectionAt = at;
                const id = bytes[at++];
                const size = u32();
                const contentAt = at;
                if(size > length - at) throw invalid(sectionAt, 'section runs past the end of the module');
                at += size;
                if(id !== MemorySection) continue;
                if(memory) throw invalid(sectionAt, 'more than one memory section');

                const end = at;
                at = contentAt;
                const count = u32();
                if(count === 0) {
                    at = end;
                    continue;
                }
                if(count !== 1) throw invalid(contentAt, 'more than one memory');
                const flags = at < end ? bytes[at++] : -1;
                if(flags !== 0 && flags !== 1 && flags !== 3) throw invalid(at - 1, 'memory limits of flags ' + flags);
                const initial = u32();
                const maximum = flags & 1 ? u32() : PageLimit;
                if(at > end || initial > PageLimit || maximum > PageLimit || maximum < initial)
                    throw invalid(contentAt, 'memory limits of ' + initial + ' to ' + maximum + ' pages');
                memory = {sectionAt, restAt: at, end, flags, initial, maximum};
                at = end;
            }
            if(!memory) return {bytes, pages: 0};

            const pages = max(memory.initial, min(memory.maximum, budgetPages));
            if(pages === memory.maximum && memory.flags & 1) return {bytes, pages};

            /* The section again, with the largest size given */
            const restSize = memory.end - memory.restAt;
            const contentSize = lebSize(1) + 1 + lebSize(memory.initial) + lebSize(pages) + restSize;
            const rewritten = new Bytes(newBuffer(memory.sectionAt + 1 + lebSize(contentSize) + contentSize + length - memory.end));
            call(typedArraySet, rewritten, new Bytes(buffer, 0, memory.sectionAt));
            let out = memory.sectionAt;
            rewritten[out++] = MemorySection;
            out = writeLeb(rewritten, out, contentSize);
            out = writeLeb(rewritten, out, 1);
            rewritten[out++] = memory.flags | 1;
            out = writeLeb(rewritten, out, memory.initial);
            out = writeLeb(rewritten, out, pages);
            call(typedArraySet, rewritten, new Bytes(buffer, memory.restAt, restSize), out);
            call(typedArraySet, rewritten, new Bytes(buffer, memory.end, length - memory.end), out + restSize);
            return {bytes: rewritten, pages};
        }

        /* The descriptor's number as V8 converts it, read once; undefined when it has none */
        function descriptorNumber(value) {
            return value === undefined ? undefined : +value;
        }
        function validPages(number) {
            return isFinite(number) && number >= 0 && trunc(number) <= PageLimit;
        }

        function Module(bytes) {
            if(new.target === undefined) throw new TypeErrorOf('WebAssembly.Module must be invoked with \'new\'');
            const prepared = prepare(bytes, 'WebAssembly.Module()');
            const module = construct(OriginalModule, [prepared.bytes], new.target);
            call(weakMapSet, modulePages, module, prepared.pages);
            return module;
        }

        function Instance(module, importObject) {
            if(new.target === undefined) throw new TypeErrorOf('WebAssembly.Instance must be invoked with \'new\'');
            const pages = call(weakMapGet, modulePages, module);
            if(pages === undefined) throw new TypeErrorOf('WebAssembly.Instance(): Argument 0 must be a WebAssembly.Module');
            reserve(pages, 'WebAssembly.Instance()');
            try {
                return construct(OriginalInstance, [module, importObject], new.target);
            } catch(error) {
                remainingPages += pages;
                throw error;
            }
        }

        function Memory(descriptor) {
            if(new.target === undefined) throw new TypeErrorOf('WebAssembly.Memory must be invoked with \'new\'');
            if(descriptor === null || (typeof descriptor !== 'object' && typeof descriptor !== 'function'))
                throw new TypeErrorOf('WebAssembly.Memory(): Argument 0 must be a memory descriptor');
            /* Read and converted in V8's order, once */
            const initial = descriptorNumber(descriptor.initial);
            const maximum = descriptorNumber(descriptor.maximum);
            const shared = !!descriptor.shared;
            if(!validPages(initial) || (maximum !== undefined && (!validPages(maximum) || trunc(maximum) < trunc(initial))) ||
                (shared && maximum === undefined))
            {
                /* V8's own error for what it refuses */
                construct(OriginalMemory, [{initial, maximum, shared}], new.target);
                throw new RangeErrorOf('WebAssembly.Memory(): invalid memory descriptor');
            }
            const pages = max(trunc(initial), min(maximum === undefined ? PageLimit : trunc(maximum), remainingPages));
            reserve(pages, 'WebAssembly.Memory()');
            try {
                return construct(OriginalMemory, [{initial: trunc(initial), maximum: pages, shared}], new.target);
            } catch(error) {
                remainingPages += pages;
                throw error;
            }
        }

        function compile(bytes) {
            let prepared;
            try {
                prepared = prepare(bytes, 'WebAssembly.compile()');
            } catch(error) {
                return rejected(error);
            }
            return call(promiseThen, call(originalCompile, wasm, prepared.bytes), (module) => {
                call(weakMapSet, modulePages, module, prepared.pages);
                return module;
            });
        }

        function instantiate(source, importObject) {
            /* A module compiled here: an instance of it */
            const pages = call(weakMapGet, modulePages, source);
            if(pages !== undefined) {
                try {
                    reserve(pages, 'WebAssembly.instantiate()');
                } catch(error) {
                    return rejected(error);
                }
                return call(promiseThen, call(originalInstantiate, wasm, source, importObject), undefined, (error) => {
                    remainingPages += pages;
                    throw error;
                });
            }
            /* Bytes: a module and an instance of it */
            let prepared;
            try {
                prepared = prepare(source, 'WebAssembly.instantiate()');
                reserve(prepared.pages, 'WebAssembly.instantiate()');
            } catch(error) {
                return rejected(error);
            }
            return call(promiseThen, call(originalInstantiate, wasm, prepared.bytes, importObject), (result) => {
                call(weakMapSet, modulePages, result.module, prepared.pages);
                return result;
            }, (error) => {
                remainingPages += prepared.pages;
                throw error;
            });
        }

        /* The wrappers stand where the originals stood, with their prototypes and static functions */
        const method = (value) => ({value, writable: true, enumerable: false, configurable: true});
        const wrapped = [[Module, OriginalModule, 1], [Instance, OriginalInstance, 1], [Memory, OriginalMemory, 1]];
        for(const [wrapper, original, length] of wrapped) {
            defineProperty(wrapper, 'length', {value: length, configurable: true});
            defineProperty(wrapper, 'prototype', {value: original.prototype, writable: false});
            defineProperty(original.prototype, 'constructor', method(wrapper));
            defineProperty(wasm, wrapper.name, method(wrapper));
        }
        for(const name of ['exports', 'imports', 'customSections'])
            defineProperty(Module, name, getOwnPropertyDescriptor(OriginalModule, name));
        defineProperty(wasm, 'compile', method(compile));
        defineProperty(wasm, 'instantiate', method(instantiate));
        delete wasm.compileStreaming;
        delete wasm.instantiateStreaming;
    };
})();
