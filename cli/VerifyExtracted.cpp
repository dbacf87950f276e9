/*
 * Provides the command that checks extracted files against their rows. After the folder check,
 * run() hands runReadOnly() the possible outcomes and a callback, through which verifyExtracted()
 * reports its results to the entry sink.
 */
#include "verify/VerifyExtracted.h"

#include "cli/Commands.h"
#include "cli/ReadOnlyRun.h"

namespace cli {

namespace {

class VerifyExtracted final : public Command {
  public:
    VerifyExtracted()
        : Command("verify-extracted", "Checks the files of extracted rows: ok, short or missing.",
                  "Checks that every row whose scan was extracted (its BLOB is the placeholder \"A\")\n"
                  "has its file FOLDER/<ID>_<ORIGINAL_FILENAME> with FILE_SIZE bytes: ok, short or\n"
                  "missing. Writes nothing.") {}

    bool stopsBetweenEntries() const override { return true; }

  protected:
    QList<QCommandLineOption> options() const override { return {quietOption()}; }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        // A statement of its own, so the folder is checked before runReadOnly() is called.
        requireFolder(common.folder);
        // No totals are given here, so that field keeps its default. The callback refers to common
        // and is valid only while run() is active.
        return runReadOnly(common,
                           {.outcomes = {runs::Outcome::Ok, runs::Outcome::WrongSize, runs::Outcome::Missing},
                            .withPath = true,
                            .quiet = parser.isSet("quiet"),
                            .entries = [&common](Session& session, const runs::EntrySink& add) {
                                verify::verifyExtracted(session.database(), session.transaction(),
                                                        common.folder, add);
                            }});
    }
};

}  // namespace

std::unique_ptr<Command> makeVerifyExtractedCommand() { return std::make_unique<VerifyExtracted>(); }

}  // namespace cli
