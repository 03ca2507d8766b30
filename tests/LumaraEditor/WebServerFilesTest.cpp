/*
 * Tests how request targets are decoded, how encodings and content types are chosen, and which
 * files serveFile hands out. The helper functions are checked with tables of inputs and results.
 * The ServeFile fixture builds an editor folder, a project folder and an outside folder on disk,
 * full of symbolic links, and calls serveFile directly, without a server or socket. Its get()
 * reads the file as well and checks that a file descriptor comes with status 200 and with no
 * other. Later tests change the disk between two requests or compare the captured log.
 */
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "LumaraEditor/WebServerFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;

// Decoding is purely bytewise: "/%2e%2e/x" becomes "/../x" and "%c0%ae" stays invalid UTF-8, so
// refusing such paths is left to serveFile. In "/%2g" the escape still takes three characters, and
// its value is the 2 before the "g"; "/%zz/" has no digit at all and gives a zero byte. Expected
// texts with a zero byte need their length spelled out, as a plain literal would end there.
TEST(WebServerFiles, DecodeURI) {
    const std::pair<std::string, std::string> cases[]{
        {"", ""}, {"/", "/"}, {"%2", "%2"}, {"ab", "ab"},
        {"/a%20b.txt", "/a b.txt"},
        {"/x%2", "/x%2"},          /* a "%" among the last two characters stays */
        {"/x%", "/x%"},
        {"%41%42", "AB"},
        {"%4a%4A", "JJ"},
        {"/a+b", "/a+b"},          /* "+" is no blank in a path */
        {"/%2e%2e/x", "/../x"},
        {"/%2g", std::string{"/\x02"}},   /* only the leading hexadecimal digits count */
        {"/%zz/", std::string{"/\0/", 3}},
        {"/a%00b", std::string{"/a\0b", 4}},
        {"%c0%ae", "\xc0\xae"},
    };
    for(const auto& [text, expected]: cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeURI(text), expected);
    }
}

// Names match as whole, case-sensitive tokens with blanks around them dropped, so "gzipx" and
// "GZIP" set nothing. The q value is ignored: "gzip;q=0" still turns gzip on.
TEST(WebServerFiles, ParseAcceptEncodingValue) {
    struct Case { const char* value; bool gzip, br; };
    const Case cases[]{
        {"", false, false}, {"gzip, br", true, true}, {"gzip;q=0", true, false}, {"*", true, true},
        {"br;q=1.0 ,  identity", false, true}, {"deflate", false, false}, {"GZIP, BR", false, false},
        {"gzipx, xbr", false, false}, {" gzip ", true, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.value);
        // The function leaves a flag alone when its encoding isn't named, so each case has to
        // start from false.
        bool gzip = false, br = false;
        parseAcceptEncodingValue(c.value, gzip, br);
        EXPECT_EQ(gzip, c.gzip);
        EXPECT_EQ(br, c.br);
    }
    /* Flags already set stay set */
    bool gzip = true, br = true;
    parseAcceptEncodingValue("deflate", gzip, br);
    EXPECT_TRUE(gzip && br);
}

// The suffix has to match to the end of the name: "a.woff2" doesn't count as ".woff". Whatever
// isn't in the table, even an empty name, falls back to HTML.
TEST(WebServerFiles, ContentTypeBySuffix) {
    const std::pair<const char*, const char*> cases[]{
        {"a.jpg", "image/jpeg"}, {"a.jpeg", "image/jpeg"}, {"a.png", "image/png"}, {"a.svg", "image/svg+xml"},
        {"a.webp", "image/webp"}, {"a.woff", "font/woff"}, {"a.ttf", "font/ttf"}, {"a.otf", "font/otf"},
        {"a.bin", "application/octet-stream"}, {"a.wasm", "application/wasm"}, {"a.json", "application/json"},
        {"a.js", "application/javascript; charset=utf-8"}, {"a.mjs", "application/javascript; charset=utf-8"},
        {"a.map", "application/js; charset=utf-8"}, {"a.css", "text/css; charset=utf-8"},
        {"a.mp4", "video/mp4"}, {"a.flv", "video/x-flv"}, {"a.m3u8", "application/x-mpegURL"},
        {"a.ts", "video/MP2T"}, {"a.3gp", "video/3gpp"}, {"a.mov", "video/quicktime"},
        {"a.avi", "video/x-msvideo"}, {"a.wmv", "video/x-ms-wmv"},
        /* Case-sensitive, and suffixes the table lacks */
        {"a.JPG", "text/html; charset=utf-8"}, {"a.woff2", "text/html; charset=utf-8"},
        {"favicon.ico", "text/html; charset=utf-8"}, {"index.html", "text/html; charset=utf-8"},
        {"", "text/html; charset=utf-8"},
    };
    for(const auto& [name, type]: cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contentTypeFor(name), type);
    }
}

namespace {

struct ServeFile: testing::Test {
    ServeFile() {
        // These names exist only in the editor's folder, so a test that gets them knows which of
        // the two roots was used.
        editor.write("deploy/LumaraRuntime.js", "runtime");
        editor.write("deploy/sub/LumaraRuntime.wasm", "sub runtime");
        editor.write("deploy/favicon.ico", "icon");
        project.write("deploy/index.html", "<html>");
        project.write("deploy/a b.txt", "blank");
        project.write("deploy/empty.txt", "");
        // Each copy has its own text, so the body shows which one was chosen. only.js has no plain
        // file and can be served only to clients that accept br.
        project.write("deploy/app.wasm", "plain");
        project.write("deploy/app.wasm.br", "brotli");
        project.write("deploy/app.wasm.gz", "gzipped");
        project.write("deploy/only.js.br", "only brotli");
        project.write("deploy/sub/index.html", "sub");
        // A name with a literal "%41": the request "/%2541.txt" finds it only if the target is
        // decoded exactly once. A second decoding would look for "A.txt".
        project.write("deploy/%41.txt", "percent");
        // The file really exists under this name, so the 404 for "/a%5cb.txt" comes from the
        // backslash and not from a missing file.
        project.write("deploy/a\\b.txt", "backslash");
        outside.write("secret.txt", "secret");
        std::filesystem::create_symlink(outside.path()/"secret.txt", project.path()/"deploy/link.txt");
        std::filesystem::create_symlink(outside.path(), project.path()/"deploy/linkdir");
        std::filesystem::create_symlink(project.path()/"deploy/sub/index.html", project.path()/"deploy/inside.html");
        // There is no plain app2.wasm, so the link that leads outside is the only candidate when
        // br is accepted.
        std::filesystem::create_symlink(outside.path()/"secret.txt", project.path()/"deploy/app2.wasm.br");
        // A relative target is resolved from the folder that holds the link, here deploy. The next
        // link climbs out of deploy and comes back, so only its final place is inside.
        std::filesystem::create_symlink("sub/index.html", project.path()/"deploy/relative.html");
        std::filesystem::create_symlink("../deploy/sub/index.html", project.path()/"deploy/outAndIn.html");
        std::filesystem::create_symlink(std::filesystem::relative(outside.path()/"secret.txt", project.path()/"deploy"),
            project.path()/"deploy/relativeOut.txt");
        /* Siblings whose names start with the served folder's */
        project.write("deploy2/secret.txt", "sibling");
        // "<project>/deployX" begins with the text "<project>/deploy". A check that compares
        // prefixes without looking for a separator after them would take these targets for files
        // inside the served folder.
        project.write("deployX/secret.txt", "sibling folder");
        std::filesystem::create_symlink(project.path()/"deploy2/secret.txt", project.path()/"deploy/sibling.txt");
        std::filesystem::create_symlink("../deploy2/secret.txt", project.path()/"deploy/siblingRelative.txt");
        std::filesystem::create_symlink(project.path()/"deployX", project.path()/"deploy/siblingFolder");
        std::filesystem::create_symlink("../deployX", project.path()/"deploy/siblingFolderRelative");
    }

    // The answer with the file read, as a response goes out.
    struct Answer {
        int status;
        std::string body;
        // These views outlive the FileResponse, which ends with get(), so the text they point to
        // must not belong to the response.
        std::string_view contentType, contentEncoding;
    };
    // Asks for one target and reads the file while the response still exists. For a status other
    // than 200 the body stays empty and the descriptor must be -1.
    Answer get(const std::string& target, const std::string& acceptEncoding = {}) {
        const FileResponse response = serveFile(target, acceptEncoding, editor.path().string(), project.path().string());
        Answer answer{response.status, {}, response.contentType, response.contentEncoding};
        if(response.status == 200) {
            EXPECT_NE(response.file, -1);
            EXPECT_TRUE(response.read(answer.body));
        } else {
            EXPECT_EQ(response.file, -1);
        }
        return answer;
    }

    TestSupport::TemporaryFolder editor, project, outside;
    TestSupport::CapturedOutput output;
};

}

TEST_F(ServeFile, FoldersNamesAndEncodings) {
    // The query is cut off before the path is checked, so "/../" inside it does no harm. When both
    // encodings are accepted br wins, as for "*", and the type is that of the name without ".br"
    // or ".gz". A folder gives 403 even when it holds an index.html, as "/sub/" does; a missing
    // name gives 404.
    struct Case { std::string target, acceptEncoding; int status; std::string body, type, encoding; };
    const std::string html = "text/html; charset=utf-8";
    const Case cases[]{
        {"", "", 200, "<html>", html, ""},
        {"/", "", 200, "<html>", html, ""},
        {"/index.html?v=2&x=/../y", "", 200, "<html>", html, ""},
        {"/LumaraRuntime.js", "", 200, "runtime", "application/javascript; charset=utf-8", ""},
        {"/sub/LumaraRuntime.wasm", "", 200, "sub runtime", "application/wasm", ""},
        {"/favicon.ico", "", 200, "icon", html, ""},
        {"/a%20b.txt", "", 200, "blank", html, ""},
        {"/%2541.txt", "", 200, "percent", html, ""},
        {"/empty.txt", "", 200, "", html, ""},
        {"/app.wasm", "gzip, br", 200, "brotli", "application/wasm", "br"},
        {"/app.wasm", "gzip;q=0", 200, "gzipped", "application/wasm", "gzip"},
        {"/app.wasm", "*", 200, "brotli", "application/wasm", "br"},
        {"/app.wasm", "deflate", 200, "plain", "application/wasm", ""},
        {"/only.js", "br", 200, "only brotli", "application/javascript; charset=utf-8", "br"},
        {"/only.js", "gzip", 404, "", "", ""},
        /* Links that stay inside: absolute, relative, and out of the folder and back in */
        {"/inside.html", "", 200, "sub", html, ""},
        {"/relative.html", "", 200, "sub", html, ""},
        {"/outAndIn.html", "", 200, "sub", html, ""},
        {"/missing.html", "", 404, "", "", ""},
        {"/sub", "", 403, "", "", ""},
        {"/sub/", "", 403, "", "", ""},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.target + " / " + c.acceptEncoding);
        const Answer response = get(c.target, c.acceptEncoding);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.contentType, c.type);
        EXPECT_EQ(response.contentEncoding, c.encoding);
    }
}

TEST_F(ServeFile, PathsLeavingTheFolderAreNotFound) {
    // The check has to come after decoding: "/a%2f..%2f..%2fs" turns into "/a/../../s".
    // "/sub/../index.html" is refused although it would end at an existing file inside the folder,
    // so ".." isn't resolved but rejected.
    const char* targets[]{
        "/../x", "/%2e%2e/x", "/a%2f..%2f..%2fs", "/..%5cx", "/x%5c..%5c..%5csecret.txt", "//x/index.html",
        "/a%00b", "/%c0%ae%c0%ae/x", "/a%5cb.txt", "/sub/../index.html", "/..", "/link.txt", "/linkdir/secret.txt", "/relativeOut.txt",
        /* Into a sibling folder whose path starts with the served folder's, absolute and relative */
        "/sibling.txt", "/siblingRelative.txt", "/siblingFolder/secret.txt", "/siblingFolderRelative/secret.txt",
        /* A precompressed copy is held to the same rule */
        "/app2.wasm",
    };
    for(const char* target: targets) {
        SCOPED_TRACE(target);
        // All targets are asked for with br so that "/app2.wasm" reaches its linked copy.
        const Answer response = get(target, "br");
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "");
    }
    /* The log line names the path with control characters replaced, one line per request */
    EXPECT_THAT(output.errors(), testing::HasSubstr("/deploy/a?b\n"));
}

/* Packaging never writes through a deploy folder that leads out of the project, and the server
   never serves one: only the folder packaging would use */
TEST_F(ServeFile, DeployFolderThatLeadsOutOfTheProjectIsNotServed) {
    namespace fs = std::filesystem;
    // The outside folder gets files of the requested names. Following the link would therefore
    // serve a wrong page instead of just finding nothing.
    outside.write("index.html", "someone else's page");
    outside.write("LumaraRuntime.js", "someone else's runtime");
    project.write("builds/web/index.html", "<html> in the project");
    const fs::path deploy = project.path()/"deploy";
    // A link to "." resolves to the project root itself and is refused as well: the folder has to
    // lie below the root. Relative targets are given from the project root, where the link sits.
    const struct {
        const char* name;
        fs::path target;
        const char* page; // null: not served
    } cases[]{
        {"absolute link out", outside.path(), nullptr},
        {"relative link out", fs::relative(outside.path(), project.path()), nullptr},
        {"link to the project root", ".", nullptr},
        {"absolute link to a folder of the project", project.path()/"builds"/"web", "<html> in the project"},
        {"relative link to a folder of the project", "builds/web", "<html> in the project"},
    };
    // The fixture's folder is moved aside to free the name for the links. Its index.html is a
    // plain "<html>", so the longer page proves that builds/web was served.
    fs::rename(deploy, project.path()/"deploy-before");
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Removes only the link of the case before, not the folder behind it. In the first round
        // nothing is there, which fs::remove accepts.
        fs::remove(deploy);
        fs::create_directory_symlink(c.target, deploy);
        // A capture of its own for each case, so the error line of an earlier case can't satisfy a
        // later one.
        TestSupport::CapturedOutput log;
        const Answer page = get("/index.html");
        EXPECT_EQ(page.status, c.page ? 200 : 404);
        EXPECT_EQ(page.body, c.page ? c.page : "");
        if(!c.page)
            EXPECT_THAT(log.errors(), testing::HasSubstr("The deploy folder " + deploy.string() +
                " leads out of the project root " + project.path().string() + "\n"));
        /* The runtime files come from the editor whatever the project's folder is */
        EXPECT_EQ(get("/LumaraRuntime.js").body, "runtime");
    }
}

TEST_F(ServeFile, EveryRequestReadsTheFileAgain) {
    EXPECT_EQ(get("/index.html").body, "<html>");
    // One byte longer than before, so an old length would show as well as old content.
    project.write("deploy/index.html", "<html>2");
    EXPECT_EQ(get("/index.html").body, "<html>2");
}

/* A file served once (and so perhaps kept open) and then changed is served as a fresh open finds
   it, wherever it sits */
TEST_F(ServeFile, AFileChangedAfterItWasServedIsServedAsItIsNow) {
    namespace fs = std::filesystem;
    const fs::path deploy = project.path()/"deploy";
    const struct {
        const char* name;
        const char* file; // below the deploy folder
        // A plain function pointer: the lambdas can't capture anything and get both paths as
        // arguments.
        void (*change)(const fs::path& file, const fs::path& outside);
        int status;
        const char* body;
    } cases[]{
        {"written, same size", "page.html", [](const fs::path& file, const fs::path&) {
            // Also six bytes, like "<html>", so a comparison of sizes alone would miss the change.
            TestSupport::writeFile(file, "<HTML>");
        }, 200, "<HTML>"},
        {"written, longer", "page.html", [](const fs::path& file, const fs::path&) {
            TestSupport::writeFile(file, "<html> and more");
        }, 200, "<html> and more"},
        {"written, shorter", "page.html", [](const fs::path& file, const fs::path&) {
            TestSupport::writeFile(file, "<p>");
        }, 200, "<p>"},
        {"replaced by another file", "page.html", [](const fs::path& file, const fs::path&) {
            TestSupport::writeFile(file.string() + ".new", "replaced");
            // The rename puts a different file under the old name. A descriptor opened earlier
            // would still read the old one.
            fs::rename(file.string() + ".new", file);
        }, 200, "replaced"},
        {"deleted", "page.html", [](const fs::path& file, const fs::path&) {
            fs::remove(file);
        }, 404, ""},
        {"replaced by a link out of the folder", "page.html", [](const fs::path& file, const fs::path& outside) {
            fs::remove(file);
            fs::create_symlink(outside/"secret.txt", file);
        }, 404, ""},
        {"moved out of the folder, a link to it in its place", "page.html", [](const fs::path& file, const fs::path& outside) {
            // The link leads to the very file that was served before, so comparing file identities
            // finds no difference. Only its place outside the folder tells.
            fs::rename(file, outside/"moved.html");
            fs::create_symlink(outside/"moved.html", file);
        }, 404, ""},
        {"its folder moved out, a link to it in its place", "inner/page.html", [](const fs::path& file, const fs::path& outside) {
            // Here page.html itself is no link, only the folder above it is, so checking the last
            // part of the path isn't enough.
            fs::rename(file.parent_path(), outside/"inner");
            fs::create_directory_symlink(outside/"inner", file.parent_path());
        }, 404, ""},
        {"replaced by a folder", "page.html", [](const fs::path& file, const fs::path&) {
            fs::remove(file);
            fs::create_directory(file);
        }, 403, ""},
        {"replaced by a FIFO", "page.html", [](const fs::path& file, const fs::path&) {
            fs::remove(file);
            // An ordinary open of a FIFO for reading blocks until a writer comes, and this one has
            // none: the request must get its 404 without waiting. A failed assertion leaves only
            // the lambda, not the test.
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
        }, 404, ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // A new outside folder for each case, so a moved file or folder doesn't meet the one left
        // by an earlier case.
        const TestSupport::TemporaryFolder elsewhere;
        TestSupport::writeFile(elsewhere.path()/"secret.txt", "secret");
        const fs::path file = deploy/c.file;
        project.write(fs::path{"deploy"}/c.file, "<html>");
        // The first request gives the server the chance to keep the file open, without which the
        // change below would prove little.
        EXPECT_EQ(get(std::string{"/"} + c.file).body, "<html>");
        c.change(file, elsewhere.path());
        const Answer answer = get(std::string{"/"} + c.file);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        // What is left may be a file, a link, a folder, a FIFO or nothing; remove_all copes with
        // each and removes a link without following it.
        fs::remove_all(file);
        fs::remove_all(deploy/"inner");
    }
}

/* The served folder deleted and made anew between two requests: the second finds the new one */
TEST_F(ServeFile, AFolderMadeAnewIsServed) {
    EXPECT_EQ(get("/index.html").body, "<html>");
    std::filesystem::remove_all(project.path()/"deploy");
    project.write("deploy/index.html", "<html>new");
    // This name never existed in the deleted folder, so it is found only if the new folder is
    // looked up.
    project.write("deploy/other.html", "other");
    EXPECT_EQ(get("/index.html").body, "<html>new");
    EXPECT_EQ(get("/other.html").body, "other");

    /* And gone: nothing is found */
    std::filesystem::remove_all(project.path()/"deploy");
    EXPECT_EQ(get("/index.html").status, 404);
}

TEST_F(ServeFile, LinesOfTheServerLog) {
    get("/index.html");
    get("/missing.html");
    get("/sub");
    const std::string deploy = (project.path()/"deploy").string();
    // Both texts are compared whole, so any additional line fails the test. A served file goes to
    // the debug output; 404 and 403 go to the errors, as "Couldn't find" and "Couldn't read".
    EXPECT_EQ(output.debug(), "Serving file " + deploy + "/index.html from disk\n");
    EXPECT_EQ(output.errors(), "Couldn't find " + deploy + "/missing.html\nCouldn't read " + deploy + "/sub\n");
}

TEST_F(ServeFile, LongRequestPathsAreShortInTheLog) {
    const std::string deploy = (project.path()/"deploy").string();
    get("/" + std::string(5000, 'a'));
    /* A cut never splits a character: "é" is two bytes, the 200th and 201st */
    get("/" + std::string(199, 'b') + "\xc3\xa9" + std::string(100, 'b'));
    get("/index.html?" + std::string(5000, 'q'));
    // The limit counts the bytes after the slash that follows the deploy folder. In the second
    // path it falls between the two bytes of "é", so the cut moves back to 199.
    EXPECT_EQ(output.errors(), "Couldn't find " + deploy + "/" + std::string(MaxLoggedRequestBytes, 'a') + "...\n"
        "Couldn't find " + deploy + "/" + std::string(199, 'b') + "...\n");
    // The 5000 bytes of the query appear nowhere in the log, and the path left without them is too
    // short to be cut.
    EXPECT_EQ(output.debug(), "Serving file " + deploy + "/index.html from disk\n");
    EXPECT_EQ(logText("a\nb\x7f", 10), "a?b?");
    // The dots come on top of the limit: three bytes are kept and the result has six.
    EXPECT_EQ(logText("abcdef", 3), "abc...");
}
