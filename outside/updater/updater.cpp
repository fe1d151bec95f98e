// The fake update program: appends one line "ran <arguments...>" to the file named by its
// first argument (without arguments: by the environment variable UPDATER_MARK) and ends with
// the exit code given as its second argument (default 0). Used by the tests and the demo tree
// in place of a real updater, and as an app program the app manager launches.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* mark = argc > 1 ? argv[1] : std::getenv("UPDATER_MARK");
    if (mark == nullptr)
        return 2;
    std::string line = "ran";
    for (int i = 2; i < argc; ++i)
        line += std::string(" ") + argv[i];
    line += "\n";
    FILE* file = std::fopen(mark, "ab");
    if (file == nullptr)
        return 3;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    return argc > 2 ? std::atoi(argv[2]) : 0;
}
