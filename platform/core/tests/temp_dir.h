// A temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/text.h"

namespace vt::testing {

class TempDir {
public:
    // mkdtemp replaces the XXXXXX suffix in place and creates a new folder with a unique name, so
    // it needs the writable buffer from pattern.data().
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt_core_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload never throws, so a failed removal cannot end the test run.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Joins with a forward slash; relative may itself hold slashes.
    std::string Native(const std::string& relative) const { return path_ + "/" + relative; }
    // The same path written the Windows way, with backslashes.
    std::wstring Windows(const std::string& relative) const {
        // Joins with a backslash, then turns every forward slash into a backslash, including those
        // in the temp path itself.
        std::wstring out = Utf8ToWideString(path_ + "\\" + relative);
        for (auto& c : out) {
            if (c == L'/')
                c = L'\\';
        }
        return out;
    }

    void Write(const std::string& relative, const std::string& bytes) const {
        // Binary mode writes the bytes unchanged, and the temporary stream closes at the end of
        // the statement.
        std::ofstream(Native(relative), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Native(relative), std::ios::binary);
        // Reads the whole file; a missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Saves any earlier value for the destructor; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // Puts back the earlier value, or removes the variable if there was none.
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace vt::testing
