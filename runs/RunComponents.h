#pragma once

#include <string>

#include "dataset/AttachmentDataSet.h"
#include "dataset/SqlStatement.h"
#include "db/Database.h"
#include "db/Transaction.h"
#include "runs/RunWindow.h"

namespace runs {

// The window's database components that a run works with.
struct RunComponents {
    db::Database& dbMain;
    db::Transaction& traMain;
    dataset::AttachmentDataSet& setAttachments;
    dataset::SqlStatement& sqlValue;
};

inline constexpr const char* kConnectionFailed = "Не може да бъде осъществена връзка с базата";

// Gives the connection the typed path and connects. On failure the window
// shows the fixed text followed directly by the failure's message.
inline bool connectForRun(db::Database& dbMain, const std::string& path, RunWindow& window) {
    try {
        dbMain.setDatabaseName(path);
        dbMain.connect();
        return true;
    } catch (const std::exception& failure) {
        window.showMessage(std::string(kConnectionFailed) + failure.what());
        return false;
    }
}

}  // namespace runs
