#pragma once
// `Arguments`: the editor's command-line options (declared by LumaraEditor::setupArguments()),
// parsed with CLI11. Options are looked up by their long name without the dashes ("project",
// "client-platform"); value options read as their default when not given. Options beginning with
// a skipped prefix ("--magnum-...") are left to the graphics layer: the parser drops them and
// their values.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

class Arguments {
public:
    // No options; "-h" and "--help" always show the help.
    Arguments();
    ~Arguments();
    Arguments(Arguments&&) noexcept;
    Arguments& operator=(Arguments&&) noexcept;
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // Declares the value option "--<name>" (and "-<shortKey>" unless it is 0).
    Arguments& addOption(char shortKey, std::string name, std::string defaultValue, std::string help);
    Arguments& addOption(std::string name, std::string defaultValue, std::string help) {
        return addOption(0, std::move(name), std::move(defaultValue), std::move(help));
    }
    // Declares the switch "--<name>" (and "-<shortKey>" unless it is 0).
    Arguments& addBooleanOption(char shortKey, std::string name, std::string help);
    Arguments& addBooleanOption(std::string name, std::string help) {
        return addBooleanOption(0, std::move(name), std::move(help));
    }
    // Drops every option "--<prefix>-..." before parsing, with its value: the text after "=", or
    // else the next argument unless that is an option itself.
    Arguments& addSkippedPrefix(std::string prefix);

    // Parses the arguments after the program name `argv[0]`. False when the program is to end
    // instead: after "--help" (the help went to the debug output, exitCode() is 0) or on a parse
    // error such as an unknown option, a missing value or an unexpected argument (the parser's
    // message went to the error output, exitCode() is not 0).
    bool tryParse(int argc, const char* const* argv);
    // The same for arguments given as strings, the program name first.
    bool tryParse(const std::vector<std::string>& arguments);
    // 0 after a successful parse or "--help", the parser's code after an error.
    int exitCode() const { return _exitCode; }

    // The value of option `name`, its default when it was not given. Aborts for an undeclared
    // name or a switch.
    const std::string& value(std::string_view name) const;
    // Whether switch or option `name` was given. Aborts for an undeclared name.
    bool isSet(std::string_view name) const;

    // The help text: usage line and one line per option with its help text.
    std::string help() const;

private:
    struct State;
    std::unique_ptr<State> _state;
    int _exitCode = 0;
};

}
