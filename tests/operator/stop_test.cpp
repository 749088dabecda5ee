// The clean stop: what players and the console see when the server is told to stop.

#include <signal.h>

#include <chrono>
#include <cstdio>

#include "operator/OperatorSupport.h"
#include "support/Levels.h"

namespace {

struct StopCase {
    int signal;
    const char* name;
    bool parentIgnoresIt;  // as a shell leaves SIGINT for a job started with &
};

TEST(Stop, EachStopSignalTellsEveryPlayerAndExitsWithZero) {
    const StopCase cases[] = {
        {SIGTERM, "SIGTERM", false},
        {SIGINT, "SIGINT", false},
        {SIGHUP, "SIGHUP", false},
        {SIGINT, "SIGINT", true},
        {SIGHUP, "SIGHUP", true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.parentIgnoresIt ? ", ignored by the parent" : ""));
        ServerProcess server;
        if (c.parentIgnoresIt) server.ignoredSignals = {c.signal};
        ASSERT_TRUE(server.start(closedRoom())) << server.output;
        Listener ann;
        Listener bob;
        ASSERT_TRUE(ann.join(server.port, "ann"));
        ASSERT_TRUE(bob.join(server.port, "bob"));

        const auto sent = std::chrono::steady_clock::now();
        server.signal(c.signal);
        ASSERT_EQ(server.waitStatus(kWaitMs), 0) << server.output << server.errors;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - sent)
                            .count();
        std::printf("stop on %s: exit after %lld ms\n", c.name, static_cast<long long>(ms));

        EXPECT_TRUE(ann.hears("Server shutting down"));
        EXPECT_TRUE(bob.hears("Server shutting down"));
        const std::string last = "bob joined\nServer shutting down (" + std::string(c.name) + ")\n";
        EXPECT_EQ(server.output.substr(server.output.size() - std::min(server.output.size(),
                                                                      last.size())),
                  last)
            << server.output;
    }
}

TEST(Stop, ASecondSignalEndsTheServerAtOnce) {
    ServerProcess server;
    ASSERT_TRUE(server.start(closedRoom())) << server.output;
    // Held stopped, both signals wait and arrive together: the second one comes before the
    // main loop could carry out the first.
    server.signal(SIGSTOP);
    server.signal(SIGTERM);
    server.signal(SIGINT);
    server.signal(SIGCONT);
    const int status = server.waitStatus(kWaitMs);
    EXPECT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT) << status;
    EXPECT_EQ(server.output.find("Server shutting down"), std::string::npos) << server.output;
}

}  // namespace
