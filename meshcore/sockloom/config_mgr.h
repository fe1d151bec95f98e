// Config_Mgr: the process-wide holder of sockloom's settings. Every setting
// has a built-in default at its point of use; a configuration tree, when one
// is supplied, overrides them. Nothing in the product supplies one; tests do,
// to shorten intervals.
//
// Thread safety: every member may be called from any thread.
// Ownership: the tree is shared; `set_tree` replaces the held reference.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace sockloom {

class Config_Mgr {
public:
    static Config_Mgr& instance();

    // Null drops the tree, so every lookup falls back to its default.
    void set_tree(std::shared_ptr<const boost::property_tree::ptree> tree);

    // False when the key is empty, no tree is held, the node is missing or its
    // text is not an unsigned number.
    bool get_uint(const std::string& key, uint32_t& out) const;
    bool get_string(const std::string& key, std::string& out) const;

    // `get_uint` with a fallback, for settings whose lookup failure is not logged.
    uint32_t uint_or(const std::string& key, uint32_t fallback) const;

private:
    Config_Mgr() = default;
    std::shared_ptr<const boost::property_tree::ptree> tree() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const boost::property_tree::ptree> tree_;
};

}  // namespace sockloom
