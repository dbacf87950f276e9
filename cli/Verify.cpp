/*
 * Provides the command that compares a folder's scans with the stored rows and writes nothing. Its
 * run() only describes the work: runReadOnly() receives the totals, the possible outcomes and a
 * callback, and the callback has verifyFolder() send its results to the entry sink.
 */
#include "cli/Commands.h"
#include "cli/ReadOnlyRun.h"
#include "verify/VerifyFolder.h"

namespace cli {

namespace {

class Verify final : public Command {
  public:
    Verify()
        : Command(
              "verify",
              "Compares the *.jpg files of FOLDER with the stored rows: ok, differs, extracted or missing.",
              "Compares every *.jpg file of FOLDER with the stored rows of that name: ok when a\n"
              "row's content equals the file byte for byte, extracted when the row holds the\n"
              "placeholder \"A\" instead, differs, or missing. Writes nothing.") {}

    bool stopsBetweenEntries() const override { return true; }

  protected:
    QList<QCommandLineOption> options() const override { return {quietOption()}; }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        // The arguments are evaluated first, so requireEntries() is done before runReadOnly()
        // begins.
        return runReadOnly(common, {.totals = requireEntries(common.folder),
                                    .outcomes = {runs::Outcome::Ok, runs::Outcome::Differs,
                                                 runs::Outcome::Missing, runs::Outcome::Extracted},
                                    .quiet = parser.isSet("quiet"),
                                    .entries = [this, &common](Session& session, const runs::EntrySink& add) {
                                        // The callback holds common by reference and this for
                                        // note(), so it must not be kept after run() has returned.
                                        verify::verifyFolder(session.database(), session.transaction(),
                                                             folderForImport(common.folder), add,
                                                             [this](const std::string& text) { note(text); });
                                    }});
    }
};

}  // namespace

std::unique_ptr<Command> makeVerifyCommand() { return std::make_unique<Verify>(); }

}  // namespace cli
