// Times one import or one extraction through the window's own click handlers,
// with every prompt answered at once, and prints one line of key=value figures:
//
//   quorvane_bench import|extract DATABASE FOLDER [--server-pid PID]
//
// DATABASE is a local path (embedded engine) or host[/port]:path (server).
// The user is ISC_USER (ZELMORAN when unset), the password ISC_PASSWORD (none
// when unset): credentials never appear on the command line.
//
// The import reads the *.jpg files of FOLDER; the extraction writes into
// FOLDER. A run that does not end in the closing message, or an import that
// logs a failed file, makes the bench fail instead of printing figures of a
// run that did less than it should. The time covers the handler from its
// first step (connecting) to its last (the closing message), as a user waits
// for it; peak memory is the VmHWM of this process and, with --server-pid,
// of the server that served the run.

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QString>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Prompts.h"
#include "app/TForm1.h"
#include "db/ConnectionSettings.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kImportFinished = "Импортирането приключи успешно";
constexpr const char* kExtractionFinished = "Изваждането приключи успешно";

// Answers every box at once and keeps what it said, for the checks after the run.
class AnsweringPrompts final : public app::Prompts {
  public:
    void messageBox(const QString&, const QString& text) override { messages.push_back(text.toStdString()); }
    void errorBox(const QString&, const QString& text) override { errors.push_back(text.toStdString()); }
    std::optional<QString> openDatabaseFile(QWidget*, const QString&) override { return std::nullopt; }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
};

enum class Operation { Import, Extract };

struct Options {
    Operation operation = Operation::Import;
    std::string database;
    std::string folder;
    long serverPid = 0;
};

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: quorvane_bench import|extract DATABASE FOLDER [--server-pid PID]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--server-pid" && i + 1 < args.size()) {
            options.serverPid = std::strtol(args[++i].c_str(), nullptr, 10);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3) usage();
    if (positional[0] == "import") {
        options.operation = Operation::Import;
    } else if (positional[0] == "extract") {
        options.operation = Operation::Extract;
    } else {
        usage();
    }
    options.database = positional[1];
    options.folder = positional[2];
    return options;
}

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// A field of /proc/<pid>/status in kB; 0 when the process or the field is not there.
long statusKb(const std::string& pid, const std::string& field) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

bool isJpg(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".jpg";
}

struct FolderTotal {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

FolderTotal folderTotal(const fs::path& folder, bool onlyJpg) {
    FolderTotal total;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file() || (onlyJpg && !isJpg(entry.path()))) continue;
        ++total.files;
        total.bytes += entry.file_size();
    }
    return total;
}

std::string readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void setEdit(app::TForm1& form, const char* name, const std::string& bytes) {
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
    if (edit == nullptr) throw std::runtime_error(std::string("the window has no ") + name);
    edit->setText(QFile::decodeName(QByteArray::fromStdString(bytes)));
}

// The run must have ended as a complete run does: one closing message, no error box.
void requireCompleteRun(const AnsweringPrompts& prompts, const char* closing) {
    for (const auto& error : prompts.errors) std::fprintf(stderr, "error box: %s\n", error.c_str());
    for (const auto& message : prompts.messages) {
        if (message.rfind(closing, 0) != 0) std::fprintf(stderr, "message box: %s\n", message.c_str());
    }
    if (!prompts.errors.empty() || prompts.messages.size() != 1 || prompts.messages[0].rfind(closing, 0) != 0)
        throw std::runtime_error("the run did not complete");
}

double cpuSeconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    // Where the import writes its error log; nothing of the user's is touched.
    const fs::path home = fs::temp_directory_path() / ("quorvane-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    AnsweringPrompts prompts;
    app::Application application(qtArgc, qtArgv, prompts);

    db::ConnectionSettings settings;
    settings.userName = environmentOr("ISC_USER", "ZELMORAN");
    settings.password = environmentOr("ISC_PASSWORD", "");

    int exitCode = 0;
    try {
        FolderTotal total;
        if (options.operation == Operation::Import) total = folderTotal(options.folder, true);

        app::TForm1 form(settings, prompts);
        form.show();
        setEdit(form, "edtPathtoDB", options.database);
        // The extraction puts nothing between the folder text and the file name.
        setEdit(form, "edtPathtoBLOB",
                options.operation == Operation::Import ? options.folder : options.folder + "/");
        QCoreApplication::processEvents();
        const long baseRss = statusKb("self", "VmRSS");

        const auto start = std::chrono::steady_clock::now();
        if (options.operation == Operation::Import) {
            form.tbnInsertIntoDBClick();
        } else {
            form.btnExtractFromDbClick();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        const long clientHwm = statusKb("self", "VmHWM");
        const long serverHwm =
            options.serverPid > 0 ? statusKb(std::to_string(options.serverPid), "VmHWM") : 0;

        if (options.operation == Operation::Import) {
            requireCompleteRun(prompts, kImportFinished);
            const std::string log = readWhole(home / "error_log_file.txt");
            if (!log.empty()) {
                std::fprintf(stderr, "files that failed:\n%s", log.c_str());
                throw std::runtime_error("some files were not imported");
            }
        } else {
            requireCompleteRun(prompts, kExtractionFinished);
            total = folderTotal(options.folder, false);
        }

        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf(
            "quorvane_bench op=%s files=%llu bytes=%llu seconds=%.3f MB/s=%.2f files/s=%.1f "
            "base_rss_kb=%ld client_hwm_kb=%ld server_hwm_kb=%ld user_s=%.2f sys_s=%.2f\n",
            options.operation == Operation::Import ? "import" : "extract",
            static_cast<unsigned long long>(total.files), static_cast<unsigned long long>(total.bytes),
            seconds, static_cast<double>(total.bytes) / seconds / 1e6,
            static_cast<double>(total.files) / seconds, baseRss, clientHwm, serverHwm,
            cpuSeconds(usage.ru_utime), cpuSeconds(usage.ru_stime));
        std::fflush(stdout);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "quorvane_bench: %s\n", failure.what());
        exitCode = 1;
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return exitCode;
}
