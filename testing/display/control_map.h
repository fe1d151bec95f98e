// The control map a program writes with VT_CONTROL_MAP (platform/duilib): one file per window
// class, one line per control, "name<TAB>class<TAB>left<TAB>top<TAB>right<TAB>bottom<TAB>
// visible<TAB>tag<TAB>text", in screen coordinates, the window's root first. The end-to-end
// tests click by it and compare it with the screen.
//
// Thread safety: none needed; each call reads the file anew. A file being rewritten may be read
// short: the caller waits for what it looks for.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vt::testing {

struct MappedControl {
    std::string name;
    std::string cls;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool visible = false;
    unsigned long long tag = 0;
    std::string text;
    int x() const { return (left + right) / 2; }
    int y() const { return (top + bottom) / 2; }
};

// The controls of the map file `path`, in its order; none when it cannot be read. Lines that are
// cut short are left out.
inline std::vector<MappedControl> ReadControlMap(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<MappedControl> controls;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> f;
        size_t at = 0;
        for (size_t tab; f.size() < 8 && (tab = line.find('\t', at)) != std::string::npos;
             at = tab + 1)
            f.push_back(line.substr(at, tab - at));
        if (f.size() != 8)
            continue;
        MappedControl c;
        c.name = f[0];
        c.cls = f[1];
        c.left = std::stoi(f[2]);
        c.top = std::stoi(f[3]);
        c.right = std::stoi(f[4]);
        c.bottom = std::stoi(f[5]);
        c.visible = f[6] == "1";
        c.tag = std::stoull(f[7]);
        c.text = line.substr(at);
        controls.push_back(std::move(c));
    }
    return controls;
}

}  // namespace vt::testing
