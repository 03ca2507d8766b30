/* The entry of packaging: the refusals of `package()` and the chain of three jobs that
   `dispatchPackage()` starts. The prepare job (main thread) creates the deploy folder, updates the
   JavaScript components and takes the snapshot; the write job (worker) fills the deploy folder from
   the snapshot alone; the report job (main thread) clears the packaging flag and tells the user. */

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/Package.h"
#include "LumaraEditor/Tools/PackageSnapshot.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

/* Handed from the prepare job to the write job; the job system orders the two */
struct PackageChain {
    std::optional<PackageSnapshot> snapshot;
};

/* Whether the project's own deploy folder, links followed, lies inside the project root (a
   folder the user names is the user's choice); an error line naming it otherwise */
bool isProjectDeployFolderInside(const LumaraEditor& editor, const std::string& deployFolder) {
    const std::string& root = editor._editorData.projectData->root();
    const ConfinedFolder project{root};
    if(project.contains(deployFolder) && resolvedPath(deployFolder) != project.realRoot()) return true;
    Error{} << "The deploy folder" << deployFolder << "leads out of the project root" << root;
    return false;
}

/* Whether every file of the project compiled; else why not, in `progress`: each file with each
   of its reasons once, counted when it came more than once */
bool everyFileCompiled(const LumaraEditor& editor, Progress& progress) {
    if(!editor._assetCompiler || editor._assetCompiler->failures().empty()) return true;
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> reasons;
    for(const auto& [what, failure]: editor._assetCompiler->failures()) reasons[{failure.file, failure.reason}] += failure.count;
    std::string files;
    for(const auto& [reason, count]: reasons)
        files += format("\n{}: {}{}", reason.first, reason.second, count > 1 ? format(" ({} times)", count) : std::string{});
    progress.message = "Project files failed to compile:" + files;
    return false;
}

bool prepare(LumaraEditor& editor, const std::string& deployFolder, bool projectDeploy, bool benchmark,
    Progress& progress, PackageChain& chain)
{
    Debug{} << "Packaging scene into" << deployFolder;
    /* The name becomes part of every file name: checked before anything is written */
    const std::string_view name = editor._editorData.projectFile.sections().settings["project/name"].asString();
    if(!isPackageNameValid(name)) {
        Error{} << "The project name" << name << "can't name the packaged files";
        return false;
    }
    /* A package without a file that failed would look like a whole one */
    if(!everyFileCompiled(editor, progress)) return false;
    /* A deploy folder that is a link would have every file go where it leads */
    if(projectDeploy && !isProjectDeployFolderInside(editor, deployFolder)) return false;
    /* So is the index script, which the snapshot writes */
    const bool streaming = editor._editorData.projectFile.sections().settings["project/packageForStreaming"].asBool();
    if(!streaming && !indexScriptPath(editor)) return false;
    /* The project's deploy folder is made beneath its root, without following a link on the way; a
       folder the user named on the command line is the user's choice */
    std::error_code error;
    if(projectDeploy) ConfinedFolder{editor._editorData.projectData->root()}.createFolders(deployFolder);
    else std::filesystem::create_directories(deployFolder, error);
    if(!std::filesystem::is_directory(deployFolder, error)) {
        progress.message = "Could not create deploy path.";
        return false;
    }
    if(!editor._javaScripting) {
        Error{} << "Packaging: The JavaScript runtime is not available";
        return false;
    }
    if(!editor._javaScripting->update(true)) return false;
    chain.snapshot = takePackageSnapshot(editor, deployFolder, benchmark);
    return chain.snapshot.has_value();
}

void report(LumaraEditor& editor, bool succeeded, const Progress& progress) {
    if(succeeded) {
        Debug{} << "Packaging successful!";
        if(editor._preferences.packageSuccess)
            notification("Lumara Editor", "Packaging successful!", NotificationIcon::Info, PackagingOutcome);
        return;
    }
    const std::string message = progress.message.empty() ? std::string{"Packaging failed."} :
        format("Packaging failed.\n{}", progress.message);
    Error{} << message;
    if(editor._preferences.packageFailure) notification("Lumara Editor", message, NotificationIcon::Error, PackagingOutcome);
}

}

std::optional<int> package(LumaraEditor& editor, std::string_view path, bool benchmark) {
    if(editor._packaging) {
        Error{} << "Cannot package, editor is already packaging.";
        return std::nullopt;
    }
    if(editor._assetCompiler && editor._assetCompiler->pendingImages() != 0) {
        Error{} << "Cannot package, please wait until image compression completed.";
        return std::nullopt;
    }
    if(editor._assetCompiler && editor._assetCompiler->isCompilingFonts()) {
        Error{} << "Cannot package, please wait until font compilation completed.";
        return std::nullopt;
    }
    EditorSceneData& sceneData = *editor._editorData.sceneData;
    sceneData._packagedRevision = sceneData._revision;
    return dispatchPackage(editor, path, benchmark, -1);
}

int dispatchPackage(LumaraEditor& editor, std::string_view path, bool benchmark, int dependency) {
    JobSystem& jobs = *editor._jobSystem;
    const bool projectDeploy = path.empty();
    std::string deployFolder = projectDeploy ? editor._editorData.projectData->deployPath() : Path::absolute(path);
    editor._packaging = true;

    auto entry = std::make_unique<Progress>("Packaging");
    const ProgressReference progress{*entry};
    editor._progresses.push_back(std::move(entry));
    auto chain = std::make_shared<PackageChain>();

    /* A chain still running ends first, whatever its outcome; a failed dependency fails this one */
    std::vector<int> waitFor;
    if(dependency != -1) waitFor.push_back(dependency);
    if(editor._lastPackageJob != -1 && !jobs.hasEnded(editor._lastPackageJob))
        waitFor.push_back(jobs.dispatch([](JobSystem&, int) { return true; }, {&editor._lastPackageJob, 1},
            JobFlag::IgnoreDependencyResult));

    const int prepareJob = jobs.dispatch(
        [&editor, deployFolder, projectDeploy, benchmark, progress, chain](JobSystem&, int) {
            return prepare(editor, deployFolder, projectDeploy, benchmark, *progress, *chain);
        }, waitFor, JobFlag::MainThread);

    std::vector<int> afterPrepare;
    if(prepareJob != -1) afterPrepare.push_back(prepareJob);
    const int writeJob = jobs.dispatch([progress, chain](JobSystem&, int) {
        const bool written = packageJob(*chain->snapshot);
        progress->done.exchange(progress->total.load());
        /* The snapshot's memory goes now, not with the last job holding the chain */
        chain->snapshot.reset();
        return written;
    }, afterPrepare);

    std::vector<int> afterWrite;
    if(writeJob != -1) afterWrite.push_back(writeJob);
    const int reportJob = jobs.dispatchFunc(Job{[&editor, writeJob, progress](JobSystem& jobs, int self) {
        /* Only the last chain dispatched clears the flag, so that a waiting chain keeps it set */
        if(self == editor._lastPackageJob) {
            editor._packaging = false;
            editor._lastPackageJob = -1;
        }
        const bool succeeded = jobs.hasSucceeded(writeJob);
        report(editor, succeeded, *progress);
        return succeeded ? JobResult::Success : JobResult::Failure;
    }}, afterWrite, JobFlag::MainThread | JobFlag::IgnoreDependencyResult);

    editor._lastPackageJob = reportJob;
    return reportJob;
}

}
