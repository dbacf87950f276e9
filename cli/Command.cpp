/*
 * Turns the words after a command's name into a run and an exit code. execute parses them with the
 * shared options plus those the derived class gives through options(), answers bad usage and
 * --help itself, and only then calls run. Errors and notes go to stderr, help to stdout.
 */
#include "cli/Command.h"

#include <cstdio>
#include <iostream>

#include "cli/Bytes.h"
#include "cli/ExitCode.h"

namespace cli {

Command::Command(QString name, QString summary, QString description)
    : name_(std::move(name)), summary_(std::move(summary)), description_(std::move(description)) {}

std::string Command::helpText(const QCommandLineParser& parser) const {
    const QString generated = parser.helpText();
    // Qt's text starts with a usage line of its own, so only the part from this heading on is
    // kept. Without the heading indexOf gives -1, and mid(-1) keeps the whole text.
    const qsizetype optionsAt = generated.indexOf(QStringLiteral("Options:"));
    return "Usage: quorvane-cli " + name_.toStdString() + " [options] DATABASE FOLDER\n\n" +
           description_.toStdString() + "\n\n" + generated.mid(optionsAt).toStdString() + "\n" +
           exitCodeHelp();
}

int Command::execute(const std::vector<std::string>& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"}, "Shows this help.");
    const QCommandLineOption json("json", "Prints JSON Lines: one object per entry, then a summary object.");
    parser.addOption(help);
    parser.addOption(json);
    parser.addOptions(options());
    parser.addPositionalArgument("DATABASE", "The database: a file, or host:path on a server.");
    parser.addPositionalArgument("FOLDER", "The folder of the scans.");

    // parse takes the first item for the program's name and skips it, so the user's arguments must
    // start at the second.
    QStringList list{"quorvane-cli " + name_};
    for (const std::string& argument : arguments) list << fromBytes(argument);
    if (!parser.parse(list)) {
        std::cerr << "quorvane-cli " << name_.toStdString() << ": " << toBytes(parser.errorText())
                  << "\nTry 'quorvane-cli " << name_.toStdString() << " --help'.\n";
        return kBadUsage;
    }
    // Tested before the positional arguments are counted, so that --help works without DATABASE
    // and FOLDER.
    if (parser.isSet(help)) {
        std::cout << helpText(parser);
        return kSuccess;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2) {
        std::cerr << "quorvane-cli " << name_.toStdString() << ": expected DATABASE and FOLDER, got "
                  << positional.size() << " argument(s)\nTry 'quorvane-cli " << name_.toStdString()
                  << " --help'.\n";
        return kBadUsage;
    }
    return run(CommonArguments{toBytes(positional[0]), toBytes(positional[1]), parser.isSet(json)}, parser);
}

void Command::note(const std::string& text) const {
    std::cerr << "quorvane-cli " << name_.toStdString() << ": " << text << '\n';
}

}  // namespace cli
