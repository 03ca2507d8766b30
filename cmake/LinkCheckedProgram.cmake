# cmake -DSOURCE=<program> -DLINK=<link> -DSHA256=<hash> -P LinkCheckedProgram.cmake
# Places a symbolic link LINK to a program of the pinned npm tools once the program's SHA-256 is
# the expected one. A missing program is a warning (scripts/setup installs the npm tools), a
# program with another hash an error, so that the build never runs a binary it did not pin.
if(NOT EXISTS "${SOURCE}")
    message(WARNING "${SOURCE} is missing: run scripts/setup to install the npm tools")
    return()
endif()
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL "${SHA256}")
    message(FATAL_ERROR "${SOURCE} has the SHA-256 ${actual}, expected ${SHA256}")
endif()
file(CREATE_LINK "${SOURCE}" "${LINK}" SYMBOLIC)
