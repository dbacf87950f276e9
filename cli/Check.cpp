/*
 * Tells for each file of a folder what an import would do with it, without storing anything. run
 * hands runReadOnly a callback that loads the stored attachments, opens the folder search and
 * passes the entries one by one to checkEntry, whose record goes to the sink. The look-ups and the
 * stored attachments are set up once, before the loop, and shared by every entry. checkEntry goes
 * from the file's own problems to the database look-ups to the comparison with stored content, and
 * an entry that fails returns at once, without warnings.
 */
#include <exception>
#include <optional>

#include "cli/Commands.h"
#include "cli/Folder.h"
#include "cli/ReadOnlyRun.h"
#include "import/EntryFailure.h"
#include "import/FileRefusal.h"
#include "import/FolderSearch.h"
#include "import/ImportLookups.h"
#include "import/SplitImportFileName.h"
#include "verify/BlobFileComparison.h"
#include "verify/StoredAttachments.h"

namespace cli {

namespace {

// The dry run: the import's look-ups for every entry, in a read-only
// transaction that draws no generator value and writes nothing.
class Check final : public Command {
  public:
    Check()
        : Command(
              "check", "Dry run: what the import would do with each file, with warnings.",
              "Says for every *.jpg file of FOLDER what the import would do: a file that is no whole JPEG,\n"
              "whose name ORIGINAL_FILENAME cannot hold or whose EGN no patient has fails. Warns of files\n"
              "whose patient several records share, that would get no examination, or that are already\n"
              "stored. Writes nothing.") {}

    bool stopsBetweenEntries() const override { return true; }

  protected:
    QList<QCommandLineOption> options() const override {
        return {QCommandLineOption("strict", "Counts warnings as failures (exit code 3)."),
                QCommandLineOption("allow-no-patient",
                                   "As import --allow-no-patient: a file whose EGN no patient has would be "
                                   "stored, with a warning.")};
    }

    int run(const CommonArguments& common, const QCommandLineParser& parser) override {
        // The callback holds common by reference but the import rules by value, worked out from
        // the parser while the callback is built. common must therefore stay alive until
        // runReadOnly returns.
        return runReadOnly(
            common,
            {.totals = requireEntries(common.folder),
             .outcomes = {runs::Outcome::Import, runs::Outcome::Fail, runs::Outcome::Skip},
             .failOnWarnings = parser.isSet("strict"),
             .entries = [this, &common, rules = importRules(parser)](Session& session,
                                                                     const runs::EntrySink& add) {
                 const std::string folderText = folderForImport(common.folder);
                 auto stored =
                     verify::StoredAttachments::loadFor(session.database(), session.transaction(), folderText,
                                                        [this](const std::string& text) { note(text); });
                 import::FolderSearch search(folderText);
                 import::ImportLookups lookups(session.sqlValue());
                 while (const auto entry = search.next())
                     add(checkEntry(session, lookups, stored, rules, *entry, folderText + "/" + entry->name));
             }});
    }

  private:
    // The import's own rules, as the command line's import takes them.
    static runs::ImportRules importRules(const QCommandLineParser& parser) {
        return {.wholeJpegsOnly = true, .patientRequired = !parser.isSet("allow-no-patient")};
    }

    // The stored row's BLOB that came with the look-ups, told against the file as StoredAttachments::find
    // tells it.
    static bool storedAlike(Session& session, const import::ImportLookups::StoredContent& content,
                            const std::string& path) {
        // A row that was not found or holds null counts as not alike, before either comparison is
        // tried. Otherwise bytes that came with the look-ups are compared directly, and only
        // without them is the BLOB read through the session's transaction.
        if (!content.found || content.null) return false;
        const verify::BlobFileComparison comparison =
            content.bytes
                ? verify::compareBytesWithFile(*content.bytes, path)
                : verify::compareBlobWithFile(session.database(), session.transaction(), content.blob, path);
        return comparison.result == verify::BlobFileComparison::Result::Equal;
    }

    static runs::EntryRecord checkEntry(Session& session, import::ImportLookups& lookups,
                                        verify::StoredAttachments& stored, const runs::ImportRules& rules,
                                        const import::FolderEntry& entry, const std::string& path) {
        const auto fail = [&](std::string reason) {
            return import::failedRecord(entry, path, {std::move(reason), runs::FailureKind::File});
        };
        // Decided before the look-ups, so a file with such a problem never reaches
        // lookUpWithSharing.
        if (auto problem = import::entryProblem(entry, path)) return fail(*problem);
        const import::ImportNameParts pieces = import::SplitImportFileName(entry.name);
        import::LookedUp found;
        std::int32_t patientsSharing = 0;
        // One request for the look-ups and the stored row the file would be told against, when there is one.
        const std::optional<std::int32_t> sole = stored.soleRowOf(entry.name, entry.size);
        import::ImportLookups::StoredContent content;
        // An exception from the refusal checks or the look-ups becomes this entry's failed record,
        // so the loop in run goes on with the next file. The content comparison further down lies
        // outside this try: what it throws ends the loop.
        try {
            if (auto refused = import::refusalBeforeRow(entry, path, rules)) return fail(*refused);
            found = lookups.lookUpWithSharing(pieces, patientsSharing, sole, &content);
            if (auto refused = import::refusalOfLookUp(found, pieces, rules)) return fail(*refused);
        } catch (...) {
            return import::failedRecord(entry, path,
                                        import::entryFailure(entry, path, std::current_exception()));
        }
        runs::EntryRecord result = runs::entryRecord(runs::Outcome::Import, entry.name, path, entry.size);
        result.patient = found.patient;
        result.examination = found.examination;
        result.creationDate = found.creationDate;
        result.creationTime = found.creationTime;
        // A patient of 0 means none was found; it gets this far only if refusalOfLookUp let it
        // pass under the rules. Warnings add up and leave the outcome at Import: patient 12 shared
        // by 2 records, with examination 0, gives several-patients and no-examination.
        if (found.patient == 0) result.warnings.emplace_back("no-patient");
        if (patientsSharing > 1) result.warnings.emplace_back("several-patients");
        if (found.examination == 0) result.warnings.emplace_back("no-examination");
        // With a sole row its content already came with the look-ups, so storedAlike compares just
        // that one. Without one, find has to look for a match by name, size and path.
        if (sole ? storedAlike(session, content, path)
                 : stored.find(entry.name, entry.size, path).has_value())
            result.warnings.emplace_back("already-stored");
        return result;
    }
};

}  // namespace

std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<Check>(); }

}  // namespace cli
