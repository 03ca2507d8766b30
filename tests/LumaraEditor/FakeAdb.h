#pragma once
// A stand-in for the adb program in the remote-device and benchmark tests: a shell script that
// records each argument vector it gets, prints the canned output of the command kind and exits
// with its canned status. For "-s <serial> shell …" it also reads the words after "shell" again
// as a device's shell does (adb joins them with blanks and hands them to "sh -c" there), in a
// folder of its own, and records the words that arrive on the device. The program lies in a
// folder whose name holds a blank and a "$", which must not matter.
//
// Kinds: "devices" (the listing), "proximity" (dumpsys), "guardian" (getprop), "kill-server" and
// "other".

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LumaraEditor/Data/CommandCapture.h"
#include "TestSupport.h"

namespace LumaraEngine::TestSupport {

class FakeAdb {
public:
    FakeAdb() {
        std::filesystem::create_directories(deviceFolder());
        const std::string data = shellQuote(_folder.path().string());
        program = _folder.write("my adb$dir/adb",
            "#!/bin/sh\n"
            "dir=" + data + "\n"
            "{ printf 'adb'; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> \"$dir/calls\"\n"
            "case \" $* \" in\n"
            "    *' devices -l '*) kind=devices ;;\n"
            "    *' dumpsys '*) kind=proximity ;;\n"
            "    *' getprop '*) kind=guardian ;;\n"
            "    *' kill-server '*) kind=kill-server ;;\n"
            "    *) kind=other ;;\n"
            "esac\n"
            "if [ -f \"$dir/$kind.delay\" ]; then sleep \"$(cat \"$dir/$kind.delay\")\"; fi\n"
            "if [ -f \"$dir/$kind.out\" ]; then cat \"$dir/$kind.out\"; fi\n"
            "if [ \"$1\" = -s ] && [ \"$3\" = shell ]; then\n"
            "    shift 3\n"
            "    (cd \"$dir/device\" && eval \"set -- $*\" &&\n"
            "        { printf 'device'; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> \"$dir/device-calls\")\n"
            "fi\n"
            "status=0\n"
            "if [ -f \"$dir/$kind.status\" ]; then status=$(cat \"$dir/$kind.status\"); fi\n"
            "exit \"$status\"\n").string();
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }

    // What a command of `kind` prints and its exit code.
    void respond(const std::string& kind, const std::string& output, int status = 0) const {
        _folder.write(kind + ".out", output);
        _folder.write(kind + ".status", std::to_string(status));
    }
    // Commands of `kind` take `seconds` before they answer.
    void delay(const std::string& kind, int seconds) const {
        _folder.write(kind + ".delay", std::to_string(seconds));
    }

    // The argument vectors adb got, without the program, in order.
    std::vector<std::vector<std::string>> calls() const { return read("calls"); }
    // The same, each joined with blanks.
    std::vector<std::string> joinedCalls() const {
        std::vector<std::string> out;
        for(const auto& call: calls()) {
            std::string line;
            for(const std::string& word: call) line += (line.empty() ? "" : " ") + word;
            out.push_back(line);
        }
        return out;
    }
    // The words that arrived on the device's shell, per "shell" command.
    std::vector<std::vector<std::string>> deviceCalls() const { return read("device-calls"); }
    // Forgets the calls recorded so far.
    void clearCalls() const {
        std::filesystem::remove(_folder.path()/"calls");
        std::filesystem::remove(_folder.path()/"device-calls");
    }
    // The folder the device's shell runs in.
    std::filesystem::path deviceFolder() const { return _folder.path()/"device"; }

    std::string program;

private:
    std::vector<std::vector<std::string>> read(const char* name) const {
        std::vector<std::vector<std::string>> out;
        std::ifstream file{_folder.path()/name};
        for(std::string line; std::getline(file, line);) {
            std::vector<std::string> words;
            std::size_t begin = 0;
            for(;;) {
                const std::size_t tab = line.find('\t', begin);
                words.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
                if(tab == std::string::npos) break;
                begin = tab + 1;
            }
            words.erase(words.begin());
            out.push_back(std::move(words));
        }
        return out;
    }

    TemporaryFolder _folder;
};

}
