// Physics play: one update of the PhysX manager by 1/60 s with 1,000 dynamic unit boxes falling on
// a static plane, in a scene graph built here. The boxes start as columns of ten, 1.5 m apart,
// the columns in rows of ten (a 10 × 10 × 10 lattice), and are put back every 120 updates
// (outside the timing), so the time is the mean over the first two seconds of the fall: free
// fall, landing, stacking. The anchor is the frame budget
// of 1/60 s; the ratio printed is the time per update divided by it (the goal: well below 1.0,
// since the frame has to draw the scene too). The same at 100 boxes is measured too; its ratio to
// the 1,000-box update (ten columns against a hundred) shows how the cost grows with the bodies.

#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include <benchmark/benchmark.h>

#include "Base/Debug.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/PhysX/PhysXManager.h"

#include "FastestTimeReporter.h"

namespace {

using namespace LumaraEngine;
using namespace LumaraEngine::Data;

constexpr double FrameBudget = 1.0/60.0;
constexpr int UpdatesPerFall = 120;

void fallingBoxes(benchmark::State& state) {
    std::ostringstream discard;
    Debug quiet{&discard};
    const auto count = unsigned(state.range(0));

    DynamicSceneGraph<unsigned short> graph{std::uint16_t(count + 2), 1, std::uint16_t(count + 2)};
    PhysXManager<unsigned short> manager{std::uint16_t(count + 1)};
    graph.setComponentManager(0, "physx", &manager);

    const Id floor = manager.addComponent(graph.addObject(Id{0}));
    manager.record(floor).shape = PhysXShape::Plane;
    manager.record(floor).flags = PhysXFlag::AllowSimulation | PhysXFlag::AllowQuery | PhysXFlag::Static;
    manager.activate(floor);

    std::vector<std::pair<Id, Vector3>> boxes;
    for(unsigned i = 0; i != count; ++i) {
        const unsigned column = i/10;
        const Vector3 start{1.5f*float(column % 10), 1.0f + 1.5f*float(i % 10), 1.5f*float(column/10)};
        const Id object = graph.addObject(Id{0});
        const Id box = manager.addComponent(object);
        PhysXRecord& record = manager.record(box);
        record.shape = PhysXShape::Box;
        record.shapeParameters[0] = record.shapeParameters[1] = record.shapeParameters[2] = 0.5f;
        record.mass = 1.0f;
        record.flags = PhysXFlag::AllowSimulation | PhysXFlag::AllowQuery;
        record.staticFriction = record.dynamicFriction = record.bounciness = 0.5f;
        record.angularDamping = 0.05f;
        manager.activate(box);
        boxes.emplace_back(object, start);
    }
    const auto reset = [&]{
        for(const auto& [object, start]: boxes) {
            graph.localTransformation(object) = DualQuaternion::translation(start);
            graph.setDirty(object);
        }
        graph.computeAbsoluteTransformations();
        /* Every body at its object, at rest */
        manager.doFalseUpdate();
    };
    reset();

    int updates = 0;
    for(auto _: state) {
        if(updates == UpdatesPerFall) {
            state.PauseTiming();
            reset();
            updates = 0;
            state.ResumeTiming();
        }
        manager.update(FrameBudget);
        graph.computeAbsoluteTransformations();
        ++updates;
    }
    if(manager.simulatedBodyCount() != count + 1) state.SkipWithError("not every box was simulated");
}
BENCHMARK(fallingBoxes)->Name("Physics/FallingBoxes")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}

int main(int argc, char** argv) {
    FastestTimeReporter reporter;
    if(!runBenchmarks(argc, argv, reporter)) return 1;

    /* Times are in milliseconds (the benchmarks' unit) */
    const auto small = reporter.times.find("Physics/FallingBoxes/100/min_time:2.000");
    const auto large = reporter.times.find("Physics/FallingBoxes/1000/min_time:2.000");
    if(large != reporter.times.end())
        std::printf("Physics/FallingBoxes/1000 against the anchor, the frame budget of 1/60 s: ratio %.3f (goal well below 1.0)\n",
            large->second/(FrameBudget*1000.0));
    if(small != reporter.times.end() && large != reporter.times.end() && small->second > 0.0)
        std::printf("Physics/FallingBoxes/1000 against Physics/FallingBoxes/100: ratio %.1f (10 when the cost grows linearly)\n",
            large->second/small->second);
    return 0;
}
