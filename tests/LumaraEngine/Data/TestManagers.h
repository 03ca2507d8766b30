/*
 * Derives test managers from ComponentManager and GroupedComponentManager and offers a macro that
 * matches assertion messages. The value managers size their buffer with childBytes(), pass it to
 * the base and call init(); doInit() then lays a view over the child region. Swaps, moves and
 * appends repeat on that view what the base does to the components, so a value stays with its
 * component.
 */
#pragma once
// Small component managers for the scene data tests: one per base class, each keeping one 32-bit
// value per component as child data, so that tests can see the child data follow its component.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Data/GroupedComponentManager.h"
#include "LumaraEngine/Utils/MemoryPartition.h"
#include "TestSupport.h"

// Expects `statement` to abort with "Assertion <condition> failed at <path>/<file>:<line>".
#define LUMARA_EXPECT_ASSERTION(statement, condition, file)                                      \
    EXPECT_DEATH(statement, ::testing::AllOf(                                                    \
        ::testing::HasSubstr("Assertion " condition " failed at "),                              \
        ::testing::ContainsRegex("/" file ":[0-9]+\n")))

namespace LumaraEngine::Data::Test {

// Records update and delete calls besides keeping the values. The using declarations keep the base
// overloads visible, which the overrides of the same name would otherwise hide.
class ValueManager: public ComponentManager<unsigned short> {
public:
    using ComponentManager::allocate;
    using ComponentManager::updateComponent;

    // Four bytes for one 32-bit value, so a capacity of 10 needs 40. Construction, allocate() and
    // the region in doInit() have to agree on this size.
    static std::size_t childBytes(unsigned short capacity) { return 4*std::size_t(capacity); }

    // init() is called here and not left to a base constructor, because a virtual call made during
    // base construction would not reach this class's doInit().
    ValueManager(std::string name, unsigned short capacity):
        ComponentManager{childBytes(capacity), capacity}, _name{std::move(name)} { init(); }
    // Takes over a stored buffer. No capacity is passed, so it has to come from the data.
    ValueManager(std::string name, Array<char>&& data):
        ComponentManager{std::move(data)}, _name{std::move(name)} { init(); }

    std::string_view name() const override { return _name; }
    void updateComponent(unsigned short index) override { updated.push_back(index); }
    void allocate(unsigned short capacity) override { ComponentManager::allocate(childBytes(capacity), capacity); }

    // A view into the manager's buffer, indexed by component index. It owns nothing and has to be
    // set again by doInit() when the buffer is replaced.
    std::span<std::uint32_t> values;
    std::vector<unsigned short> updated;
    std::vector<unsigned short> deleted;

protected:
    void doInit() override {
        ComponentManager::doInit();
        _partition.reserveRegions(1);
        // Read after the base has added its regions and before this class adds one, so the count
        // is the index of the new region: with 3 regions in use, the new one is number 3.
        const std::size_t region = _partition.usedRegionCount();
        _partition.addRegion<std::uint32_t>(capacity(), false);
        values = _partition.region<std::uint32_t>(region, data(), false);
    }
    void doSwap(unsigned short a, unsigned short b) override { std::swap(values[a], values[b]); }
    void doDelete(unsigned short index) override { deleted.push_back(index); }
    void doAppend(const ComponentManager& other) override {
        const auto& values = static_cast<const ValueManager&>(other).values;
        // The local name hides the member, so this-> marks the destination. The loop relies on
        // size() still being the count before the append: with 2 components here and 3 appended,
        // slots 2 to 4 are written.
        for(std::size_t i = 0; i != other.size(); ++i) this->values[size() + i] = values[i];
    }

private:
    std::string _name;
};

/* A manager without child regions */
class BareManager: public ComponentManager<unsigned short> {
public:
    using ComponentManager::allocate;
    explicit BareManager(unsigned short capacity): ComponentManager{0, capacity} {}
    std::string_view name() const override { return "bare"; }
    void updateComponent(unsigned short) override {}
    void allocate(unsigned short capacity) override { ComponentManager::allocate(0, capacity); }

protected:
    // Without child data there is nothing that has to follow a swap.
    void doSwap(unsigned short, unsigned short) override {}
};

// The base depends on N, so inherited members need this-> or Base:: to be found.
template<unsigned N> class GroupedValueManager: public GroupedComponentManager<unsigned short, N> {
public:
    using Base = GroupedComponentManager<unsigned short, N>;
    using Base::allocate;

    static std::size_t childBytes(unsigned short capacity) { return 4*std::size_t(capacity); }

    GroupedValueManager(unsigned short capacity, unsigned short groups):
        Base{childBytes(capacity), capacity, groups} { this->init(); }
    explicit GroupedValueManager(Array<char>&& data): Base{std::move(data)} { this->init(); }

    std::string_view name() const override { return "grouped"; }
    void updateComponent(unsigned short) override {}
    void allocate(unsigned short capacity) override {
        // The group count is carried over, so growing by capacity alone keeps the groups.
        Base::allocate(childBytes(capacity), capacity, this->groupsCount());
    }
    std::size_t calculateJointChildDataSize(const ComponentManager<unsigned short>& other) const override {
        // An append needs room for both sides: 3 and 2 components add 20 bytes to what the base
        // asks for.
        return Base::calculateJointChildDataSize(other) + childBytes(this->size() + other.size());
    }

    std::span<std::uint32_t> values;

protected:
    void doInit() override {
        Base::doInit();
        this->_partition.reserveRegions(1);
        const std::size_t region = this->_partition.usedRegionCount();
        this->_partition.template addRegion<std::uint32_t>(this->capacity(), false);
        values = this->_partition.template region<std::uint32_t>(region, this->data(), false);
    }
    void doSwap(unsigned short a, unsigned short b) override {
        // The base has per-component data of its own to swap, so its override must run as well.
        Base::doSwap(a, b);
        std::swap(values[a], values[b]);
    }
    void doMove(unsigned short from, unsigned short to) override { moveElement(values, from, to); }
    void doAppend(const ComponentManager<unsigned short>& other) override {
        // As in ValueManager, the loop below needs size() to be the count before the append.
        Base::doAppend(other);
        const auto& values = static_cast<const GroupedValueManager&>(other).values;
        for(std::size_t i = 0; i != other.size(); ++i) this->values[this->size() + i] = values[i];
    }
};

}
