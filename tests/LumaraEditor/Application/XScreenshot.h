#pragma once
// Screenshots of the test's own X server (see XvfbEnvironment.h), taken by ImageMagick's import, for
// window tests that check what the screen shows.

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace LumaraEngine::TestSupport {

/* Runs import on the root window's `width` × `height` pixels from (0, `top`) with `output` as its
   output ("png:<file>", "rgb:-" for 8-bit RGB on its standard output); what it printed, empty when
   it could not be started */
inline std::vector<unsigned char> screenshotOfRoot(int width, int height, int top, const std::string& output) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+0+" + std::to_string(top);
    int out[2];
    if(pipe(out) != 0) return {};
    const pid_t child = fork();
    if(child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("import", "import", "-window", "root", "-crop", geometry.c_str(), "-depth", "8", output.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::vector<unsigned char> pixels;
    unsigned char buffer[4096];
    for(ssize_t size; (size = read(out[0], buffer, sizeof(buffer))) > 0;)
        pixels.insert(pixels.end(), buffer, buffer + size);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return pixels;
}

}
