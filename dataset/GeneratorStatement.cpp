/*
 * Builds the one-row query that advances a generator by the increment and returns its new value,
 * with the name written as the SQL dialect demands.
 */
#include "dataset/GeneratorStatement.h"

#include <ibase.h>

#include "db/AsciiUpper.h"

namespace dataset {

std::string generatorStatement(const std::string& generator, int increment, unsigned short dialect) {
    std::string name;
    if (dialect >= SQL_DIALECT_V6) {
        name = "\"";
        for (char c : generator) {
            name += c;
            // A quote inside the name is doubled so that it does not end the identifier: A"B
            // becomes "A""B".
            if (c == '"') name += '"';
        }
        name += '"';
    } else {
        const auto first = generator.find_first_not_of(' ');
        const auto last = generator.find_last_not_of(' ');
        name = first == std::string::npos ? std::string()
                                          : db::upperAscii(generator.substr(first, last - first + 1));
    }
    return "SELECT GEN_ID(" + name + ", " + std::to_string(increment) + ") FROM RDB$DATABASE";
}

}  // namespace dataset
