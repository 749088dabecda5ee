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

// Parses argv into the options bound to `app`: the early exit or the usage fault it asks
// for, or nothing to say when the benchmark is to run with them. For a main that binds
// its options itself; a parseOptions of its own returns Parsed<Options> with them.
inline Result<Parsed<bool>> parseBenchOptions(CLI::App& app, const CommandLine& line, int argc,
                                              char** argv) {
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<bool>(parsed, line);
    return Parsed<bool>{true, std::nullopt};
}
