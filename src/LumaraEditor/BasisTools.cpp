/*
 * Validates .basis files and runs the external Basis program for the image converter and importer.
 * The file check goes from the fixed header to the data and then to the slice table, each step
 * relying on the bounds and checksums proven before it, and gives the facts callers need without
 * decoding any texture. The program runner turns each way a run can fail into one line of text,
 * which the callers report.
 */
#include "LumaraEditor/BasisTools.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/CommandCapture.h"

namespace LumaraEngine::Trade {

namespace {

/* The fixed 77-byte header of a .basis file, all fields little-endian and unaligned */
constexpr std::size_t HeaderSize = 77;
constexpr std::uint32_t Signature = 0x4273; /* "sB" */
constexpr std::uint32_t Version = 0x13;
/* One slice description: image (3), level (1), flags (1), original width and height (2 each),
   blocks in x and y (2 each), file offset (4), file size (4), CRC-16 of the transcoded data (2,
   checked by the transcoder, not here) */
constexpr std::size_t SliceDescriptionSize = 23;
constexpr std::uint32_t HasAlphaSlices = 0x4;

// Assembles 1 to 4 little-endian bytes, so unaligned 3-byte fields work too: the bytes 0x73 0x42
// give 0x4273. The cast to an unsigned byte prevents sign extension from setting higher bits.
// Bounds are not checked here; callers test the length first.
std::uint32_t readUnsigned(std::span<const char> data, std::size_t offset, std::size_t bytes) {
    std::uint32_t value = 0;
    for(std::size_t i = 0; i != bytes; ++i)
        value |= std::uint32_t(std::uint8_t(data[offset + i])) << (8*i);
    return value;
}

}

// CRC-16 with polynomial 0x1021, starting from 0xffff and complemented at the end, worked out a
// byte at a time without a table. Empty data gives 0, and the single byte 0xff gives 0x00ff: `q`
// and `k` are 0, so only the shifted 0xff00 is left to complement.
std::uint16_t basisCrc16(std::span<const char> data) {
    std::uint32_t crc = 0xffff;
    for(const char byte: data) {
        const std::uint32_t q = (std::uint8_t(byte) ^ (crc >> 8)) & 0xff;
        const std::uint32_t k = (q >> 4) ^ q;
        // The shifts by 0, 5 and 12 match the polynomial's terms. The mask keeps the value to 16
        // bits, so that the next shift by 8 leaves just one byte.
        crc = ((crc << 8) ^ k ^ (k << 5) ^ (k << 12)) & 0xffff;
    }
    return std::uint16_t(~crc);
}

std::optional<BasisFileInfo> checkBasisFile(std::span<const char> data, std::string& error) {
    if(data.size() < HeaderSize) {
        error = format("file too short for a header ({} bytes)", data.size());
        return std::nullopt;
    }
    if(readUnsigned(data, 0, 2) != Signature) {
        error = "bad signature";
        return std::nullopt;
    }
    if(readUnsigned(data, 2, 2) != Version) {
        error = format("unsupported version {:x}", readUnsigned(data, 2, 2));
        return std::nullopt;
    }
    if(readUnsigned(data, 4, 2) != HeaderSize) {
        error = format("unexpected header size {}", readUnsigned(data, 4, 2));
        return std::nullopt;
    }
    /* The header CRC covers everything after the CRC field itself */
    if(readUnsigned(data, 6, 2) != basisCrc16(data.subspan(8, HeaderSize - 8))) {
        error = "header CRC mismatch";
        return std::nullopt;
    }
    const std::size_t dataSize = readUnsigned(data, 8, 4);
    // An exact match is required, so both a truncated file and one with trailing bytes are
    // refused. The subtraction cannot wrap because of the length test at the top.
    if(dataSize != data.size() - HeaderSize) {
        error = format("data size {} does not match the file's {} bytes", dataSize, data.size() - HeaderSize);
        return std::nullopt;
    }
    if(readUnsigned(data, 12, 2) != basisCrc16(data.subspan(HeaderSize))) {
        error = "data CRC mismatch";
        return std::nullopt;
    }

    BasisFileInfo info;
    info.sliceCount = readUnsigned(data, 14, 3);
    info.imageCount = readUnsigned(data, 17, 3);
    info.textureFormat = readUnsigned(data, 20, 1);
    info.hasAlpha = readUnsigned(data, 21, 2) & HasAlphaSlices;
    if(!info.sliceCount || !info.imageCount) {
        error = "no slices";
        return std::nullopt;
    }
    if(info.textureFormat > 1) {
        error = format("unknown texture format {}", info.textureFormat);
        return std::nullopt;
    }
    const std::size_t sliceTable = readUnsigned(data, 65, 4);
    // Dividing the remaining bytes keeps the slice count out of a multiplication. With 46 bytes
    // left, 46/23 = 2 descriptions fit, so a count of 3 is refused.
    if(sliceTable < HeaderSize || sliceTable > data.size() ||
       (data.size() - sliceTable)/SliceDescriptionSize < info.sliceCount)
    {
        error = "slice table outside the file";
        return std::nullopt;
    }
    for(std::size_t i = 0; i != info.sliceCount; ++i) {
        const std::size_t at = sliceTable + i*SliceDescriptionSize;
        const std::size_t offset = readUnsigned(data, at + 13, 4);
        const std::size_t size = readUnsigned(data, at + 17, 4);
        // The offset is tested before it is subtracted, so the remaining length cannot wrap. A
        // slice may end exactly at the end of the file.
        if(offset < HeaderSize || offset > data.size() || size > data.size() - offset) {
            error = format("slice {} outside the file", i);
            return std::nullopt;
        }
        // Only the first slice's original size is kept, as the importer gives only the first
        // image. The loop goes on to check the bounds of the others.
        if(i == 0) info.size = Vector2i{int(readUnsigned(data, at + 5, 2)), int(readUnsigned(data, at + 7, 2))};
    }
    if(!info.size.x || !info.size.y) {
        error = "empty first slice";
        return std::nullopt;
    }
    return info;
}

// A configured path is returned as it stands, without testing that it exists. If the running
// executable cannot be located, the bare program name is returned.
std::string basisProgramPath(std::string_view configured) {
    if(!configured.empty()) return std::string{configured};
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if(error) return std::string{BasisProgramName};
    return (executable.parent_path()/BasisProgramName).string();
}

// The first argument is the program itself and has to be present, since the messages name it.
// `error` is written only on failure.
bool runBasisProgram(StringIterable arguments, const std::string& folder, std::string& error) {
    std::string output;
    const int status = runProgramCapture(arguments, output, folder,
        std::chrono::seconds{BasisProgramTimeLimitSeconds}, {}, true);
    if(status == 0) return true;

    const std::string_view program = *arguments.begin();
    // Compared before the wait macros are used, because this is a special value and not the status
    // of a finished process.
    if(status == CommandTimedOutStatus) {
        error = format("{} did not finish within {} s", program, BasisProgramTimeLimitSeconds);
        return false;
    }
    // 127 is the customary exit code for a command that could not be started. If there is output,
    // the program did run, and its own message is reported below instead.
    if(WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.empty()) {
        error = format("cannot run {}", program);
        return false;
    }
    /* The program's own explanation is its last non-empty line */
    std::string_view text = output;
    while(!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // With the trailing line breaks gone, the text after the last remaining one is the final
    // message. Output of a single line has no break and is taken whole.
    const std::size_t lineStart = text.rfind('\n');
    const std::string_view lastLine = lineStart == std::string_view::npos ? text : text.substr(lineStart + 1);
    if(WIFEXITED(status))
        error = format("{} failed with exit code {}: {}", program, WEXITSTATUS(status), lastLine);
    else
        error = format("{} ended by signal {}", program, WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return false;
}

}
