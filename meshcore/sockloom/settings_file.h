// The settings file of an installation: sockloom's dotted settings (and those
// the network service adds) as "key = value" lines, read into Config_Mgr.
// Blank lines and lines starting with '#' or ';' are comments; keys are the
// full dotted names ("sockloom.Work_Task.HEART_TIME = 2000"). A key that is
// missing keeps its built-in default. A value its rule refuses, and an unknown
// key, are logged (file, line, key and what is wrong) and left out, so the
// default holds; a secret's value never reaches the log.
//
// Thread safety: reading builds a new tree and hands it to Config_Mgr whole.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace sockloom {

struct Setting_Rule {
    enum Kind { number, digits20, text };
    const char* key;
    Kind kind;
    uint32_t min = 0;  // numbers only
    uint32_t max = UINT32_MAX;
    bool secret = false;
};

// sockloom's own settings with their ranges.
const std::vector<Setting_Rule>& sockloom_setting_rules();

// The tree the lines of `in` give under `rules`; `name` names the source in
// log lines.
boost::property_tree::ptree parse_settings(std::istream& in, const std::string& name,
                                           const std::vector<Setting_Rule>& rules);

// Reads the file and gives Config_Mgr its tree (sockloom's rules and
// `extra_rules`). False, and nothing changed, when the file cannot be opened.
bool load_settings_file(const std::string& path, const std::vector<Setting_Rule>& extra_rules);

}  // namespace sockloom
