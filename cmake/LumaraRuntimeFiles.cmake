# The generated files of the web runtime in the editor root's deploy folder (data/deploy): for
# each runtime name and variant the runtime script with meshoptimizer's decoder built in, the
# decoder's WebAssembly build and, for the thread variants, a decoding worker; and the loading
# screen's scene file. tools/make-runtime-files.cjs writes them from deploy/LumaraRuntime-core.js
# and the decoder of the pinned npm tools (tools/npm, installed by scripts/setup). They are never
# committed (.gitignore lists them); every build that the tests or packaging need makes them.
find_program(LUMARA_NODE_EXECUTABLE node REQUIRED)
set(LUMARA_DEPLOY_FOLDER ${PROJECT_SOURCE_DIR}/data/deploy)
set(LUMARA_MESHOPT_DECODER ${PROJECT_SOURCE_DIR}/tools/npm/node_modules/meshoptimizer/meshopt_decoder.cjs)
if(NOT EXISTS ${LUMARA_MESHOPT_DECODER})
    message(WARNING "${LUMARA_MESHOPT_DECODER} is missing: run scripts/setup to install the npm tools")
endif()

set(LUMARA_RUNTIME_FILES ${LUMARA_DEPLOY_FOLDER}/LumaraRuntime-LoadingScreen.bin)
foreach(runtimeName LumaraRuntime LumaraRuntime-loader LumaraRuntime-physx LumaraRuntime-loader-physx)
    foreach(variant "" -simd -threads -simd-threads)
        list(APPEND LUMARA_RUNTIME_FILES
            ${LUMARA_DEPLOY_FOLDER}/${runtimeName}${variant}.js
            ${LUMARA_DEPLOY_FOLDER}/${runtimeName}${variant}.wasm)
        if(variant MATCHES "threads")
            list(APPEND LUMARA_RUNTIME_FILES ${LUMARA_DEPLOY_FOLDER}/${runtimeName}${variant}.worker.js)
        endif()
    endforeach()
endforeach()

add_custom_command(OUTPUT ${LUMARA_RUNTIME_FILES}
    COMMAND ${LUMARA_NODE_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/make-runtime-files.cjs
        ${LUMARA_DEPLOY_FOLDER} ${LUMARA_MESHOPT_DECODER}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/make-runtime-files.cjs ${LUMARA_DEPLOY_FOLDER}/LumaraRuntime-core.js
        ${LUMARA_MESHOPT_DECODER}
    COMMENT "Building the web runtime files in data/deploy"
    VERBATIM)
add_custom_target(LumaraRuntimeFiles ALL DEPENDS ${LUMARA_RUNTIME_FILES})
# The editor program packages with these files (scripts/run-example builds only the program)
if(TARGET LumaraEditor)
    add_dependencies(LumaraEditor LumaraRuntimeFiles)
endif()
