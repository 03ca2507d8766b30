#pragma once
// `UniqueNames`: the names taken in one namespace of an imported scene (one kind of entry, or the
// objects' chains), handing out the next free name for each wanted one. The scene loader names a
// file's entries with it; a name costs amortised constant time however often it repeats, since the
// numbers found taken for a name are not tried again.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace LumaraEngine {

class UniqueNames {
public:
    // A name for `name` whose full form (the name followed by `suffix`) no earlier call returned:
    // `name` itself, else the first free of "{}.{:.3d}" with 0, 1, 2, ... (name.000, name.001, ...);
    // its full form is taken from then on. The suffix is not part of the returned name.
    std::string take(std::string_view name, std::string_view suffix = {});

    // The candidate full forms the calls so far looked up: at most two per call plus one per
    // number found taken, which is not tried again for the same name and suffix.
    std::size_t candidatesTried() const { return _candidatesTried; }

private:
    /* Whether `candidate` is free, counting the look-up */
    bool isFree(const std::string& candidate);

    std::unordered_set<std::string> _taken;
    /* Per wanted name and suffix (keyed by the name's length, the name and the suffix): the
       first number whose name is not known to be taken; every number below it is */
    std::unordered_map<std::string, std::size_t> _nextNumbers;
    std::size_t _candidatesTried = 0;
};

}
