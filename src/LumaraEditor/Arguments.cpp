/*
 * Keeps each declared option as an entry tied to a CLI11 option, which writes parsed text straight
 * into the entry. Options and skipped prefixes must be declared before tryParse(), which filters
 * the arguments, restores the defaults and then runs the parser. Lookups read the entries
 * afterwards, and before any parse they yield the defaults.
 */
#include "LumaraEditor/Arguments.h"

#include <cctype>
#include <deque>

#include <CLI/CLI.hpp>

#include "Base/Assert.h"
#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

struct Entry {
    std::string name;
    bool isSwitch;
    std::string defaultValue;
    std::string value;        // bound to the parser for value options
    CLI::Option* option = nullptr;
};

// Whether `argument` is an option rather than a value: it starts with "-" and is not a negative
// number.
bool looksLikeOption(std::string_view argument) {
    // A lone "-" counts as a value, as do "-5" and "-.5", while "-p" and "--" count as options.
    if(argument.size() < 2 || argument[0] != '-') return false;
    return !(std::isdigit(static_cast<unsigned char>(argument[1])) || argument[1] == '.');
}

// The text to print without its final line break (the streams add one).
std::string_view withoutTrailingNewline(std::string_view text) {
    while(!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}

struct Arguments::State {
    CLI::App app{"Lumara Editor", "LumaraEditor"};
    std::deque<Entry> entries; // stable addresses: the parser writes into `value`
    std::vector<std::string> skippedPrefixes;

    const Entry& find(std::string_view name, const char* function) const {
        for(const Entry& entry: entries)
            if(entry.name == name) return entry;
        LUMARA_ASSERT_UNREACHABLE("Arguments::" << Debug::nospace << function << Debug::nospace
            << "(): option" << name << "was not declared");
    }
};

Arguments::Arguments(): _state{std::make_unique<State>()} {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Arguments::~Arguments() = default;
Arguments::Arguments(Arguments&&) noexcept = default;
Arguments& Arguments::operator=(Arguments&&) noexcept = default;

namespace {

// With 'p' and "project" this gives "-p,--project", the name list CLI11 expects; with key 0 just
// "--project".
std::string optionNames(char shortKey, const std::string& name) {
    std::string names;
    if(shortKey) {
        names += '-';
        names += shortKey;
        names += ',';
    }
    return names + "--" + name;
}

}

Arguments& Arguments::addOption(char shortKey, std::string name, std::string defaultValue, std::string help) {
    Entry& entry = _state->entries.emplace_back();
    entry.name = name;
    entry.isSwitch = false;
    entry.defaultValue = defaultValue;
    entry.value = std::move(defaultValue);
    entry.option = _state->app.add_option(optionNames(shortKey, name), entry.value, std::move(help));
    if(!entry.defaultValue.empty()) entry.option->default_str(entry.defaultValue);
    return *this;
}

Arguments& Arguments::addBooleanOption(char shortKey, std::string name, std::string help) {
    Entry& entry = _state->entries.emplace_back();
    entry.name = name;
    entry.isSwitch = true;
    // The const reference selects CLI11's overload taking a description; a non-const string would
    // be bound as the flag's result variable.
    const std::string& description = help;
    entry.option = _state->app.add_flag(optionNames(shortKey, name), description);
    return *this;
}

Arguments& Arguments::addSkippedPrefix(std::string prefix) {
    // The closing dash limits the match: "magnum" becomes "--magnum-", which leaves "--magnumfoo"
    // to the parser.
    _state->skippedPrefixes.push_back("--" + std::move(prefix) + "-");
    return *this;
}

bool Arguments::tryParse(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for(int i = 0; i != argc; ++i) arguments.emplace_back(argv[i]);
    return tryParse(arguments);
}

bool Arguments::tryParse(const std::vector<std::string>& arguments) {
    /* Drop the skipped options and their values; "--" ends the options */
    std::vector<std::string> kept;
    bool optionsEnded = false;
    for(std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if(i == 0 || optionsEnded) {
            kept.push_back(argument);
            continue;
        }
        if(argument == "--") optionsEnded = true;
        bool skipped = false;
        for(const std::string& prefix: _state->skippedPrefixes) {
            if(argument.compare(0, prefix.size(), prefix) != 0) continue;
            skipped = true;
            // "--magnum-a 2" loses both arguments, "--magnum-a=2" only itself, and in "--magnum-a
            // --project" the second one stays.
            if(argument.find('=') == std::string::npos && i + 1 < arguments.size() && !looksLikeOption(arguments[i + 1]))
                ++i;
            break;
        }
        if(!skipped) kept.push_back(argument);
    }

    // Clearing the parser forgets its results but not the bound strings, so without this a second
    // parse would keep values from the first.
    for(Entry& entry: _state->entries) entry.value = entry.defaultValue;
    _state->app.clear();

    /* CLI11 takes the arguments after the program name in reverse order */
    std::vector<std::string> reversed{kept.rbegin(), kept.rend()};
    // The program name, first in the input, is last after the reversal: {"editor", "--project",
    // "a"} ends as {"a", "--project"}.
    if(!reversed.empty()) reversed.pop_back();
    // CallForHelp derives from ParseError, so its handler must come first or a help request would
    // be reported as an error.
    try {
        _state->app.parse(reversed);
    } catch(const CLI::CallForHelp&) {
        Debug{} << withoutTrailingNewline(help());
        _exitCode = 0;
        return false;
    } catch(const CLI::ParseError& error) {
        Error{} << error.what();
        Error{} << "Run with --help for more information.";
        // A parse error carrying code 0 becomes 1, so exitCode() is nonzero after every reported
        // error.
        _exitCode = error.get_exit_code() ? error.get_exit_code() : 1;
        return false;
    }
    _exitCode = 0;
    return true;
}

const std::string& Arguments::value(std::string_view name) const {
    const Entry& entry = _state->find(name, "value");
    LUMARA_ASSERT(!entry.isSwitch, "Arguments::value(): option" << name << "is a switch");
    // The reference points into the entry, so a later tryParse() changes the text it shows.
    return entry.value;
}

bool Arguments::isSet(std::string_view name) const {
    // Counts occurrences in the last parse, so an option given with its default value still reads
    // as set.
    return _state->find(name, "isSet").option->count() != 0;
}

std::string Arguments::help() const {
    return _state->app.help();
}

}
