#pragma once
// How the preview server answers an HTTP GET: percent-decoding of the request path, the folder
// and file it names (the project's deploy folder, or the editor's for the runtime files and the
// favicon), the precompressed copy the browser accepts, the content type and the file read from
// disk. Used by both server threads of `WebServerImpl`; prints its lines to the calling thread's
// streams, which on a server thread are the server log.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace LumaraEngine {

// Bytes of the request path that a line of the server log shows; the rest is cut to "...".
constexpr std::size_t MaxLoggedRequestBytes = 200;

// What to answer a GET with.
struct FileResponse {
    FileResponse() = default;
    FileResponse(FileResponse&& other) noexcept;
    FileResponse& operator=(FileResponse&& other) noexcept;
    // Closes the file, unless the thread's list of open files keeps it (see `shared`).
    ~FileResponse();

    // Reads the whole file into `out`; false when that failed.
    bool read(std::string& out) const;
    // Reads the `bytes` from `offset` on (fewer at the end of `size`) into `out`; false when
    // that failed (the file shrank, or a read error).
    bool readChunk(std::uint64_t offset, std::uint64_t bytes, std::string& out) const;

    // 200, 403 (a folder or an unreadable file) or 404 (missing, outside the served folder, or
    // neither a regular file nor a folder: a FIFO, a socket, a device).
    int status = 404;
    // For 200: the type of the requested name, "br" / "gzip" / empty, the path of the file
    // served as the log lines print it (see logText()), the file open for reading and its size
    // in bytes.
    std::string_view contentType;
    std::string_view contentEncoding;
    std::string path;
    int file = -1;
    std::uint64_t size = 0;
    // Set when `file` is one of the files the calling thread keeps open between requests: the
    // response keeps it open until it ends, and never closes it itself.
    std::shared_ptr<const void> shared;
};

// `text` for a line of the server log: control characters (a decoded NUL or line break) become
// "?", so that one request prints one line, and whatever follows the first `keep` bytes is cut
// to "..." (never within a UTF-8 character).
std::string logText(std::string_view text, std::size_t keep);

// Percent-decoding of a request path: "%" and the two characters after it become the byte of
// their leading hexadecimal digits (0 when there are none); a "%" among the last two characters,
// "+" and everything else stay. Texts shorter than 3 characters come back unchanged.
std::string decodeURI(std::string_view text);

// Sets `gzip` and `br` when the Accept-Encoding value accepts them ("gzip", "br" or "*" as an
// item, parameters such as q-values ignored, compared exactly); never clears them.
void parseAcceptEncodingValue(std::string_view value, bool& gzip, bool& br);

// The Content-Type for a file name by its suffix (case-sensitive); "text/html; charset=utf-8"
// for names the table does not know.
std::string_view contentTypeFor(std::string_view name);

// Answers a GET of `target` (the request target, query included) with the Accept-Encoding value
// `acceptEncoding`: "favicon.ico" and names starting with "LumaraRuntime" come from
// `editorRoot` + "/deploy", everything else from `projectRoot` joined with "deploy", served only
// while that folder, links followed, lies below the project root (else nothing is found there,
// with an error line naming the folder); "" and "/" name "index.html". A path holding a ".." segment, a NUL byte or a "\", starting with "//", or
// naming a file whose real path (links followed) lies outside the served folder's is not found.
// A ".br" or ".gz" copy beside the file goes out when accepted, with the requested name's type.
// The file is opened without waiting (a FIFO never blocks the caller); the caller reads or sends
// it. The served folder stays open on the calling thread between calls: a folder deleted and
// made anew is found at once (a file not found sends the call to the path again), one replaced
// under its name while its old one lives on elsewhere within a second. The files served lately
// from directly within a served folder stay open too: a call serves one again only while its
// name (not followed if it became a link) still names that file with every status field
// unchanged (size, times, permissions, owner, links), and opens it anew otherwise, so what a call
// serves is what a fresh open would. The log lines name the path with at most
// MaxLoggedRequestBytes of the request.
FileResponse serveFile(std::string_view target, std::string_view acceptEncoding, std::string_view editorRoot,
    std::string_view projectRoot);

// Closes the files the calling thread kept open for serveFile() that no call has served for two
// seconds (so that a deleted file's space is not held). A server thread calls it now and then.
void closeIdleFiles();

}
