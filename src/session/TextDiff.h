// What changed, line by line, between the host's copy of a text file and the handheld's: the
// "Show changes" view of the write-back's review. The handheld writes its text in CP932; a text
// in UTF-8 is taken as it is.
#pragma once

#include <string>
#include <vector>

namespace session {

struct TextChanges {
    enum class Kind {
        Hunk,     // "@@ -a,b +c,d @@": where the lines below stand in each file
        Same,     // a line both files hold (context around a change)
        Removed,  // a line of the host's file that the handheld's has no more
        Added,    // a line of the handheld's file that the host's has not
    };
    struct Line {
        Kind kind;
        std::string text;  // UTF-8, without its line break
    };
    // Both files read as text; otherwise there are no lines to compare.
    bool text = false;
    std::vector<Line> lines;
};

// True when the bytes read as text: valid UTF-8 or CP932, and no control character but tab,
// form feed and the line breaks (and the Ctrl+Z that ends some handhelds' files).
bool IsText(const std::string& bytes);
// The text in UTF-8: UTF-8 as it is, anything else decoded as CP932.
std::string TextToUtf8(const std::string& bytes);
// The lines of `before` (the host's file) and `after` (the handheld's) compared, in hunks with
// three lines of context each side, as a unified diff shows them.
TextChanges CompareText(const std::string& before, const std::string& after);
// The changes as one text: each line marked "-", "+" or " ", hunks as "@@ ... @@".
std::string ChangesText(const TextChanges& changes);

}  // namespace session
