/*
 * Inserts a row with a single EXECUTE BLOCK, whose text blockText() puts together from the
 * look-ups' PSQL and the fixed column lists. prepared() keeps one statement for content sent as
 * parameters and one for a BLOB already written. run() binds by position and so depends on the
 * order blockText() gives the inputs: the look-ups' first, the row's values next, the content
 * last. The values read back, or those sent where that fails, then return through the statement's
 * mapping into the caller's row.
 */
#include "dataset/InsertBlock.h"

#include <algorithm>
#include <array>

#include "dataset/AttachmentStatements.h"

namespace dataset {

namespace {

// The insert's columns and the read-back's, as the data set's statements name them.
constexpr std::array<const char*, 10> kInserted = {
    "ID",         "ORIGINAL_FILENAME", "ATTACHMENT",    "FILE_SIZE",   "PACIENT_ID",
    "PREGLED_ID", "CREATION_DATE",     "CREATION_TIME", "DESCRIPTION", "VARNOTELIX_ID"};
// These become the block's output variables, and a look-up assigns its columns to them, so a
// column it gives must be listed here. VARNOTELIX_ID is inserted but not read back.
constexpr std::array<const char*, 9> kReadBack = {
    "ID",          "PACIENT_ID", "PREGLED_ID", "CREATION_DATE", "CREATION_TIME", "ORIGINAL_FILENAME",
    "DESCRIPTION", "ATTACHMENT", "FILE_SIZE"};

std::string columnType(const std::string& column) { return " type of column ATTACHMENTS." + column; }

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

struct BlockText {
    std::string sql;
    std::vector<std::string> parameterNames;
};

BlockText blockText(const ServerLookups& lookups, bool inlineContent) {
    const auto lookedUp = [&](const std::string& column) {
        return std::find(lookups.columns.begin(), lookups.columns.end(), column) != lookups.columns.end();
    };
    BlockText text;
    std::vector<std::string> inputs;
    for (const std::string& input : lookups.inputs) {
        inputs.push_back(input + " = ?");
        // "EGN_PIECE type of column PACIENT.EGN" gives the name EGN_PIECE, which keeps the place
        // for the text run() binds.
        text.parameterNames.push_back(input.substr(0, input.find(' ')));
    }
    std::vector<std::string> insertValues;
    for (const std::string column : kInserted) {
        if (column == "ID") {
            insertValues.push_back(":ID");
        } else if (column == "ATTACHMENT") {
            insertValues.push_back(":CONTENT");
        } else if (lookedUp(column)) {
            insertValues.push_back(":" + column);
        } else {
            // The prefix keeps the input apart from the output variable of the same column, and
            // MappedStatement strips it to find the value.
            inputs.push_back("NEW_" + column + columnType(column) + " = ?");
            text.parameterNames.push_back("NEW_" + column);
            insertValues.push_back(":NEW_" + column);
        }
    }
    if (inlineContent) {
        for (const char* piece : {"CONTENT_1", "CONTENT_2"}) {
            // The octets character set keeps the server from converting the bytes, and two pieces
            // of 30000 stay within one message.
            inputs.push_back(std::string(piece) + " varchar(" + std::to_string(kInlineContentPiece) +
                             ") character set octets = ?");
            text.parameterNames.emplace_back(piece);
        }
    } else {
        inputs.push_back("NEW_ATTACHMENT" + columnType("ATTACHMENT") + " = ?");
        text.parameterNames.emplace_back("NEW_ATTACHMENT");
    }

    // run() reads these two at positions 0 and 1, so they must stay first.
    std::vector<std::string> outputs = {"REFUSED integer", "READ_BACK_FAILED integer"};
    std::vector<std::string> readBack;
    std::vector<std::string> into;
    std::string sent;
    for (const std::string column : kReadBack) {
        outputs.push_back(column + columnType(column));
        readBack.push_back(column);
        into.push_back(":" + column);
        if (column == "ATTACHMENT") {
            sent += "  ATTACHMENT = CONTENT;\n";
        } else if (column != "ID" && !lookedUp(column)) {
            // After the insert the outputs take the values sent; the key and the look-ups' columns
            // already hold theirs.
            sent += "  " + column + " = NEW_" + column + ";\n";
        }
    }
    std::vector<std::string> inserted(kInserted.begin(), kInserted.end());

    // The look-ups run before gen_id(), so a refused row uses up no key. The pieces are numbered
    // and ordered for list() to join them in sequence, and the inner begin/end confines a failed
    // read-back, so that its error does not undo the insert.
    text.sql =
        "execute block (" + joined(inputs, ", ") + ")\nreturns (" + joined(outputs, ", ") + ")\nas\n" +
        "declare CONTENT" + columnType("ATTACHMENT") + ";\n" + lookups.declarations + "\nbegin\n" +
        "  REFUSED = 0;\n  READ_BACK_FAILED = 0;\n" + lookups.body + "\n  ID = gen_id(" + kGenerator +
        ", 1);\n" +
        (inlineContent ? "  select list(PIECE, '') from (select 1, :CONTENT_1 from rdb$database union all "
                         "select 2, :CONTENT_2 from rdb$database order by 1) as PIECES (N, PIECE)\n"
                         "    into :CONTENT;\n"
                       : "  CONTENT = NEW_ATTACHMENT;\n") +
        "  insert into ATTACHMENTS (" + joined(inserted, ", ") + ")\n  values (" +
        joined(insertValues, ", ") + ");\n" + sent +
        // What the read-back cannot give keeps the value sent, as the data set's own read-back leaves it.
        "  begin\n    for select " + joined(readBack, ", ") + " from ATTACHMENTS where ID = :ID\n" +
        "      into " + joined(into, ", ") + " do leave;\n" +
        "    when any do READ_BACK_FAILED = 1;\n  end\n  suspend;\nend";
    return text;
}

}  // namespace

InsertBlock::InsertBlock(db::Database& database, db::Transaction& transaction, const ServerLookups& lookups,
                         const db::Statement& select)
    : database_(database), transaction_(transaction), lookups_(lookups), select_(select) {}

MappedStatement& InsertBlock::prepared(bool inlineContent) {
    std::optional<MappedStatement>& mapped = inlineContent ? inline_ : withBlob_;
    if (!mapped || !mapped->statement().prepared()) {
        const BlockText text = blockText(lookups_, inlineContent);
        db::Statement statement(database_);
        statement.prepare(transaction_, text.sql);
        // The names are looked up in select_ here, so its columns must be known by the time a
        // statement is first prepared.
        mapped.emplace(std::move(statement), text.parameterNames, select_);
    }
    return *mapped;
}

InsertBlock::Outcome InsertBlock::run(Row& values, const std::vector<std::string>& inputs,
                                      const std::string* content) {
    MappedStatement& mapped = prepared(content != nullptr);
    db::Statement& statement = mapped.statement();
    // Binds every parameter, leaving null those whose names the select lacks, so the look-ups'
    // texts and the content must be bound after it.
    mapped.bind(values, nullptr);
    for (std::size_t i = 0; i < inputs.size(); ++i) statement.bindText(i, inputs[i]);
    if (content != nullptr) {
        // 45000 bytes go as 30000 and 15000; 20000 bytes go whole, with an empty second piece.
        // Content above kLargestInlineContent would overrun the second parameter.
        const std::size_t first = std::min(content->size(), kInlineContentPiece);
        const std::size_t last = statement.parameterCount() - 1;
        statement.bindText(last - 1, content->substr(0, first));
        statement.bindText(last, content->substr(first));
    }
    statement.executeReturning(transaction_);
    Outcome outcome;
    outcome.refused = static_cast<std::int32_t>(statement.value(0).integer());
    // Leaves before copyResult(), as a refused block has no row to give back: `values` stays as
    // the caller filled it.
    if (outcome.refused != 0) return outcome;
    outcome.readBackFailed = statement.value(1).integer() != 0;
    // Without the read-back the values are those sent, with the key drawn.
    mapped.copyResult(values);
    return outcome;
}

void InsertBlock::discard() noexcept {
    for (auto* mapped : {&inline_, &withBlob_}) {
        if (*mapped) (*mapped)->statement().discard();
    }
}

}  // namespace dataset
