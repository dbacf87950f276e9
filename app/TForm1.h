#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/FileOpenDialog.h"
#include "dataset/SqlToValue.h"
#include "db/ConnectionSettings.h"
#include "runs/RunComponents.h"
#include "runs/RunWindow.h"
#include "ui_TForm1.h"

class ProgressDisplay;

namespace db {
class AttachmentDataSet;
class Database;
class SqlStatement;
class Transaction;
}  // namespace db

namespace app {

class Prompts;

// The program's one window. Its controls come from TForm1.ui; it owns the
// connection, the transaction, the attachment data set and the single-value
// statement, and it is what the import and extraction runs report to.
class TForm1 : public QWidget, public runs::RunWindow, private Ui_TForm1 {
    Q_OBJECT

  public:
    // Loads the client library first: when it cannot be loaded the window is
    // not created and DbError carries the fixed text.
    TForm1(const db::ConnectionSettings& settings, Prompts& prompts);
    // The end of the program: hides the window, runs FormDestroy, destroys the
    // controls, then commits an active transaction and closes the connection by force.
    ~TForm1() override;

    void btnCancelClick();
    void btnPathtoDBClick();
    void btnExtractFromDbClick();
    void tbnInsertIntoDBClick();
    dataset::SingleValue SqlToValue(const std::string& sql, const std::vector<dataset::SqlParam>& params);
    void FormCreate();
    void FormDestroy();

    db::Database& database() noexcept { return *dbMain; }
    db::Transaction& transaction() noexcept { return *traMain; }
    dataset::AttachmentDataSet& attachments() noexcept { return *setAttachments; }

    std::string databasePath() override;
    std::string folderText() override;
    void setImportEnabled(bool enabled) override;
    void setHourglass(bool hourglass) override;
    void showMessage(const std::string& text) override;
    void processEvents() override;
    void resetTotal() override;
    void setRange(std::int32_t max) override;
    void countAndShow(std::optional<std::int32_t> fileSize, runs::Operation operation) override;
    void step() override;
    void finish(runs::Operation operation) override;

    // Held by a handler while a run is under way: closing the window then
    // waits until the handler returns, and message boxes of a closing window
    // return at once.
    class RunUnderWay {
      public:
        explicit RunUnderWay(TForm1& window);
        ~RunUnderWay();
        RunUnderWay(const RunUnderWay&) = delete;
        RunUnderWay& operator=(const RunUnderWay&) = delete;

      private:
        TForm1& window_;
    };

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void connectHandler(QPushButton* button, void (TForm1::*handler)());
    runs::RunComponents runComponents();

    FileOpenDialog OpenDialog;
    std::unique_ptr<dataset::AttachmentDataSet> setAttachments;
    std::unique_ptr<db::Database> dbMain;
    std::unique_ptr<db::Transaction> traMain;
    std::unique_ptr<dataset::SqlStatement> sqlValue;

    Prompts& prompts_;
    std::unique_ptr<ProgressDisplay> progress_;
    int runsUnderWay_ = 0;
    bool closeRequested_ = false;
};

}  // namespace app
