// A service folder of its own with the fake engine defined as the engine's
// service, and hooks that record the sleeps on a tick of their own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/enginelaunch/engine_service.h"
#include "platform/core/tests/temp_dir.h"
#include "platform/proc/service_control.h"

namespace engine::testing {

class ServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VT_SERVICE_DIR", services.path().c_str(), 1);
        vt::SetServiceDirectory("");
    }
    void TearDown() override {
        // End the service programs the test left running.
        for (const auto& entry : std::filesystem::directory_iterator(services.path())) {
            if (entry.path().extension() != ".status")
                continue;
            std::ifstream note(entry.path());
            std::string line;
            while (std::getline(note, line))
                if (line.rfind("pid=", 0) == 0 && std::atoi(line.c_str() + 4) > 0)
                    kill(std::atoi(line.c_str() + 4), SIGKILL);
        }
        unsetenv("VT_SERVICE_DIR");
    }

    void Define(const std::string& arguments, DWORD wait_hint, bool report = true) {
        services.Write("vantorHttpSvr.service", std::string("command=\"") + FAKE_ENGINE_PATH +
                                                    "\" " + arguments +
                                                    "\nwait_hint=" + std::to_string(wait_hint) +
                                                    (report ? "\nreport_status=1\n" : "\n"));
    }

    // Each sleep waits a little for real (the fake engine is a real process
    // that needs a moment to report or end) and moves our tick by its length.
    EngineServiceHooks Hooks() {
        EngineServiceHooks hooks;
        hooks.sleep = [this](DWORD ms) {
            sleeps.push_back(ms);
            tick += ms;
            usleep(real_wait_us);
        };
        hooks.tick = [this] { return tick; };
        hooks.print = [this](const std::string& text) { out += text; };
        hooks.now_seconds = [this] { return now; };
        return hooks;
    }

    // Stops the service, waiting as long as its program takes to end.
    int StopService() {
        EngineServiceHooks hooks;
        DWORD own_tick = 0;
        hooks.sleep = [&own_tick](DWORD) {
            ++own_tick;
            usleep(20000);
        };
        hooks.tick = [&own_tick] { return own_tick; };
        hooks.print = [](const std::string&) {};
        return EngineService(L"", hooks).StopEngineService();
    }

    vt::testing::TempDir services;
    std::vector<DWORD> sleeps;
    DWORD tick = 5000;
    long long now = 1371234567;
    useconds_t real_wait_us = 40000;
    std::string out;
};

}  // namespace engine::testing
