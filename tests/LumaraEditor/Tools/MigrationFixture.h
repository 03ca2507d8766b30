#pragma once
// Tables of migration cases: a project file text before a step, the project expected after it
// (compared as JSON, and as text where the member order after removals matters) and what the
// step prints. Shared by the migration tests.

#include <memory>
#include <span>
#include <string>

#include <rapidjson/document.h>

#include "LumaraEditor/Data/ProjectFile.h"

namespace LumaraEngine::Migration {

// A migration step, as the ladder calls it.
using Step = void(*)(ProjectFile&);

}

namespace LumaraEngine::MigrationFixture {

struct Case {
    std::string name;
    std::string before;
    // The whole project after the step; sections it leaves out are empty, as in `before`.
    std::string after;
    // Also compare the texts, so that the member order after removals is pinned.
    bool pinOrder = false;
    std::string debug{};
    std::string warnings{};
    std::string errors{};
    // When not empty: top-level sections of the originals document expected after the step.
    std::string originals{};
};

using Migration::Step;

// A project parsed from `text`, which must be valid.
std::unique_ptr<ProjectFile> project(const std::string& text);

// `value` as compact JSON text.
std::string text(const rapidjson::Value& value);

// Runs `step` on each case's project and checks the project, the output and the originals.
void run(Step step, std::span<const Case> cases);

}
