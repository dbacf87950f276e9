#include "app/TForm1.h"

#include <QCloseEvent>
#include <QFile>
#include <iostream>

#include "app/Application.h"
#include "app/ApplicationTitle.h"
#include "app/ErrorBox.h"
#include "app/ProgressDisplay.h"
#include "app/Prompts.h"
#include "dataset/AttachmentDataSet.h"
#include "dataset/SqlStatement.h"
#include "db/ClientLibrary.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"
#include "extract/ExtractRun.h"
#include "import/ImportRun.h"

namespace app {

namespace {

std::string bytesOf(const QString& text) { return QFile::encodeName(text).toStdString(); }

}  // namespace

TForm1::TForm1(const db::ConnectionSettings& settings, Prompts& prompts)
    : OpenDialog(prompts), prompts_(prompts) {
    auto clientApi = db::loadClientLibrary(settings.clientLibrary);

    setupUi(this);
    move(330, 204);
    // Labels take the size of their text in the font the platform substitutes.
    for (QLabel* label : {lblPathtoDB, lblExtractPath, lblInfo}) label->adjustSize();
    progress_ = std::make_unique<ProgressDisplay>(pbInfo, lblInfo);
    edtPathtoDB->setFocus();

    connectHandler(btnCancel, &TForm1::btnCancelClick);
    connectHandler(btnPathtoDB, &TForm1::btnPathtoDBClick);
    connectHandler(btnExtractFromDb, &TForm1::btnExtractFromDbClick);
    connectHandler(tbnInsertIntoDB, &TForm1::tbnInsertIntoDBClick);

    // Created last, so that nothing can fail between them and the destructor
    // that tears them down in order.
    dbMain = std::make_unique<db::Database>(std::move(clientApi), settings);
    traMain = std::make_unique<db::Transaction>(*dbMain);
    dbMain->setDefaultTransaction(traMain.get());
    setAttachments = std::make_unique<dataset::AttachmentDataSet>(*dbMain, *traMain);

    runHandler(prompts_, [this] { FormCreate(); });
}

TForm1::~TForm1() {
    hide();
    runHandler(prompts_, [this] { FormDestroy(); });

    progress_.reset();
    delete scrWindow;

    // The work posted so far must survive the end of the program.
    try {
        traMain->endByDefaultAction();
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << '\n';
    }
    dbMain->closeByForce();
    setAttachments.reset();
}

void TForm1::connectHandler(QPushButton* button, void (TForm1::*handler)()) {
    // Qt's widget code is built without unwinding clean-ups, so a failure is
    // caught here, before it would cross it on its way to the event loop.
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runHandler(prompts_, [this, handler] { (this->*handler)(); }); });
}

void TForm1::btnCancelClick() { Application::halt(1); }

void TForm1::btnPathtoDBClick() {
    if (OpenDialog.execute(this)) edtPathtoDB->setText(OpenDialog.fileName());
}

void TForm1::btnExtractFromDbClick() {
    RunUnderWay run(*this);
    extract::runExtraction(runComponents(), *this);
}

void TForm1::tbnInsertIntoDBClick() {
    RunUnderWay run(*this);
    import::runImport(runComponents(), *this, import::defaultErrorLogPath());
}

runs::RunComponents TForm1::runComponents() {
    // A failed FormCreate leaves no statement object: a run then fails as a
    // statement without its connection does, never on a null one.
    if (!sqlValue) throw db::DbError(db::msg::kDbNotOpen);
    return {*dbMain, *traMain, *setAttachments, *sqlValue};
}

dataset::SingleValue TForm1::SqlToValue(const std::string& sql,
                                        const std::vector<dataset::SqlParam>& params) {
    return dataset::SqlToValue(*sqlValue, sql, params);
}

void TForm1::FormCreate() {
    sqlValue = std::make_unique<dataset::SqlStatement>();
    sqlValue->setTransaction(traMain.get());
    sqlValue->setDatabase(dbMain.get());
}

void TForm1::FormDestroy() { sqlValue.reset(); }

std::string TForm1::databasePath() { return bytesOf(edtPathtoDB->text()); }

std::string TForm1::folderText() { return bytesOf(edtPathtoBLOB->text()); }

void TForm1::setImportEnabled(bool enabled) { tbnInsertIntoDB->setEnabled(enabled); }

void TForm1::setHourglass(bool hourglass) {
    if (hourglass) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void TForm1::showMessage(const std::string& text) {
    if (closeRequested_) return;
    // The box stops the run: what it has shown so far stays on the screen meanwhile.
    progress_->paintNow();
    prompts_.messageBox(applicationTitle(), QString::fromStdString(text));
}

void TForm1::processEvents() {
    progress_->paintIfDue();
    QCoreApplication::processEvents();
}

void TForm1::resetTotal() { progress_->resetTotal(); }

void TForm1::setRange(std::int32_t max) { progress_->setRange(max); }

void TForm1::countAndShow(std::optional<std::int32_t> fileSize, runs::Operation operation) {
    progress_->countAndShow(fileSize, operation);
}

void TForm1::step() { progress_->step(); }

void TForm1::finish(runs::Operation operation) { progress_->finish(operation); }

void TForm1::closeEvent(QCloseEvent* event) {
    if (runsUnderWay_ > 0) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange && progress_) progress_->refreshDecimalSeparator();
    QWidget::changeEvent(event);
}

TForm1::RunUnderWay::RunUnderWay(TForm1& window) : window_(window) { ++window_.runsUnderWay_; }

TForm1::RunUnderWay::~RunUnderWay() {
    // A run that stops on a failure leaves its last state on the screen before the error box.
    window_.progress_->paintNow();
    if (--window_.runsUnderWay_ == 0 && window_.closeRequested_) window_.close();
}

}  // namespace app
