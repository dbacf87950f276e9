#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Folder.h"
#include "cli/Report.h"
#include "cli/Session.h"
#include "verify/VerifyExtracted.h"
#include "verify/VerifyFolder.h"

namespace cli {

namespace {

// verify and verify-extracted: read-only comparisons of files and stored rows.
class Verify final : public Command {
  public:
    Verify(bool extracted)
        : Command(extracted ? "verify-extracted" : "verify",
                  extracted ? "Checks the files of extracted rows: ok, short or missing."
                            : "Compares the *.jpg files of FOLDER with the stored rows: ok, differs, "
                              "extracted or missing.",
                  extracted
                      ? "Checks that every row whose scan was extracted (its BLOB is the placeholder \"A\")\n"
                        "has its file FOLDER/<ID>_<ORIGINAL_FILENAME> with FILE_SIZE bytes: ok, short or\n"
                        "missing. Writes nothing."
                      : "Compares every *.jpg file of FOLDER with the stored rows of that name: ok when a\n"
                        "row's content equals the file byte for byte, extracted when the row holds the\n"
                        "placeholder \"A\" instead, differs, or missing. Writes nothing."),
          extracted_(extracted) {}

  protected:
    int run(const CommonArguments& common, const QCommandLineParser&) override {
        FolderTotals totals;
        if (extracted_)
            requireFolder(common.folder);
        else
            totals = requireEntries(common.folder);
        Session session(db::Transaction::Mode::ReadOnly);
        session.connect(common.database);
        session.transaction().start();

        Report report(common.json,
                      extracted_ ? std::vector<std::string>{"ok", "short", "missing"}
                                 : std::vector<std::string>{"ok", "differs", "missing", "extracted"},
                      extracted_);
        report.setTotal(totals.entries, totals.bytes);
        const auto add = [&](const verify::Verdict& verdict) {
            Entry entry = makeEntry(verdict.name, verify::outcomeName(verdict.outcome));
            if (verdict.size)
                entry.size = static_cast<std::uint64_t>(std::max<std::int64_t>(*verdict.size, 0));
            entry.id = verdict.id;
            entry.path = verdict.path;
            if (!common.json && !verdict.reason.empty()) entry.reason = verdict.reason;
            entry.failing = verdict.outcome != verify::Outcome::Ok;
            report.add(entry);
        };
        if (extracted_)
            verify::verifyExtracted(session.database(), session.transaction(), common.folder, add);
        else
            verify::verifyFolder(session.database(), session.transaction(), folderForImport(common.folder),
                                 add);
        session.transaction().commit();
        session.database().disconnect();
        report.summary();
        return report.anyFailing() ? kEntryFailed : kSuccess;
    }

  private:
    bool extracted_;
};

}  // namespace

std::unique_ptr<Command> makeVerifyCommand() { return std::make_unique<Verify>(false); }
std::unique_ptr<Command> makeVerifyExtractedCommand() { return std::make_unique<Verify>(true); }

}  // namespace cli
