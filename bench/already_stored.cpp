// What the watch's question "is this file already stored?" costs: the read at start, then per batch
// the rows committed since (without an index on ORIGINAL_FILENAME) and the look-up of each file of the
// batch, in one read-only transaction as the batch's own. Prints the figures as key|value lines.
//
//   already_stored DATABASE FOLDER ROUNDS
//
// FOLDER holds the batch's files; ISC_USER and ISC_PASSWORD name the account.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/ClientLibrary.h"
#include "db/Database.h"
#include "db/Transaction.h"
#include "verify/AlreadyStored.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: already_stored DATABASE FOLDER ROUNDS\n");
        return 2;
    }
    db::ConnectionSettings settings;
    settings.userName = environment("ISC_USER", "ZELMORAN");
    settings.password = environment("ISC_PASSWORD", "");
    struct File {
        std::string name;
        std::uint64_t size;
        std::string path;
    };
    std::vector<File> batch;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2]))
        batch.push_back({entry.path().filename().string(), entry.file_size(), entry.path().string()});
    const int rounds = std::max(1, std::atoi(argv[3]));
    try {
        db::Database database(db::loadClientLibrary(db::kDefaultClientLibrary), settings);
        db::Transaction transaction(database, db::Transaction::Mode::ReadOnly);
        database.setDefaultTransaction(&transaction);
        database.setDatabaseName(argv[1]);
        database.connect();

        const auto readStart = Clock::now();
        transaction.start();
        auto stored = verify::AlreadyStored::read(database, transaction);
        transaction.commit();
        const double readMs = millisecondsSince(readStart);

        std::vector<double> perBatch;
        std::size_t found = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            transaction.start();
            stored.catchUp(database, transaction);
            found = 0;
            for (const File& file : batch)
                if (stored.find(database, transaction, file.name, file.size, file.path)) ++found;
            transaction.commit();
            perBatch.push_back(millisecondsSince(start));
        }
        std::ranges::sort(perBatch);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("through-index|%s\n", stored.throughIndex() ? "yes" : "no");
        std::printf("rows-held|%zu\n", stored.rowsHeld());
        std::printf("read-ms|%.1f\n", readMs);
        std::printf("batch-files|%zu\n", batch.size());
        std::printf("batch-found|%zu\n", found);
        std::printf("batch-ms-median|%.2f\n", perBatch[perBatch.size() / 2]);
        std::printf("batch-ms-max|%.2f\n", perBatch.back());
        std::printf("peak-rss-kb|%ld\n", usage.ru_maxrss);
        database.disconnect();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "already_stored: %s\n", failure.what());
        return 1;
    }
    return 0;
}
