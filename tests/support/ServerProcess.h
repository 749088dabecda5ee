#pragma once

// Runs the real server as a subprocess from a folder of its own, with the level the
// test gives it in Resources/mapdata beside the executable, and reads its console:
// standard output in `output`, standard error in `errors`, standard input a pipe.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

// Under AddressSanitizer freed blocks wait in a quarantine of 256 MB by default, so a
// server that frees a tick's queue sixty times a second would show the quarantine, not
// itself, in its memory; the servers tests start get a smaller one.
inline void limitServerQuarantine() {
#if defined(__SANITIZE_ADDRESS__)
    const char* current = std::getenv("ASAN_OPTIONS");
    std::string options = current != nullptr ? current : "";
    if (options.find("quarantine_size_mb=") != std::string::npos) return;
    if (!options.empty()) options += ':';
    options += "quarantine_size_mb=32";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
}

struct ServerProcess : Subprocess {
    std::filesystem::path dir;
    uint16_t port = 0;  // once start has read it from the listening line
    // Set before launch: the command the server runs under (e.g. ip netns exec NS).
    std::vector<std::string> launcher;

    ServerProcess() {
        separateErrors = true;
        withInput = true;
    }
    ~ServerProcess() {
        stop();
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

    // Lays out the folder; a null level leaves Resources/ out.
    bool prepare(const std::string* levelText, const std::string& binary = CUBEARENA_SERVER_PATH) {
        char pattern[] = "/tmp/cubearena-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return false;
        dir = pattern;
        std::error_code error;
        std::filesystem::copy_file(binary, dir / "cubearena-server", error);
        if (error) return false;
        if (levelText != nullptr) {
            std::filesystem::create_directories(dir / "Resources", error);
            std::ofstream(dir / "Resources" / "mapdata", std::ios::binary) << *levelText;
        }
        return !error;
    }

    // Runs the prepared server with these command-line arguments.
    bool launch(const std::vector<std::string>& args) {
        limitServerQuarantine();
        std::vector<std::string> argv = launcher;
        argv.push_back((dir / "cubearena-server").string());
        argv.insert(argv.end(), args.begin(), args.end());
        return spawn(argv);
    }

    // Starts a server on an ephemeral port, with these options before the port, and waits
    // for its listening line.
    bool start(const std::string& levelText, std::vector<std::string> options = {}) {
        options.push_back("0");
        if (!prepare(&levelText) || !launch(options)) return false;
        const std::string marker = "Server is listening on port ";
        const std::string head = linesThrough(marker, 10000);
        if (head.empty()) return false;
        const std::string digits = head.substr(head.rfind(marker) + marker.size());
        if (digits.find_first_of("0123456789") != 0) return false;
        port = static_cast<uint16_t>(std::stoi(digits));
        return port != 0;
    }
};
