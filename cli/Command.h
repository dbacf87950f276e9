#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <string>
#include <vector>

namespace cli {

// What every command takes: the database, the folder and the output format.
struct CommonArguments {
    std::string database;
    std::string folder;
    bool json = false;
};

// One sub-command: its name, a line for the program's help, a description, its own options, and the run.
class Command {
  public:
    Command(QString name, QString summary, QString description);
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const QString& name() const noexcept { return name_; }
    const QString& summary() const noexcept { return summary_; }
    const QString& description() const noexcept { return description_; }

    // Whether a SIGINT or SIGTERM stops the command between two entries (cli/Interrupt.h) rather
    // than ending the process where it stands.
    virtual bool stopsBetweenEntries() const { return false; }

    // Parses the arguments that follow the command's name and runs it; gives the exit code.
    int execute(const std::vector<std::string>& arguments);

  protected:
    virtual QList<QCommandLineOption> options() const { return {}; }
    virtual int run(const CommonArguments& common, const QCommandLineParser& parser) = 0;
    // A remark for the person at the terminal, on stderr; the results on stdout stay as they are.
    void note(const std::string& text) const;

  private:
    std::string helpText(const QCommandLineParser& parser) const;

    QString name_;
    QString summary_;
    QString description_;
};

}  // namespace cli
