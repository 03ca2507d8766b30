// Text layout cost against text length: one line of 50,000 and of 200,000 "W" (DejaVu Sans) with
// a line width that never breaks, compiled and broken into lines as the text manager does. The
// anchor is the 50,000-glyph line; the ratio printed is the 200,000-glyph time divided by four
// times the anchor's, about 1.0 when the layout is linear in the text.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TextKit/Font.h"
#include "TextKit/FontBuilder.h"
#include "TextKit/FontDescription.h"
#include "TextKit/TextLayout.h"

#include "FastestTimeReporter.h"

namespace {

using namespace LumaraEngine::TextKit;

constexpr const char* FontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char32_t HardBreaks[]{10};
constexpr char32_t SoftBreaks[]{32};

/* A DejaVu Sans blob, built once */
const std::vector<std::byte>& fontBlob() {
    static const std::vector<std::byte> blob = [] {
        std::ifstream file{FontPath, std::ios::binary};
        const std::vector<char> chars{std::istreambuf_iterator<char>{file}, {}};
        std::vector<std::byte> bytes(chars.size());
        std::memcpy(bytes.data(), chars.data(), chars.size());
        std::string error;
        const std::optional<FontDescription> description = FontDescription::open(bytes, &error);
        if(!description) {
            std::fprintf(stderr, "cannot open %s: %s\n", FontPath, error.c_str());
            std::exit(1);
        }
        const std::vector<CharacterRange> ranges = characterRangesFromUtf8("W");
        std::optional<std::vector<std::byte>> built = FontBuilder{*description, {}, ranges}.build(&error);
        if(!built) {
            std::fprintf(stderr, "cannot build %s: %s\n", FontPath, error.c_str());
            std::exit(1);
        }
        return std::move(*built);
    }();
    return blob;
}

void oneLine(benchmark::State& state) {
    const Font font = *Font::open(fontBlob());
    const std::string text(std::size_t(state.range(0)), 'W');
    const LayoutData layout = defaultLayoutData();
    for(auto _: state) {
        const CompiledText compiled = compileString(font, layout, text);
        const std::vector<TextLine> lines = breakMultiLineText(compiled, 1.0e30f, HardBreaks, SoftBreaks);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations()*state.range(0));
}
BENCHMARK(oneLine)->Name("TextLayout/OneLine")->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv) {
    FastestTimeReporter reporter;
    if(!runBenchmarks(argc, argv, reporter)) return 1;

    const auto anchor = reporter.times.find("TextLayout/OneLine/50000");
    const auto line = reporter.times.find("TextLayout/OneLine/200000");
    if(anchor != reporter.times.end() && line != reporter.times.end() && anchor->second > 0.0)
        std::printf("TextLayout/OneLine/200000 against 4 x the anchor TextLayout/OneLine/50000: ratio %.2f "
                    "(1.0 when linear, 4.0 when quadratic)\n", line->second/(4.0*anchor->second));
    return 0;
}
