/*
 * Runs the packaging chain against a temporary project and checks its refusals, its reports and
 * the files it leaves in the deploy folder. package() turns a request down while the editor is
 * busy, whereas dispatchPackage() queues a further chain behind the running one. A chain is a
 * prepare, a write and a report job, and the tests wait on or pump the job system to bring it to
 * its end. The chains share the editor's _packaging flag and progress list, so these are checked
 * after failures as well as successes.
 */
#include "PackageJobFixture.h"

using namespace LumaraEngine;
using testing::HasSubstr;

namespace {

struct PackageJobTest: PackageJobFixture {
    PackageJobTest() { load(PlainProject); }
};

}

TEST_F(PackageJobTest, RefusesWhileBusyAndChangesNothing) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*makeBusy)(LumaraEditor&);
        const char* message;
    };
    const Case cases[]{
        {"packaging", [](LumaraEditor& editor) { editor._packaging = true; },
            "Cannot package, editor is already packaging."},
        {"images", [](LumaraEditor& editor) { AssetCompilerTestAccess::pendingImages(*editor._assetCompiler) = 2; },
            "Cannot package, please wait until image compression completed."},
        {"fonts", [](LumaraEditor& editor) { AssetCompilerTestAccess::compilingFonts(*editor._assetCompiler) = 1; },
            "Cannot package, please wait until font compilation completed."},
    };
    for(const Case& test: cases) {
        SCOPED_TRACE(test.name);
        // Repeats the fixture's set-up for each case, so that the busy state set by one case can't
        // cause the refusal in the next.
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        load(PlainProject);
        // The two revisions differ so that a recorded one would show: a packaging that starts
        // copies 7 over the 3, a refused one leaves the 3.
        sceneData()._revision = 7;
        sceneData()._packagedRevision = 3;
        test.makeBusy(*editor);

        TestSupport::CapturedOutput captured;
        EXPECT_EQ(package(*editor, "", false), std::nullopt);
        EXPECT_EQ(captured.errors(), std::string{test.message} + "\n");
        EXPECT_EQ(sceneData()._packagedRevision, 3u);
        EXPECT_TRUE(editor->_progresses.empty());
        EXPECT_TRUE(jobs().idle());
        // The cases share one project folder, so a deploy folder made by an earlier case would
        // also fail here.
        EXPECT_FALSE(std::filesystem::exists(deploy()));
    }
}

TEST_F(PackageJobTest, SecondPackageDuringPackagingIsRefused) {
    sceneData()._revision = 5;
    const std::optional<int> report = package(*editor, "", false);
    ASSERT_TRUE(report);
    // The revision is recorded when the chain is queued, not when it ends.
    EXPECT_EQ(sceneData()._packagedRevision, 5u);
    EXPECT_TRUE(editor->_packaging);
    ASSERT_EQ(editor->_progresses.size(), 1u);
    EXPECT_EQ(editor->_progresses[0]->title, "Packaging");

    // With a newer revision in place, a refused call that still recorded it would turn the 5 into
    // a 6.
    sceneData()._revision = 6;
    {
        TestSupport::CapturedOutput captured;
        EXPECT_EQ(package(*editor, "", false), std::nullopt);
        EXPECT_EQ(captured.errors(), "Cannot package, editor is already packaging.\n");
    }
    EXPECT_EQ(sceneData()._packagedRevision, 5u);
    EXPECT_EQ(editor->_progresses.size(), 1u);

    jobs().waitForIdle();
    EXPECT_TRUE(jobs().hasSucceeded(*report));
    EXPECT_FALSE(editor->_packaging);
    // Must be read before the editor's update, which removes the finished entry from the list.
    EXPECT_EQ(editor->_progresses[0]->done.load(), editor->_progresses[0]->total.load());
    /* The jobs dropped their references, so the editor's update drops the entry */
    editor->update();
    EXPECT_TRUE(editor->_progresses.empty());
}

TEST_F(PackageJobTest, ReportsSuccessAndFailureWithNotifications) {
    /* The editor's list as the window keeps it */
    std::vector<Notification> shown;
    // The listener captures nothing, so the list reaches it through the user pointer.
    setNotificationListener([](std::string_view title, std::string_view message, NotificationIcon, std::string_view kind, void* list) {
        addNotification(*static_cast<std::vector<Notification>*>(list), {std::string{title}, std::string{message}, std::string{kind}});
    }, &shown);
    // Unregisters the listener even when an ASSERT leaves the test early. It is declared after the
    // list and therefore destroyed before it, so the listener never holds a pointer to a dead
    // list.
    struct ListenerEnd { ~ListenerEnd() { setNotificationListener(nullptr, nullptr); } } listenerEnd;
    {
        PackageLog log;
        ASSERT_TRUE(packageNow());
        EXPECT_THAT(log.infos(), HasSubstr("Packaging successful!\n"));
        EXPECT_EQ(log.errors(), "");
        EXPECT_THAT(dialogs.notes, testing::ElementsAre("Lumara Editor|Packaging successful!|0"));
        EXPECT_TRUE(called("js.update true"));
    }

    /* A deploy path that cannot be created names the reason in the message */
    dialogs.notes.clear();
    // A regular file stands where the deploy path needs a folder, so creating "blocked/deploy" has
    // to fail.
    projectRoot.write("blocked", "a file");
    {
        PackageLog log;
        EXPECT_FALSE(packageNow((projectRoot.path()/"blocked"/"deploy").string()));
        EXPECT_EQ(log.errors(), "Packaging failed.\nCould not create deploy path.\n");
        EXPECT_THAT(dialogs.notes, testing::ElementsAre("Lumara Editor|Packaging failed.\nCould not create deploy path.|2"));
    }
    /* The failure took the earlier success's place */
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Packaging failed.\nCould not create deploy path.");

    /* A failing JavaScript update fails the chain with the plain message; notifications are off */
    dialogs.notes.clear();
    // The preferences silence only the notifications; the failure is still logged.
    editor->_preferences.packageSuccess = editor->_preferences.packageFailure = false;
    javaScripting->updateSucceeds = false;
    {
        PackageLog log;
        EXPECT_FALSE(packageNow());
        EXPECT_EQ(log.errors(), "Packaging failed.\n");
        EXPECT_TRUE(dialogs.notes.empty());
        EXPECT_FALSE(editor->_packaging);
    }
}

TEST_F(PackageJobTest, NamesThatCannotNameFilesAreRefusedBeforeWriting) {
    // "a/../../b" climbs out of the folder, since the first ".." cancels "a" and the second goes
    // above it. The last name needs its explicit length of 8, as the literal would otherwise end
    // at the null character and give the valid name "nul".
    for(const std::string name: {std::string{}, std::string{"/"}, std::string{"\\"}, std::string{".."},
        std::string{"a/../../b"}, std::string{"nul\0byte", 8}})
    {
        SCOPED_TRACE(name);
        settings()["project/name"].setString(name);
        PackageLog log;
        EXPECT_FALSE(packageNow());
        EXPECT_THAT(log.errors(), HasSubstr(("can't name the packaged files")));
        EXPECT_THAT(log.errors(), HasSubstr("Packaging failed."));
        EXPECT_FALSE(std::filesystem::exists(deploy()));
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"js"/"index.js"));
    }
}

TEST_F(PackageJobTest, SecondChainWaitsForTheRunningOne) {
    const std::filesystem::path second = projectRoot.path()/"second";
    PackageLog log;
    // Calls dispatchPackage() directly because package() would refuse the second request. The last
    // argument is a job the chain depends on, with -1 for none.
    const int firstReport = dispatchPackage(*editor, "", false, -1);
    const int secondReport = dispatchPackage(*editor, second.string(), false, -1);
    EXPECT_EQ(editor->_progresses.size(), 2u);

    jobs().waitForTermination(firstReport);
    EXPECT_TRUE(jobs().hasSucceeded(firstReport));
    EXPECT_TRUE(editor->_packaging) << "the waiting chain keeps the flag";
    jobs().waitForIdle();
    EXPECT_TRUE(jobs().hasSucceeded(secondReport));
    EXPECT_FALSE(editor->_packaging);

    /* The second chain started only after the first had reported */
    const std::string lines = log.infos();
    // PackageLog puts the main thread's lines before the workers', so positions tell the order in
    // time only among lines of one thread.
    const std::size_t firstStart = lines.find("Packaging scene into " + deploy().string() + "\n");
    const std::size_t firstDone = lines.find("Packaging successful!");
    const std::size_t secondStart = lines.find("Packaging scene into " + second.string() + "\n");
    // A missing line gives npos, the largest value, which would let the second comparison below
    // pass.
    ASSERT_NE(secondStart, std::string::npos);
    EXPECT_LT(firstStart, firstDone);
    EXPECT_LT(firstDone, secondStart);
    EXPECT_NE(lines.find("Packaging successful!", secondStart), std::string::npos);
}

TEST_F(PackageJobTest, FailedChainDoesNotFailTheWaitingOne) {
    projectRoot.write("blocked", "a file");
    const int firstReport = dispatchPackage(*editor, (projectRoot.path()/"blocked"/"out").string(), false, -1);
    // The second chain waits for the first to end, not for it to succeed, unlike a dependency
    // passed in by the caller.
    const int secondReport = dispatchPackage(*editor, "", false, -1);
    jobs().waitForIdle();
    EXPECT_FALSE(jobs().hasSucceeded(firstReport));
    EXPECT_TRUE(jobs().hasSucceeded(secondReport));
    EXPECT_TRUE(std::filesystem::exists(deploy()/"Demo.bin"));
    EXPECT_FALSE(editor->_packaging);
}

TEST_F(PackageJobTest, FailedDependencyFailsTheChain) {
    const int dependency = jobs().dispatch([](JobSystem&, int) { return false; });
    PackageLog log;
    const int report = dispatchPackage(*editor, "", false, dependency);
    jobs().waitForIdle();
    EXPECT_FALSE(jobs().hasSucceeded(report));
    // The report job runs even though the dependency failed, which is how the message gets logged
    // and the flag cleared.
    EXPECT_THAT(log.errors(), HasSubstr("Packaging failed."));
    EXPECT_FALSE(std::filesystem::exists(deploy()));
    EXPECT_FALSE(editor->_packaging);
}

/* Edits on the main thread after the prepare job took its snapshot reach nothing the write job
   writes (built with ThreadSanitizer, a read of live data by the write job shows as a race). The
   write job is held in its bundler run, a stand-in of the node that runs esbuild that waits for a
   gate file, while the main thread changes the project, the compiled data and the preferences. */
TEST_F(PackageJobTest, WriteJobWorksOnTheSnapshot) {
    const std::filesystem::path gate = projectRoot.path()/"gate";
    for(const char* name: {"node", "esbuild"}) {
        // Polls until the gate file exists, then writes a fixed result to each output named in the
        // arguments: "--outfile=/x/a.js" loses its prefix and "bundled" goes to /x/a.js.
        const std::filesystem::path program = projectRoot.write(std::string{"tools/"} + name,
            "#!/bin/sh\n"
            "while [ ! -e '" + gate.string() + "' ]; do sleep 0.01; done\n"
            "for argument in \"$@\"; do\n"
            "    case \"$argument\" in --outfile=*) echo 'bundled' > \"${argument#--outfile=}\" ;;\n"
            "        --metafile=*) echo '{\"inputs\": {}}' > \"${argument#--metafile=}\" ;; esac\n"
            "done\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    }
    editor->_executablesPath = (projectRoot.path()/"tools").string();
    settings()["scripting/bundlingType"].setString("esbuild");
    addUncompressedImage("first.png", "first image");
    addCompressedImage({{"a", "tile a"}, {"b", "tile b"}}, true);
    addLanguage("English", "en");

    // The reference run finds the gate open and passes straight through.
    projectRoot.write("gate", "");
    ASSERT_TRUE(packageNow());
    const std::map<std::string, std::string> reference = deployFiles();
    ASSERT_EQ(reference.count("Demo-bundle.js"), 1u);
    // Old output would let the final comparison pass without a second write, and an open gate
    // would not hold the job.
    std::filesystem::remove_all(deploy());
    std::filesystem::remove(gate);

    const std::optional<int> report = package(*editor, "", false);
    ASSERT_TRUE(report);
    /* The chain's jobs are dispatched back to back: prepare, write, report */
    const int prepareJob = *report - 2;
    while(!jobs().hasEnded(prepareJob)) jobs().update(true);
    ASSERT_TRUE(jobs().hasSucceeded(prepareJob));

    settings()["project/name"].setString("Changed");
    settings()["runtime/pwa/enable"].setBool(true);
    editor->_preferences.esbuildPath = "/nonexistent/esbuild";
    // At least two images were added above, so shrinking to one destroys entries that the write
    // job has yet to package.
    sceneData()._imageDatas.resize(1);
    sceneData()._basisDatas.resize(1);
    sceneData()._languageDatas.resize(1);
    ASSERT_TRUE(editor->_editorData.projectFile.parse(R"({"settings": {"project": {"name": "Other"}}})"));
    // If the write job had already ended, the edits would have come too late to prove anything. A
    // failed EXPECT carries on, so the gate still opens.
    EXPECT_FALSE(jobs().hasEnded(*report - 1)) << "the write job waits for the gate";
    projectRoot.write("gate", "");

    jobs().waitForIdle();
    EXPECT_TRUE(jobs().hasSucceeded(*report));
    // Compares paths and contents, so a file renamed after "Changed" or "Other" shows up as well
    // as altered bytes.
    EXPECT_EQ(deployFiles(), reference);
}
