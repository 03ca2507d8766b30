# Helpers shared by every folder of the tree.

# lumara_add_resources(<target> <group> [BASE <folder>] FILES <file>...)
# Compiles the files into <target> as resource group <group>; each file is named in the group by
# its path relative to BASE (default: the current source folder).
function(lumara_add_resources target group)
    cmake_parse_arguments(ARG "" "BASE" "FILES" ${ARGN})
    if(NOT ARG_BASE)
        set(ARG_BASE ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(arguments)
    set(dependencies)
    foreach(file IN LISTS ARG_FILES)
        get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        file(RELATIVE_PATH name ${ARG_BASE} ${path})
        list(APPEND arguments ${path} ${name})
        list(APPEND dependencies ${path})
    endforeach()
    string(MAKE_C_IDENTIFIER ${group} groupIdentifier)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/resources-${groupIdentifier}.cpp)
    add_custom_command(OUTPUT ${output}
        COMMAND lumara-embed ${output} ${group} ${arguments}
        DEPENDS lumara-embed ${dependencies}
        COMMENT "Compiling resource group ${group}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
    # Every group's source defines the same file-local names: never in a batch of the target
    set_source_files_properties(${output} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# lumara_add_test(<name> [GL] [LABEL <label>] SOURCES <file>... [LIBRARIES <target>...])
# A GoogleTest executable under tests/, its cases registered with ctest one by one. GL (implied by
# linking LumaraGLTestSupport) marks a program that opens a GL context: its cases get the label GL
# and run without leak detection under the sanitizers (scripts/test --sanitize), because Mesa keeps
# allocations it never frees. LABEL gives the cases of a program that is not GL a label (ctest -L,
# -LE), such as Chromium for the tests that start a browser.
function(lumara_add_test name)
    cmake_parse_arguments(ARG "GL" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE LumaraTestSupport ${ARG_LIBRARIES})
    # Also the shared precompiled header's (LumaraTestMain), which only sources of the same
    # optimisation take
    target_compile_options(${name} PRIVATE ${LUMARA_TEST_OPTIMIZATION})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    if(LUMARA_PRECOMPILED_HEADERS)
        # The shared precompiled header is only taken by sources compiled with the same flags and
        # definitions: no <name>_EXPORTS definition for the exported symbols of the program.
        set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
        target_precompile_headers(${name} REUSE_FROM LumaraTestMain)
    endif()
    # The programs listed in LUMARA_UNITY_TESTS (tests/CMakeLists.txt) compile their sources as one,
    # but for the sources listed in LUMARA_UNITY_TESTS_APART
    if(name IN_LIST LUMARA_UNITY_TESTS)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
        # GCC warns of file-local fixtures as soon as their source is included rather than compiled
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
        foreach(source IN LISTS ARG_SOURCES)
            get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/tests ${path})
            if(path IN_LIST LUMARA_UNITY_TESTS_APART)
                set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endif()
    set(testProperties)
    if(ARG_GL OR LumaraGLTestSupport IN_LIST ARG_LIBRARIES)
        set(testProperties LABELS GL ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
    elseif(ARG_LABEL)
        set(testProperties LABELS ${ARG_LABEL})
    endif()
    # Browser tests run one at a time, each counted as two of ctest's parallel slots: a headless
    # browser drawing with software WebGL needs the cores that the GL suites would take from it
    if(ARG_LABEL STREQUAL "Chromium")
        list(APPEND testProperties RESOURCE_LOCK chromium PROCESSORS 2)
    endif()
    # One value per property: gtest_discover_tests passes a list value on as separate arguments.
    # Listing the cases starts the program, which takes seconds for one that loads libnode under
    # the sanitizers on a busy machine: the 5 s default failed whole runs.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "LUMARA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${testProperties})
endfunction()

# lumara_assertions_from_root(<target>)
# Has the target's assertion messages name their source files from the tree's root
# (src/LumaraEditor/...), wherever the tree is checked out: the compiler sees the sources by
# absolute path, or relative to the build folder when ccache rewrites the paths below its base.
function(lumara_assertions_from_root target)
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
    file(RELATIVE_PATH sourceFromBuild ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/)
    string(REGEX REPLACE "/$" "" sourceFromBuild "${sourceFromBuild}")
    if(sourceFromBuild)
        target_compile_options(${target} PRIVATE -fmacro-prefix-map=${sourceFromBuild}/=)
    endif()
endfunction()

# lumara_unity_libraries(<folder>)
# Compiles the sources of every library defined in <folder> and its subfolders in batches of
# LUMARA_UNITY_BATCH_SIZE (LUMARA_UNITY_LIBRARIES); programs keep one object per source.
function(lumara_unity_libraries folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
            set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMARA_UNITY_BATCH_SIZE})
            # GCC warns of file-local types in members as soon as their source is included rather
            # than compiled
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        lumara_unity_libraries(${subfolder})
    endforeach()
endfunction()
