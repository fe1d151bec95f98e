#include "platform/core/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/core/test_settings.h"
#include "platform/core/tests/temp_dir.h"

namespace {

using vt::testing::ScopedEnv;

// The code of a C++ source without its comments (strings and character literals kept, raw
// strings included), each comment's lines kept as empty lines so that line numbers hold.
std::string WithoutComments(const std::string& text) {
    std::string out;
    size_t i = 0;
    const auto copy_until = [&](const std::string& end) {
        const size_t stop = text.find(end, i);
        const size_t to = stop == std::string::npos ? text.size() : stop + end.size();
        out.append(text, i, to - i);
        i = to;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = std::min(text.find("*/", i + 2), text.size());
            for (size_t k = i; k < end; ++k)
                if (text[k] == '\n')
                    out += '\n';
            i = std::min(end + 2, text.size());
        } else if (text.compare(i, 2, "R\"") == 0) {
            const size_t open = text.find('(', i);
            const std::string delimiter = text.substr(i + 2, open - i - 2);
            copy_until(")" + delimiter + "\"");
        } else if (c == '"' || c == '\'') {
            out += c;
            for (++i; i < text.size() && text[i] != c && text[i] != '\n'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    out += text[i++];
                out += text[i];
            }
            if (i < text.size())
                out += text[i++];
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// What reads the environment in C and C++ on this system, however it is reached: getenv,
// secure_getenv, std::getenv, GLib's g_getenv, g_listenv and g_get_environ, the environ
// array under any of its names, a look-up of one of them by name, /proc/self/environ.
const std::regex& EnvironmentRead() {
    static const std::regex read(R"(getenv|listenv|dupenv|environ(?!ment))");
    return read;
}

TEST(Environment, WithoutCommentsKeepsCodeStringsAndLines) {
    EXPECT_EQ(WithoutComments("a; // getenv\nb /* environ\n */ c"), "a; \nb \n c");
    EXPECT_EQ(WithoutComments(R"x(f("// getenv"); g('"'); h("\"/*");)x"),
              R"x(f("// getenv"); g('"'); h("\"/*");)x");
    EXPECT_EQ(WithoutComments("R\"d(// kept)d\" // gone"), "R\"d(// kept)d\" ");
    for (const char* read : {"std::getenv(\"VT_X\")", "secure_getenv(name.c_str())",
                             "g_getenv(n)", "extern char** environ;", "__environ[0]",
                             "dlsym(RTLD_DEFAULT, \"getenv\")", "open(\"/proc/self/environ\")",
                             "g_get_environ()", "g_listenv()"})
        EXPECT_TRUE(std::regex_search(WithoutComments(read), EnvironmentRead())) << read;
    EXPECT_FALSE(std::regex_search(std::string("GetEnvironmentVariableW; EnvironmentValue(x);"
                                               " // the environment"),
                                   EnvironmentRead()));
}

// No file of the platform but its one reader reads the environment, so every setting goes
// through the reader's rule of which settings a build honours.
TEST(Environment, OnlyTheReaderReadsIt) {
    // This file's path as compiled: absolute, or relative to the build folder the test runs in.
    std::error_code error;
    const std::filesystem::path platform = std::filesystem::canonical(
        std::filesystem::absolute(__FILE__).parent_path() / "../..", error);
    if (error || !std::filesystem::exists(platform / "core/environment.cpp"))
        GTEST_SKIP() << "the platform's sources are not found from " << __FILE__;
    const std::filesystem::path reader = platform / "core/environment.cpp";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(platform)) {
        const auto& path = entry.path();
        const std::string ext = path.extension().string();
        if ((ext != ".cpp" && ext != ".h" && ext != ".cc") || path == reader ||
            path.string().find("/tests/") != std::string::npos)
            continue;
        ++files;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::istringstream code(WithoutComments(text.str()));
        int number = 0;
        for (std::string line; std::getline(code, line);) {
            ++number;
            std::smatch found;
            if (std::regex_search(line, found, EnvironmentRead()))
                ADD_FAILURE() << path.string() << ":" << number << " reads the environment ("
                              << found.str() << "): read it through platform/core/environment.h";
        }
    }
    EXPECT_GT(files, 50);
}

TEST(Environment, TestSettingsAreUnsetWhereTheyAreNotHonoured) {
    struct Case {
        const char* name;
        bool readInEveryBuild;
    } cases[] = {
        {"VT_MESSAGEBOX_ANSWER", false}, {"VT_REGISTRY_DIR", false}, {"vt_registry_dir", false},
        {"VT_EXTRA_CA_FILE", false},     {"VT_BROWSER_ENGINE", false}, {"VT_DRIVE_DX", false},
        {"VT_DEBUG_OUTPUT", true},       {"VT_REAL_WINDOWS", true},   {"VT_WINHTTP_PROXY", true},
        {"VT_DRIVE_D", true},            {"HOME", true},              {"VANTOR_IN_JOB", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vt::EnvironmentNameReadable(c.name, false), c.readInEveryBuild) << c.name;
        EXPECT_TRUE(vt::EnvironmentNameReadable(c.name, true)) << c.name;
    }
    // This is a test build: its settings are honoured, by every way of reading them.
    ScopedEnv answer("VT_MESSAGEBOX_ANSWER", "6");
    EXPECT_TRUE(vt::TestSettingsHonoured());
    EXPECT_STREQ(vt::TestSetting("VT_MESSAGEBOX_ANSWER"), "6");
    EXPECT_STREQ(vt::EnvironmentValue("VT_MESSAGEBOX_ANSWER"), "6");
    std::string value;
    EXPECT_TRUE(vt::ReadEnvironmentVariable("vt_messagebox_answer", value));
    EXPECT_EQ(value, "6");
}

}  // namespace
