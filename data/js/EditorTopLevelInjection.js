// Run in the editor's metadata engine before each evaluation of the project's editor bundle. It
// gives the bundle a fresh `window` and the registration function `_registerEditor`, which the
// editor entry module calls once per imported module with its exports. For every component class
// (an export with a static `TypeName`) it appends one JSON line {name, params} to
// `window.__LM_result` and one entry {source, registration, import} to
// `window.__LM_componentMetadata`; line i belongs to entry i. The editor reads both afterwards.
(function() {
    'use strict';

    const window = {__LM_result: '', __LM_componentMetadata: []};
    globalThis.window = window;

    // Modules registered so far: the `source` of the next module's classes.
    let moduleCount = 0;
    // How often each class name was used, and the classes registered already (a class exported
    // twice is registered once).
    const nameUses = new Map();
    const registered = new WeakSet();

    // The first use of a name gives the name itself, later ones the name with 1, 2, ...
    function mangle(name) {
        if(!nameUses.has(name)) {
            nameUses.set(name, 0);
            return name;
        }
        const uses = nameUses.get(name) + 1;
        nameUses.set(name, uses);
        return name + uses;
    }

    globalThis._registerEditor = function _registerEditor(exports) {
        for(const key of Object.keys(exports).sort()) {
            const value = exports[key];
            if(!value || (typeof value !== 'object' && typeof value !== 'function')) continue;
            if(!value.TypeName || registered.has(value)) continue;

            window.__LM_result += JSON.stringify({name: value.TypeName, params: value.Properties}) + '\n';

            // A default export is named after its class; the import clause renames the export
            // whenever the registration name differs from it.
            const className = key === 'default' ? (value.name || '_default') : key;
            const registration = mangle(className);
            window.__LM_componentMetadata.push({
                source: moduleCount,
                registration,
                import: registration === key ? registration : key + ' as ' + registration,
            });
            registered.add(value);
        }
        ++moduleCount;
    };
})();
