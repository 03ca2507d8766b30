/*
 * Supplies the defaults a module inherits: it may be deleted, takes and returns no state, and
 * reports kind 0.
 */
#include "LumaraEditor/HotReload/AbstractModule.h"

AbstractModule::AbstractModule(HotReload& host, std::string_view plugin): _host{&host}, _plugin{plugin} {}

AbstractModule::~AbstractModule() = default;

bool AbstractModule::canBeDeleted() { return true; }

void AbstractModule::load(std::span<char>) {}

std::vector<char> AbstractModule::unload(bool) { return {}; }

int AbstractModule::moduleType() { return 0; }
