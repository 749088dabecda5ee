#pragma once

// Results in assertions: a fault fails the assertion with its line and reason.

#include <gtest/gtest.h>

#include <string>

#include "net/Result.h"

template <typename T>
::testing::AssertionResult succeeded(const Result<T>& result) {
    if (result) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.fault->line << " (" << result.fault->reason << ")";
}

// The reason a result failed, "" when it did not.
template <typename T>
std::string reasonOf(const Result<T>& result) {
    return result ? std::string() : result.fault->reason;
}
