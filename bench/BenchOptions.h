#pragma once

// The benchmarks that run as programs of their own take their options like the server
// and the tools: one options library, -h/--help, --version, "PROGRAM: what is wrong" and
// the usage lines on a bad command line, exit 2.

#include <CLI/CLI.hpp>
#include <iostream>

#include "operator/CommandLine.h"

// An app with the convention of `line`; an option given twice takes its last value.
inline void configureBenchApp(CLI::App& app, const CommandLine& line) {
    configureApp(app, line);
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// -1 when the benchmark is to run; otherwise the exit status after the help, the version
// or a bad command line.
inline int parseBenchOptions(CLI::App& app, const CommandLine& line, int argc, char** argv) {
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome == ParseOutcome::run) return -1;
    return finishParse(parsed, line, std::cout, std::cerr);
}
