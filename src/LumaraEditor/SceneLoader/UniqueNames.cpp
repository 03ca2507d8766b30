/*
 * Tries the wanted name, then numbered ones, against the set of full forms taken, and keeps per
 * name and suffix where the numbering goes on.
 */
#include "LumaraEditor/SceneLoader/UniqueNames.h"

#include "Base/Format.h"

namespace LumaraEngine {

bool UniqueNames::isFree(const std::string& candidate) {
    ++_candidatesTried;
    return !_taken.count(candidate);
}

std::string UniqueNames::take(std::string_view name, std::string_view suffix) {
    std::string full = std::string{name} + std::string{suffix};
    if(isFree(full)) {
        _taken.insert(std::move(full));
        return std::string{name};
    }
    /* Names are only ever added, so a number once found taken stays taken */
    std::size_t& next = _nextNumbers[format("{}:{}{}", name.size(), name, suffix)];
    for(;; ++next) {
        std::string candidate = format("{}.{:.3d}", name, next);
        full = candidate + std::string{suffix};
        if(isFree(full)) {
            _taken.insert(std::move(full));
            // Steps past the number just taken: after "a" and "a.000", the next call for "a"
            // starts at "a.001".
            ++next;
            return candidate;
        }
    }
}

}
