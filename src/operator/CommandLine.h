#pragma once

#include <ostream>
#include <string>
#include <vector>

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

// Adds -h/--help and --version to `app` and makes its help the text of `line`.
void configureApp(CLI::App& app, const CommandLine& line);
// Parses argv (argv[0] the program); the library reports by throwing and this is
// the one place that catches. Values are checked by the caller after a run outcome.
ParseResult parseArguments(CLI::App& app, int argc, const char* const* argv);
ParseResult parseArguments(CLI::App& app, const std::vector<std::string>& args);
// Prints what a help, version or error outcome asks for and returns the exit status.
int finishParse(const ParseResult& result, const CommandLine& line, std::ostream& out,
                std::ostream& err);
// "PROGRAM: what" and the usage lines on err; returns kUsageExitStatus.
int usageError(const CommandLine& line, const std::string& what, std::ostream& err);
