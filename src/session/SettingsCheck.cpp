// The stored settings as the program uses them: a value that another program, an older version
// or a damaged file left out of range is never used as it stands; the log says so, and the
// setting's default stands in for it. The store itself is not changed.
#include "session/Settings.h"

#include "common/Texts.h"
#include "session/SessionFormat.h"

#include <climits>

namespace {

// At most this much of a value that is no number goes into the log line.
constexpr size_t kShownLength = 40;

// The stored text as the log shows it: short, and without bytes that are no text.
std::string Shown(const std::string& text) {
    std::string shown;
    for (unsigned char c : text.substr(0, kShownLength))
        shown += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return text.size() > kShownLength ? shown + "..." : shown;
}

}  // namespace

int profile::ReadIntSetting(IProfile* store, const IntSetting& setting, std::string* problem) {
    if (problem)
        problem->clear();
    if (!store->Has(kSettings, setting.entry))
        return setting.def;
    // A value that is no number reads as whatever default is asked for, whichever it is; a
    // number reads as itself both times.
    const int value = store->GetProfileInt(kSettings, setting.entry, INT_MIN);
    if (value == INT_MIN && store->GetProfileInt(kSettings, setting.entry, INT_MAX) == INT_MAX) {
        if (problem)
            *problem = session::FormatN(texts::kSettingNotANumber, setting.entry,
                                        Shown(store->GetProfileString(kSettings, setting.entry, "")).c_str(),
                                        setting.def);
        return setting.def;
    }
    if (value < setting.min || value > setting.max) {
        if (problem)
            *problem = session::FormatN(texts::kSettingOutOfRange, setting.entry, value, setting.min,
                                        setting.max, setting.def);
        return setting.def;
    }
    return value;
}
