// A service folder of its own with the fake engine defined as the engine's
// service, and hooks that record the sleeps on a tick of their own.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

    // Each sleep moves our tick by its length and waits a little for real (the fake engine is
    // a real process that needs a moment to report or end); with `settle_start`, until the
    // service has left start-pending, however long that takes on a busy machine (a minute at
    // most over all the sleeps, a guard: a service stuck there fails the test, not ctest).
    EngineServiceHooks Hooks() {
        EngineServiceHooks hooks;
        hooks.sleep = [this, give_up = std::optional<std::chrono::steady_clock::time_point>()](
                          DWORD ms) mutable {
            sleeps.push_back(ms);
            tick += ms;
            if (!settle_start) {
                usleep(real_wait_us);
                return;
            }
            if (!give_up)
                give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (ServiceState() == SERVICE_START_PENDING &&
                   std::chrono::steady_clock::now() < *give_up)
                usleep(10000);
        };
        hooks.tick = [this] { return tick; };
        hooks.print = [this](const std::string& text) { out += text; };
        hooks.now_seconds = [this] { return now; };
        return hooks;
    }

    // The engine service's state as the service manager reports it; 0 when it cannot say.
    static DWORD ServiceState() {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service =
            manager ? OpenServiceW(manager, kEngineServiceName, SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS status{};
        const bool known = service != nullptr && QueryServiceStatus(service, &status);
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
        return known ? status.dwCurrentState : 0;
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
    bool settle_start = false;
    std::string out;
};

}  // namespace engine::testing
