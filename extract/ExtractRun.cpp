#include "extract/ExtractRun.h"

#include <stdexcept>
#include <string>

#include "extract/FolderFlushes.h"
#include "extract/SafeFileWrite.h"

namespace extraction {

namespace {

constexpr const char* kFinished = "Изваждането приключи успешно";

void extractRow(db::AttachmentDataSet& set, FolderFlushes& flushes, const std::string& folderText) {
    const std::string name = set.setAttachmentsORIGINAL_FILENAME.asText();
    const std::string target = folderText + std::to_string(set.setAttachmentsID.asInteger()) + "_" + name;
    if (set.setAttachmentsATTACHMENT.isNull()) return;
    // No file name holds a zero byte, so no file stands at such a target. Told
    // before the file system is asked: cut at the zero byte, the path would
    // name another file, whose existence would skip the row.
    if (target.find('\0') != std::string::npos) throw std::runtime_error("Cannot create file " + target);
    if (fileExists(target)) return;
    // The name names a file, never a path: nothing is written anywhere.
    if (name.find('/') != std::string::npos) throw std::runtime_error("Cannot create file " + target);

    writeFileSafely(target, set.setAttachmentsATTACHMENT);
    // Before the row changes: no commit may make its "A" durable before the file's name is.
    flushes.add(target);
    set.edit();
    set.setAttachmentsATTACHMENT.setText("A");
    set.post();
}

}  // namespace

void runExtraction(const run::RunComponents& c, run::RunWindow& window) {
    window.resetTotal();
    if (!run::connectForRun(c.dbMain, window.databasePath(), window)) return;

    auto& set = c.setAttachments;
    auto& flushes = c.traMain.prerequisite<FolderFlushes>();
    set.open();
    set.fetchAll();
    window.setRange(static_cast<std::int32_t>(set.recordCount()));
    set.first();
    while (!set.eof()) {
        window.processEvents();
        extractRow(set, flushes, window.folderText());
        window.step();
        window.countAndShow(set.setAttachmentsFILE_SIZE.isNull()
                                ? std::nullopt
                                : std::optional<std::int32_t>(set.setAttachmentsFILE_SIZE.asInteger()),
                            run::Operation::Extraction);
        set.next();
    }
    c.traMain.commit();
    c.dbMain.disconnect();
    window.showMessage(kFinished);
    window.finish(run::Operation::Extraction);
}

}  // namespace extraction
