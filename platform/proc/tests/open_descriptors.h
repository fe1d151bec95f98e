// How many file descriptors this process holds open, for tests that check nothing leaks.
#pragma once

#include <dirent.h>

namespace proctest {

inline int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    closedir(dir);
    return count - 1;  // the one reading the folder
}

}  // namespace proctest
