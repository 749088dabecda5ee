#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "net/Result.h"

namespace CLI {
class App;
}

// The command-line convention of the server and the tools, on one options library:
// -h and --help print the help text and --version "PROGRAM VERSION" to standard output,
// exit 0; a bad command line prints "PROGRAM: what is wrong" and the usage lines to
// standard error, exit 2.
constexpr int kUsageExitStatus = 2;

struct CommandLine {
    std::string program;  // as messages name it
    std::string usage;    // the "usage: ..." lines, each ending in a line feed
    std::string help;     // what --help prints after the usage lines
};

enum class ParseOutcome { run, help, version, error };

struct ParseResult {
    ParseOutcome outcome = ParseOutcome::run;
    std::string error;  // for ParseOutcome::error, without the program's name
};

// A command line that asks the program to stop before it runs (help, version): the text
// for standard output and the exit status.
struct EarlyExit {
    int status = 0;
    std::string text;
};

// What a good command line asks for: run with `options`, or end now as `exit` says.
// A bad one comes back as a Fault: `line` for standard output (empty for most programs),
// `reason` for standard error ("PROGRAM: what is wrong" and the usage lines).
template <typename Options>
struct Parsed {
    Options options{};
    std::optional<EarlyExit> exit;
};

// Adds -h/--help and --version to `app` and makes its help the text of `line`.
void configureApp(CLI::App& app, const CommandLine& line);
// Parses argv (argv[0] the program); the library reports by throwing and this is
// the one place that catches. Values are checked by the caller after a run outcome.
ParseResult parseArguments(CLI::App& app, int argc, const char* const* argv);
ParseResult parseArguments(CLI::App& app, const std::vector<std::string>& args);
// The exit a help or version outcome asks for; nothing for a run (or an error) outcome.
std::optional<EarlyExit> earlyExit(const ParseResult& result, const CommandLine& line);
// The fault of a bad command line that says `what`; `outLine` goes to standard output.
Fault usageFault(const CommandLine& line, const std::string& what, std::string outLine = {});
// Parsed<Options> from a parse outcome that is not run: the early exit or the usage fault.
template <typename Options>
Result<Parsed<Options>> unlessRun(const ParseResult& result, const CommandLine& line,
                                  std::string outLine = {}) {
    if (result.outcome == ParseOutcome::error) {
        return usageFault(line, result.error, std::move(outLine));
    }
    return Parsed<Options>{{}, earlyExit(result, line)};
}

// For entry points: prints what a parse that does not run asks for and gives the exit
// status; nothing when the program is to run with parsed.value.options.
template <typename Options>
std::optional<int> stopsHere(const Result<Parsed<Options>>& parsed, std::ostream& out,
                             std::ostream& err) {
    if (!parsed) {
        if (!parsed.fault->line.empty()) out << parsed.fault->line << std::endl;
        err << parsed.fault->reason << std::flush;
        return kUsageExitStatus;
    }
    if (!parsed.value.exit) return std::nullopt;
    out << parsed.value.exit->text << std::flush;
    return parsed.value.exit->status;
}
