/*
 * Tells a preloaded recorder, through the child's environment, which folder to watch and where to
 * log, then turns the logs into lines a test can compare. The variables must be in place before
 * the child starts. calls() and statements() read the logs afresh each time, and a log that does
 * not exist gives an empty list.
 */
#include "tests/support/CallRecording.h"

#include <map>
#include <sstream>

#include "tests/support/Files.h"

namespace testsupport {

// The folder must exist already, since canonical throws otherwise.
CallRecording::CallRecording(const std::filesystem::path& folder, std::string fault)
    : folder_(std::filesystem::canonical(folder)), fault_(std::move(fault)) {}

std::vector<std::pair<std::string, std::string>> CallRecording::environment() const {
    return {{"LD_PRELOAD", QUORVANE_FS_RECORDER},
            {"QUORVANE_FSREC_UNDER", folder_.string()},
            {"QUORVANE_FSREC_LOG", (logDir_.path() / "calls").string()},
            {"QUORVANE_FSREC_SQL", (logDir_.path() / "statements").string()},
            {"QUORVANE_FSREC_FAULT", fault_}};
}

std::vector<std::string> CallRecording::calls() const {
    const std::string prefix = folder_.string() + "/";
    std::map<std::string, std::string> temporary;
    // With the folder /t/x, the word /t/x becomes ".", /t/x/a.jpg becomes a.jpg, and a hidden
    // /t/x/.p becomes tmp1 if a create line named it first, but stays .p if none did.
    auto shown = [&](const std::string& word, bool created) {
        std::string name = word == folder_.string() ? "." : word;
        if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
        if (name.empty() || name[0] != '.' || name == ".") return name;
        if (created && !temporary.contains(name))
            temporary.emplace(name, "tmp" + std::to_string(temporary.size() + 1));
        const auto known = temporary.find(name);
        return known == temporary.end() ? name : known->second;
    };

    std::vector<std::string> lines;
    std::istringstream log(readBytes(logDir_.path() / "calls").value_or(""));
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::string verb, word, shownLine;
        words >> verb;
        shownLine = verb;
        while (words >> word) shownLine += " " + shown(word, verb == "create");
        lines.push_back(shownLine);
    }
    return lines;
}

std::vector<std::string> CallRecording::statements() const {
    std::vector<std::string> lines;
    std::istringstream log(readBytes(logDir_.path() / "statements").value_or(""));
    std::string line;
    while (std::getline(log, line)) lines.push_back(line);
    return lines;
}

}  // namespace testsupport
