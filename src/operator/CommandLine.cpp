#include "operator/CommandLine.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "operator/Version.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The library's wording for the common mistakes, said the way our programs say it.
std::string describe(const CLI::ParseError& error) {
    const std::string what = error.what();
    const std::string unexpected = "The following argument was not expected: ";
    const std::string unexpectedMany = "The following arguments were not expected: ";
    if (startsWith(what, unexpected) || startsWith(what, unexpectedMany)) {
        // An unknown option's value comes out as an argument of its own: name the option.
        std::istringstream rest(what.substr(what.find(": ") + 2));
        std::string word;
        std::string first;
        while (rest >> word) {
            if (startsWith(word, "-")) return "unknown option \"" + word + "\"";
            if (first.empty()) first = word;
        }
        return "unexpected argument \"" + first + "\"";
    }
    const size_t colon = what.find(": ");
    const std::string option = colon == std::string::npos ? what : what.substr(0, colon);
    if (what.size() > 8 && what.compare(what.size() - 8, 8, " missing") == 0) {
        return option + " needs a value";
    }
    if (what.find("disallowed flag override") != std::string::npos) {
        return "--" + what.substr(0, what.find(' ')) + " takes no value";
    }
    return what;
}

}  // namespace

void configureApp(CLI::App& app, const CommandLine& line) {
    app.name(line.program);
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", line.program + " " + projectVersion());
    const std::string text = line.usage + line.help;
    app.formatter_fn([text](const CLI::App*, std::string, CLI::AppFormatMode) { return text; });
}

ParseResult parseArguments(CLI::App& app, int argc, const char* const* argv) {
    ParseResult result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        result.outcome = ParseOutcome::help;
    } catch (const CLI::CallForAllHelp&) {
        result.outcome = ParseOutcome::help;
    } catch (const CLI::CallForVersion&) {
        result.outcome = ParseOutcome::version;
    } catch (const CLI::ParseError& error) {
        result.outcome = ParseOutcome::error;
        result.error = describe(error);
    }
    return result;
}

ParseResult parseArguments(CLI::App& app, const std::vector<std::string>& args) {
    std::vector<const char*> argv{app.get_name().c_str()};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return parseArguments(app, static_cast<int>(argv.size()), argv.data());
}

std::optional<EarlyExit> earlyExit(const ParseResult& result, const CommandLine& line) {
    switch (result.outcome) {
        case ParseOutcome::help:
            return EarlyExit{0, line.usage + line.help};
        case ParseOutcome::version:
            return EarlyExit{0, line.program + " " + projectVersion() + "\n"};
        case ParseOutcome::error:
        case ParseOutcome::run:
            break;
    }
    return std::nullopt;
}

Fault usageFault(const CommandLine& line, const std::string& what, std::string outLine) {
    return Fault{std::move(outLine), line.program + ": " + what + "\n" + line.usage};
}
