#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What kept something from being done, as a program's entry point reports it: the line
// for standard output (a fatal line reads as it always has) and the reason for standard
// error. The library returns it; only the entry points print it and end the process.
struct Fault {
    std::string line;
    std::string reason;
};

// A value, or the fault that kept it from being made: the one way the library says that
// something failed.
template <typename T = void>
struct [[nodiscard]] Result {
    T value{};
    std::optional<Fault> fault;

    Result() = default;
    Result(T made) : value(std::move(made)) {}
    Result(Fault why) : fault(std::move(why)) {}
    bool ok() const { return !fault.has_value(); }
    explicit operator bool() const { return ok(); }
};

template <>
struct [[nodiscard]] Result<void> {
    std::optional<Fault> fault;

    Result() = default;
    Result(Fault why) : fault(std::move(why)) {}
    bool ok() const { return !fault.has_value(); }
    explicit operator bool() const { return ok(); }
};

// "WHAT: " and the system's description of the error number, as a fault's reason says it.
inline std::string withErrno(std::string_view what, int error) {
    std::string text(what);
    text += ": ";
    text += std::strerror(error);
    return text;
}
