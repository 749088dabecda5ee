// The tree's layers, held by the sources and by the built library: nothing includes a
// module of a higher layer, and no library module ends the process or writes to the
// console but those whose work that is.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each module's layer, lowest first: a module includes only modules of its own layer or
// below. A folder's layer holds for all its modules but those named on their own. The
// shell and the operator's surface sit side by side: the shell's console and control
// socket read the operator's commands, and the operator's lines go out through the
// shell's console.
int layerOf(const std::string& module) {
    static const std::map<std::string, int> modules = {
        {"core/Messages", 3},     // the wire's records, shared by the game and the shell
        {"game/WireKinds", 3},    // the table of the wire's kinds, under the records
        {"core/Timing", 5},       // the clock
        {"core/NetworkInfo", 6},  // the socket, with the shell
        {"core/Server", 8},       // the one object that owns the game and the shell
        {"shell/MainLoop", 8},    // what main runs between two ticks, on the Server
        {"core/main", 9},
    };
    static const std::map<std::string, int> folders = {
        {"math", 0}, {"net", 0}, {"world", 1}, {"player", 2},
        {"game", 4}, {"shell", 6}, {"operator", 6},
    };
    if (auto m = modules.find(module); m != modules.end()) return m->second;
    const std::string folder = module.substr(0, module.find('/'));
    if (auto f = folders.find(folder); f != folders.end()) return f->second;
    ADD_FAILURE() << module << " is in no layer: give its folder one here";
    return 0;
}

// Includes that still reach up, each with what removes it; none now.
const std::set<std::string> kKnownUpward = {};

std::string moduleOf(const fs::path& file) {
    const fs::path relative = fs::relative(file, fs::path(CUBEARENA_SOURCE_DIR) / "src");
    return (relative.parent_path() / relative.stem()).generic_string();
}

TEST(Layering, NoModuleIncludesAHigherLayer) {
    std::vector<std::string> upward;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(CUBEARENA_SOURCE_DIR) / "src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        const std::string from = moduleOf(entry.path());
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::string prefix = "#include \"";
            if (line.rfind(prefix, 0) != 0) continue;
            const std::string header = line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());
            const std::string to = header.substr(0, header.rfind('.'));
            if (to.find('/') == std::string::npos || to == from) continue;
            const std::string edge = from + " -> " + to;
            if (layerOf(to) > layerOf(from) && kKnownUpward.count(edge) == 0) upward.push_back(edge);
        }
    }
    EXPECT_TRUE(upward.empty()) << [&] {
        std::string text;
        for (const std::string& edge : upward) text += edge + "\n";
        return text;
    }();
}

// The symbols by which an object ends the process or writes to the console: C's by
// name, ours by their mangled names' start, whatever their parameters.
const std::set<std::string> kEndsTheProcess = {"exit", "_exit", "_Exit", "abort", "quick_exit"};
const std::set<std::string> kPrintsByName = {"printf", "puts", "putchar", "perror",
                                             "_ZSt4cout", "_ZSt4cerr", "_ZSt4clog"};
const char* const kOurPrinters[] = {"_Z9printLine",   "_Z14printErrorLine", "_Z17printReservedLine",
                                    "_Z11printReason", "_Z10printFault",    "_Z13reportFailure"};

bool prints(const std::string& symbol) {
    if (kPrintsByName.count(symbol) != 0) return true;
    for (const char* printer : kOurPrinters) {
        const std::string start(printer);
        // The name's length leads it, so a longer name never matches.
        if (symbol.rfind(start, 0) == 0) return true;
    }
    return false;
}

// The library's objects that may print, and why; none may end the process.
const std::map<std::string, std::string> kMayPrint = {
    {"Console.cpp.o", "the console's writer"},
    {"Reasons.cpp.o", "the reason and fault lines the entry points print"},
    {"Server.cpp.o", "the record sizes at start-up, and each outbox's lines"},
    {"NetworkInfo.cpp.o", "the port line at start-up, and the socket's failures"},
    {"Receiver.cpp.o", "the queue's drops"},
    {"MainLoop.cpp.o", "the health line and the console commands' answers"},
    {"Admin.cpp.o", "the console reader's notice that a terminal's end of input is ignored"},
    {"Player.cpp.o", "the player's own print functions"},
    {"Matrix.cpp.o", "the math types' printing"},
    {"Quaternion.cpp.o", "the math types' printing"},
    {"Vector.cpp.o", "the math types' printing"},
    {"Box.cpp.o", "the math types' printing"},
};

// Each object of the library with a symbol it takes from elsewhere, as nm lists them.
struct Reference {
    std::string object;
    std::string symbol;
};

std::vector<Reference> undefinedSymbols() {
    const std::string command =
        std::string(CUBEARENA_NM) + " -A -u '" + CUBEARENA_LIBRARY_PATH + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<Reference> references;
    if (pipe == nullptr) return references;
    const size_t archive = std::string(CUBEARENA_LIBRARY_PATH).size() + 1;
    char buffer[4096];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        // "ARCHIVE:OBJECT: U SYMBOL"
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const size_t symbolAt = line.rfind(' ');
        const size_t objectEnd = line.find(':', archive);
        if (symbolAt == std::string::npos || objectEnd == std::string::npos) continue;
        references.push_back({line.substr(archive, objectEnd - archive), line.substr(symbolAt + 1)});
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return references;
}

std::string lines(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& f : faults) text += f + "\n";
    return text;
}

TEST(Layering, NoLibraryModuleEndsTheProcessAndOnlyTheShellPrints) {
    std::vector<std::string> faults;
    std::set<std::string> objects;
    for (const Reference& ref : undefinedSymbols()) {
        objects.insert(ref.object);
        const bool ends = kEndsTheProcess.count(ref.symbol) != 0;
        if (ends || (prints(ref.symbol) && kMayPrint.count(ref.object) == 0)) {
            faults.push_back(ref.object + ": " + ref.symbol);
        }
    }
    EXPECT_GT(objects.size(), 20u) << "nm listed the library's objects";
    EXPECT_TRUE(faults.empty()) << lines(faults);
}

// The calls by which an object reads or writes files, C's by name and the streams' by
// their mangled names' start.
const std::set<std::string> kFileCalls = {"open",  "open64", "openat", "read",  "pread", "fopen",
                                          "fopen64", "fread", "fstat", "fstat64", "stat", "stat64",
                                          "opendir", "mmap", "mmap64"};
const char* const kFileStreams[] = {"_ZNSt14basic_ifstream", "_ZNSt14basic_ofstream",
                                    "_ZNSt13basic_fstream"};

TEST(Layering, TheGameTouchesNoFiles) {
    std::set<std::string> game;
    for (const auto& entry : fs::directory_iterator(fs::path(CUBEARENA_SOURCE_DIR) / "src" / "game")) {
        if (entry.path().extension() == ".cpp") game.insert(entry.path().filename().string() + ".o");
    }
    ASSERT_FALSE(game.empty());
    std::vector<std::string> faults;
    std::set<std::string> listed;
    for (const Reference& ref : undefinedSymbols()) {
        if (game.count(ref.object) == 0) continue;
        listed.insert(ref.object);
        bool file = kFileCalls.count(ref.symbol) != 0;
        for (const char* stream : kFileStreams) file = file || ref.symbol.rfind(stream, 0) == 0;
        if (file) faults.push_back(ref.object + ": " + ref.symbol);
    }
    EXPECT_EQ(listed, game) << "nm listed the game's objects";
    EXPECT_TRUE(faults.empty()) << lines(faults);
}

}  // namespace
