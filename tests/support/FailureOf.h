#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testsupport {

// The message of the Error the action throws; a test failure when it throws none.
template <typename Error>
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

}  // namespace testsupport
