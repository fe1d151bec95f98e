#include "meshcore/sockloom/config_mgr.h"

#include <charconv>

namespace sockloom {

Config_Mgr& Config_Mgr::instance() {
    static Config_Mgr* mgr = new Config_Mgr;
    return *mgr;
}

void Config_Mgr::set_tree(std::shared_ptr<const boost::property_tree::ptree> tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    tree_ = std::move(tree);
}

std::shared_ptr<const boost::property_tree::ptree> Config_Mgr::tree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tree_;
}

bool Config_Mgr::get_string(const std::string& key, std::string& out) const {
    auto t = tree();
    if (key.empty() || !t)
        return false;
    auto node = t->get_child_optional(boost::property_tree::ptree::path_type(key, '.'));
    if (!node)
        return false;
    out = node->get_value<std::string>();
    return true;
}

bool Config_Mgr::get_uint(const std::string& key, uint32_t& out) const {
    std::string text;
    if (!get_string(key, text) || text.empty())
        return false;
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

uint32_t Config_Mgr::uint_or(const std::string& key, uint32_t fallback) const {
    uint32_t value = fallback;
    return get_uint(key, value) ? value : fallback;
}

}  // namespace sockloom
