#pragma once
// A dialog backend for the window application's tests: it answers the Save / Discard / Cancel
// question with `answer` and records the title of each question it was asked; the file dialogs
// choose nothing and notifications are dropped.

#include <string>
#include <vector>

#include "LumaraEditor/Data/SystemDialogs.h"

namespace LumaraEngine::TestSupport {

class SaveChangesDialogs: public DialogBackend {
public:
    std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> chooseFiles(std::string_view, std::string_view, StringIterable, bool) override { return {}; }
    std::string chooseSaveFile(std::string_view, std::string_view, StringIterable) override { return {}; }
    void notify(std::string_view, std::string_view, NotificationIcon) override {}
    SaveChangesAnswer askSaveChanges(std::string_view title, std::string_view) override {
        asked.emplace_back(title);
        return answer;
    }

    SaveChangesAnswer answer = SaveChangesAnswer::Cancel;
    std::vector<std::string> asked;
};

}
