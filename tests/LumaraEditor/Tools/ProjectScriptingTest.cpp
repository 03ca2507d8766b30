/*
 * Runs project setup and the scripting interface against a real JavaScripting object. One test
 * follows a project's life: setup connects the service, script folders and plug-ins are added
 * through the interface, and a second setup clears them. Results are read from the service's own
 * fields.
 */
#include <filesystem>
#include <string>

#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/JavaScripting/PluginManagerJs.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Tools/ProjectScripting.h"
#include "ProjectFilesFixture.h"

using namespace LumaraEngine;

/* What project files do with the editor's real JavaScript service and its plug-in manager */
TEST_F(ProjectFilesFixture, TheJavaScriptServiceThroughProjectScripting) {
    // Assigning directly would construct the new service while the old one still existed. The
    // reset ends the old one first.
    editor->_javaScripting.reset();
    editor->_javaScripting = std::make_unique<JavaScripting>(*editor);
    JavaScripting& js = *JavaScripting::of(*editor);
    scripting = nullptr;

    initProject(*editor, "", "");
    // Compares addresses, so the service must use the project's own objects and not copies.
    EXPECT_EQ(js._javaScriptManager, &editor->_editorData.sceneData->main().jsManager);
    EXPECT_EQ(js._defaultsDocument, &project().defaults());

    ProjectScripting* service = projectScripting(*editor);
    ASSERT_TRUE(service);
    projectRoot.write("js/a.js", "export const a = 1;\n");
    service->addPath(projectPath() + "/js");
    EXPECT_EQ(js.scriptPaths().size(), 1u);
    // Adding a path doesn't start watching; that takes a call of its own.
    EXPECT_FALSE(service->watching());
    service->startWatching(*editor->_fileWatch);
    EXPECT_TRUE(service->watching());
    service->stopWatching();
    EXPECT_FALSE(service->watching());
    service->clear();
    EXPECT_EQ(js.scriptPaths().size(), 0u);

    projectRoot.write("plugins/a.mjs", "export default class { constructor() { this.name = 'A'; } draw() {} }\n");
    service->addPlugins(projectPath() + "/plugins");
    // A plug-in's id is its file name with the extension, without the folder it was added from.
    EXPECT_EQ(js._pluginManager.ids(), std::vector<std::string>{"a.mjs"});
    service->setPluginEnabled("a.mjs", true);
    EXPECT_TRUE(js._pluginManager.isLoaded("a.mjs"));

    /* The next project starts without the old one's plug-ins */
    initProject(*editor, "", "");
    // Both must be empty: a path kept from the old project could bring its plug-ins back.
    EXPECT_TRUE(js._pluginManager.ids().empty());
    EXPECT_TRUE(js._pluginManager.paths().empty());
}
