// meshcore.conf as any bytes: every value kept obeys its key's rule, and every log line the file
// causes is short and holds no control byte, whatever the keys and values hold.
#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "meshcore/sockloom/log.h"
#include "meshcore/sockloom/settings_file.h"

namespace {

// Test sink for every log event that reaches the root logger: it writes nothing, and it traps when
// a message is longer than 512 bytes or holds a control byte.
class CheckedLines : public log4cplus::Appender {
public:
    // destructorImpl runs here, in the derived destructor, so the appender is shut down while its
    // own overrides still exist.
    ~CheckedLines() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        const std::string& line = event.getMessage();
        // The cap counts bytes of the message, so a value of 600 bytes echoed into a log line
        // traps.
        if (line.size() > 512)
            __builtin_trap();
        for (unsigned char c : line) {
            // Tab, newline and CR fall below 0x20 and trap; bytes from 0x80 up pass, so multibyte
            // UTF-8 is allowed.
            if (c < 0x20 || c == 0x7F)
                __builtin_trap();
        }
    }
};

bool Obeys(const sockloom::Setting_Rule& rule, const std::string& value) {
    switch (rule.kind) {
        // The whole value must be decimal digits that fit a uint32_t and lie within min..max,
        // inclusive: "12 " fails because end stops at the space, and "-1" fails because from_chars
        // takes no sign for unsigned types.
        case sockloom::Setting_Rule::number: {
            uint32_t number = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            return ec == std::errc() && end == value.data() + value.size() && number >= rule.min &&
                   number <= rule.max;
        }
        case sockloom::Setting_Rule::digits20:
            // Exactly twenty ASCII digits; a leading zero is allowed.
            return value.size() == 20 && std::all_of(value.begin(), value.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
        case sockloom::Setting_Rule::text:
            return true;
    }
    // Only reached for a kind that is not listed above, and that makes the caller trap.
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process: the checker replaces every root appender, and DEBUG level lets debug
    // lines reach it too; one more key, as free text, is added to the rules parse_settings
    // receives.
    static const auto rules = [] {
        auto& root = sockloom::root_logger();
        root.removeAllAppenders();
        root.addAppender(log4cplus::SharedAppenderPtr(new CheckedLines));
        root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        auto all = sockloom::sockloom_setting_rules();
        all.push_back({"meshcore.IMParser.FILE_SERVER_HOSTS", sockloom::Setting_Rule::text});
        return all;
    }();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const auto tree = sockloom::parse_settings(in, "meshcore.conf", rules);
    // Keys are split on '.', and a key missing from the tree passes.
    for (const sockloom::Setting_Rule& rule : rules) {
        const auto value =
            tree.get_optional<std::string>(boost::property_tree::ptree::path_type(rule.key, '.'));
        if (value && !Obeys(rule, *value))
            __builtin_trap();
    }
    return 0;
}
