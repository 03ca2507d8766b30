/*
 * Decodes a stored wait status into an exit code (512 gives 2, signal 9 gives -1) and prints an
 * error's output.
 */
#include "LumaraEditor/Data/CommandError.h"

#include <sys/wait.h>

#include "Base/Debug.h"

namespace LumaraEngine::Tools {

int CommandError::exitCode() const {
    return WIFEXITED(_statusCode) ? WEXITSTATUS(_statusCode) : -1;
}

Debug& operator<<(Debug& debug, const CommandError& error) {
    return debug << error.output();
}

Debug& operator<<(Debug&& debug, const CommandError& error) {
    return debug << error.output();
}

}
