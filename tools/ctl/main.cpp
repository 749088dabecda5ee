// cubearena-ctl [--control PATH] COMMAND...: one command to a running server on its
// control socket, the answer on standard output.

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "operator/CommandLine.h"
#include "shell/ControlClient.h"

namespace {

const CommandLine kCtlLine{
    "cubearena-ctl",
    "usage: cubearena-ctl [--control PATH] [--help] [--version] COMMAND...\n",
    "Sends one command to a cubearena-server started with --control PATH and prints\n"
    "its answer. The words of COMMAND are joined by blanks into one line.\n"
    "\n"
    "commands: status, kick ID, say TEXT, quit\n"
    "\n"
    "options:\n"
    "  --control PATH   the server's control socket (default: /run/cubearena/control,\n"
    "                   the service's)\n"
    "  -h, --help       show this text\n"
    "  --version        show the version\n"
    "\n"
    "exit status: 0 when the server answered, 1 when no server answered, 2 for a bad\n"
    "command line.\n"};

struct CtlOptions {
    std::string path = kDefaultControlPath;
    std::string line;  // the command's words joined by spaces
};

Result<Parsed<CtlOptions>> parseOptions(int argc, char** argv) {
    Parsed<CtlOptions> made;
    CLI::App app;
    configureApp(app, kCtlLine);
    std::vector<std::string> words;
    app.add_option("--control", made.options.path);
    app.add_option("COMMAND", words)->required();
    const ParseResult parsed = parseArguments(app, argc, argv);
    if (parsed.outcome != ParseOutcome::run) return unlessRun<CtlOptions>(parsed, kCtlLine);
    std::string& line = made.options.line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    if (line.find('\n') != std::string::npos) {
        return usageFault(kCtlLine, "COMMAND is one line: it holds a line feed");
    }
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    const Result<Parsed<CtlOptions>> parsed = parseOptions(argc, argv);
    if (const std::optional<int> status = stopsHere(parsed, std::cout, std::cerr)) return *status;
    const ControlReply reply = askControl(parsed.value.options.path, parsed.value.options.line);
    for (const std::string& text : reply.lines) std::cout << text << "\n";
    std::cout << std::flush;
    if (!reply.answered) {
        std::cerr << kCtlLine.program << ": " << reply.answered.fault->reason << std::endl;
        return 1;
    }
    return 0;
}
