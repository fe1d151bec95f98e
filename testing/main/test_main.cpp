// The main() of every test binary. Each test process gets a private runtime
// folder and registry, so the windows, named objects and sockets one test
// announces are never found by another test running at the same time, and no
// test touches the user's real registry. Child processes inherit both through
// the environment, so cross-process tests still meet each other.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    char folder[] = "/tmp/vt-test-XXXXXX";
    const bool isolated = mkdtemp(folder) != nullptr;
    if (isolated) {
        setenv("XDG_RUNTIME_DIR", folder, 1);
        if (getenv("VT_REGISTRY_DIR") == nullptr) {
            const std::string registry = std::string(folder) + "/registry";
            setenv("VT_REGISTRY_DIR", registry.c_str(), 1);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (isolated) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return result;
}
