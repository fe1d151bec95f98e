// demo_days APPDATA: writes the demo's app-use records under APPDATA (the folder holding
// "vantor") for the day it runs, from the templates there (demo_days.h says how). Exit code 0,
// or 1 with a line on the standard error when a record could not be written.
#include <cstdio>
#include <ctime>

#include "demo/days/demo_days.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_days APPDATA\n");
        return 2;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (!vt::demo::WriteDemoDays(argv[1], local)) {
        std::fprintf(stderr, "demo_days: the demo's records under %s could not all be written\n",
                     argv[1]);
        return 1;
    }
    return 0;
}
