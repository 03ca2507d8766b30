/**
 * The project's script entry: the packaged app starts here.
 *
 * When the project is packaged, the editor rewrites the text between each pair of
 * "lme:auto-...:start" and "lme:auto-...:end" comments below: the imports and registrations of
 * the component types the scene uses, the runtime options and constants from the project
 * settings, and the benchmark key handler. Keep the marker comments; your own code outside them
 * stays as it is.
 */
import {loadRuntime} from '@lumaraengine/api';

/* lme:auto-imports:start */
/* lme:auto-imports:end */

/* lme:auto-constants:start */
/* lme:auto-constants:end */

const engine = await loadRuntime(Constants.RuntimeBaseName, {
    ...RuntimeOptions,
    scene: encodeURIComponent(Constants.ProjectName) + '.bin',
    webxrRequiredFeatures: Constants.WebXRRequiredFeatures,
    webxrOptionalFeatures: Constants.WebXROptionalFeatures,
});

/* lme:auto-register:start */
/* lme:auto-register:end */

/* lme:auto-benchmark:start */
/* lme:auto-benchmark:end */
