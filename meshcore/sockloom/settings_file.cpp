#include "meshcore/sockloom/settings_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>

#include "meshcore/sockloom/config_mgr.h"
#include "meshcore/sockloom/log.h"
#include "platform/core/text.h"

namespace sockloom {

namespace {

// What a log line shows of a key or value the file holds: enough to find it by.
constexpr size_t kLoggedBytes = 80;

std::string trim(const std::string& text) {
    const char* blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What is wrong with `value` under `rule`; empty when it is good.
std::string refusal(const Setting_Rule& rule, const std::string& value) {
    switch (rule.kind) {
        case Setting_Rule::number: {
            uint32_t number = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size())
                return "not an unsigned number";
            if (number < rule.min || number > rule.max)
                return "outside " + std::to_string(rule.min) + ".." + std::to_string(rule.max);
            return std::string();
        }
        case Setting_Rule::digits20:
            if (value.size() != 20 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return "not exactly 20 decimal digits";
            return std::string();
        case Setting_Rule::text:
            return std::string();
    }
    return std::string();
}

}  // namespace

const std::vector<Setting_Rule>& sockloom_setting_rules() {
    static const std::vector<Setting_Rule> rules = {
        {"sockloom.Services_Mgr.DEFAULT_THREAD_COUNT", Setting_Rule::number, 1, 64},
        {"sockloom.Work_Socket.max_pkg_size", Setting_Rule::number, 21, 1u << 30},
        {"sockloom.Work_Socket.max_send_queue_size", Setting_Rule::number, 1, 1u << 20},
        {"sockloom.Work_Task.HEART_TIME", Setting_Rule::number, 10, 3600000},
        {"sockloom.Work_Task.MAX_SOCKET_SET_VEC_SIZE", Setting_Rule::number, 2, 1000},
        {"sockloom.Work_Task.CHECK_KEEP_ALIVE_INTERVAL_SECOND", Setting_Rule::number, 1, 86400},
        {"sockloom.Work_Task.CHECK_CONNECTOR_RECONNECT_SECOND", Setting_Rule::number, 1, 86400},
        {"sockloom.Work_Task.DEFAULT_MAX_ALLOW_PKG_TIME_SECOND", Setting_Rule::number, 1, 86400},
        {"sockloom.Cycle_Timer.TICK_MILLISECONDS", Setting_Rule::number, 1, 60000},
        {"sockloom.Work_Connector.CONNECT_TIMEOUT_MILLISECOND", Setting_Rule::number, 1, 600000},
        {"sockloom.Cmd_Acc_Handler.ENABLED", Setting_Rule::number, 0, 1},
        {"sockloom.Cmd_Acc_Handler.HTTP_PORT", Setting_Rule::number, 1, 65535},
        {"sockloom.Cmd_Acc_Handler.TIMEOUT_SECOND", Setting_Rule::number, 1, 3600},
        {"sockloom.crypto.header_key", Setting_Rule::digits20, 0, 0, true},
    };
    return rules;
}

boost::property_tree::ptree parse_settings(std::istream& in, const std::string& name,
                                           const std::vector<Setting_Rule>& rules) {
    using boost::property_tree::ptree;
    ptree tree;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        const std::string where = name + ":" + std::to_string(number) + "|";
        const size_t equals = line.find('=');
        const std::string key = trim(line.substr(0, equals));
        if (equals == std::string::npos || key.empty()) {
            SL_LOG_ERROR("Settings|" << where << "not a \"key = value\" line; ignored");
            continue;
        }
        const std::string value = trim(line.substr(equals + 1));
        auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&](const Setting_Rule& r) { return key == r.key; });
        if (rule == rules.end()) {
            SL_LOG_ERROR("Settings|" << where << vt::TextForLog(key, kLoggedBytes)
                                     << "|unknown setting; ignored");
            continue;
        }
        if (std::string why = refusal(*rule, value); !why.empty()) {
            // The value itself is named only when it is no secret.
            if (rule->secret)
                SL_LOG_ERROR("Settings|" << where << key << "|" << why << "; default kept");
            else
                SL_LOG_ERROR("Settings|" << where << key << "|\""
                                         << vt::TextForLog(value, kLoggedBytes) << "\" " << why
                                         << "; default kept");
            continue;
        }
        tree.put(ptree::path_type(key, '.'), value);
    }
    return tree;
}

bool load_settings_file(const std::string& path, const std::vector<Setting_Rule>& extra_rules) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<Setting_Rule> rules = sockloom_setting_rules();
    rules.insert(rules.end(), extra_rules.begin(), extra_rules.end());
    auto tree = std::make_shared<boost::property_tree::ptree>(parse_settings(in, path, rules));
    Config_Mgr::instance().set_tree(std::move(tree));
    SL_LOG_DEBUG("Settings|read " << path);
    return true;
}

}  // namespace sockloom
