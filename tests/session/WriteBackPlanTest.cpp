// The write-back's plan against a host directory built for it, the plan and the write-back
// agreeing file by file, the review that writes exactly what was chosen, and the line-by-line
// changes of a text file.
#include "ExchangeFixture.h"

#include "common/Texts.h"
#include "host/HostNames.h"
#include "session/TextDiff.h"

#include <set>
#include <tuple>

using namespace exchangetest;

namespace {

// These two lines frame each write-back's log: kSyncing always comes first, and kSyncDone comes
// last unless the write-back was cancelled, as the review's Cancel expects only kSyncing.
constexpr char kSyncing[] = "Dorix server halted. Syncing...";
constexpr char kSyncDone[] = "done.";

// The result defaults to "done"; a broken chain passes its skip text in place of it, so one helper
// builds both kinds of line.
std::string Writing(const std::string& name, const std::string& result = "done") {
    return "Writing \"" + name + "\" ... " + result;
}

// The test texts are written in UTF-8 and turned into CP932 bytes, so both sides hold what a
// handheld stores.
std::string Cp932(const std::string& utf8) { return host::Utf8ToCp932(utf8); }

// A text as the handheld keeps it: CP932 with CR LF line breaks.
const std::string kHostNote = Cp932("予定\r\n会議は十時から\r\n持ち物\r\nメモ\r\n");
// Differs from kHostNote in the second line and adds a fifth, so the diff below is expected as "@@
// -1,4 +1,5 @@".
const std::string kDriveNote = Cp932("予定\r\n会議は十一時から\r\n持ち物\r\nメモ\r\n追記\r\n");

class WriteBackPlanTest : public ExchangeTest {
protected:
    WriteBackPlanTest() {
        // The directory must exist before it is set: WithoutADirectoryEveryFileIsRefused shows
        // that a missing one makes every file Refused with NoDirectory.
        std::filesystem::create_directory(SystemPath(dir));
        session.SetSessionDirectory(dir + testfiles::kSeparator);
    }

    // A host directory and a drive with a file of every kind a plan tells apart.
    void BuildEveryCase() {
        // The host name is lower case, yet the plan pairs it with NOTE.TXT; kEpoch + 60 prints as
        // 09:08:00, one minute after the drive's 09:07:00.
        WriteHostFile(Path("note.txt"), kHostNote, kEpoch + 60);
        // Same bytes as the drive's Import-laid copy, so the plan marks it Same.
        WriteHostFile(Path("SAME.BIN"), Pattern(300), kEpoch + 120);
        // The long host name that the drive's LONGFI~1.HTM is expected to find.
        WriteHostFile(Path("LongFileName.html"), "<p>old</p>");
        // Only the last byte differs from the drive's copy: Changed, but not text.
        WriteHostFile(Path("DATA.BIN"), std::string("\x00\x01\x02", 3));
        // Stays as it is: the drive's BADOLD.TXT has a broken chain.
        WriteHostFile(Path("BADOLD.TXT"), "the host keeps this");
        // A directory holds the name, so DIR.TXT is Refused with NotAFile.
        std::filesystem::create_directory(SystemPath(Path("DIR.TXT")));

        // The trailing numbers are entry indexes; for 0 to 10 they match plan positions, and
        // File(plan, n) relies on that. Entry 11 does not appear in the plan.
        AddDriveFile(Name83("NEW", "TXT"), "brand new");                       // 0
        AddDriveFile(Name83("NOTE", "TXT"), kDriveNote);                        // 1
        AddDriveFile(Name83("SAME", "BIN"), Pattern(300), 0x20, Layout::Import);  // 2
        AddDriveFile(Name83("LONGFI~1", "HTM"), "<p>new</p>");                  // 3
        AddDriveFile(Name83("DATA", "BIN"), std::string("\x00\x01\x03", 3));  // 4
        AddDriveFile(Name83("DIR", "TXT"), "blocked by a directory");          // 5
        AddDriveFile(Name83("A/B", "TXT"), "climbs out");                       // 6
        // Ten bytes of data but first cluster 0: a broken chain.
        PutEntry(TakeIndex(), Name83("BROKEN", "TXT"), 0x20, 0, 10);           // 7
        PutEntry(TakeIndex(), Name83("BADOLD", "TXT"), 0x20, 0, 10);           // 8
        // Two entries with one name: the first plans as New, the second as Changed, since the
        // first would have written the file by then.
        AddDriveFile(Name83("DUP", "TXT"), "first");                            // 9
        AddDriveFile(Name83("DUP", "TXT"), "second");                           // 10
        AddDriveFile(Name83("IMPORTED", "TXT"), "left alone", 0x21);           // 11
    }

    // EXPECT_LT reports a plan that is too short; at() then throws instead of reading past the
    // end.
    const PlannedFile& File(const WriteBackPlan& plan, size_t index) {
        EXPECT_LT(index, plan.files.size());
        return plan.files.at(index);
    }

    TempDir root;
    // The session directory lies one level below the temporary root.
    std::string dir = root / "session";
    std::string Path(const std::string& name) const { return dir + testfiles::kSeparator + name; }
};

using Marked = std::tuple<std::string, std::string, PlanState, PlanReason, bool>;

TEST_F(WriteBackPlanTest, MarksEveryFileAgainstTheHostDirectoryAndWritesNothing) {
    BuildEveryCase();
    const std::vector<std::string> before = ListNames(dir);

    // Planning is meant to only read; the checks below compare the listing and note.txt before and
    // after.
    WriteBackPlan plan = session.PlanWriteBack();

    std::vector<Marked> marked;
    for (const PlannedFile& f : plan.files)
        marked.emplace_back(f.driveName, f.hostName, f.state, f.reason, f.text);
    const std::vector<Marked> expected = {
        {"NEW.TXT", "NEW.TXT", PlanState::New, PlanReason::None, false},
        {"NOTE.TXT", "note.txt", PlanState::Changed, PlanReason::None, true},
        {"SAME.BIN", "SAME.BIN", PlanState::Same, PlanReason::None, false},
        {"LONGFI~1.HTM", "LongFileName.html", PlanState::Changed, PlanReason::None, true},
        {"DATA.BIN", "DATA.BIN", PlanState::Changed, PlanReason::None, false},
        {"DIR.TXT", "DIR.TXT", PlanState::Refused, PlanReason::NotAFile, false},
        {"A/B.TXT", "", PlanState::Refused, PlanReason::NameLeadsOut, false},
        {"BROKEN.TXT", "BROKEN.TXT", PlanState::Broken, PlanReason::BrokenChain, false},
        {"BADOLD.TXT", "BADOLD.TXT", PlanState::Broken, PlanReason::BrokenChain, false},
        {"DUP.TXT", "DUP.TXT", PlanState::New, PlanReason::None, false},
        // The first DUP.TXT would be there by then.
        {"DUP.TXT", "DUP.TXT", PlanState::Changed, PlanReason::None, false},
    };
    // Comparing the whole vector also checks the plan's order, which follows the drive entries.
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(plan.directory, dir + testfiles::kSeparator);
    // True here because of the Refused and Broken files.
    EXPECT_TRUE(plan.SomeCannotBeWritten());

    // Both sides' sizes and times.
    const PlannedFile& newFile = File(plan, 0);
    // 9 is the length of "brand new".
    EXPECT_EQ(newFile.size, 9u);
    EXPECT_EQ(newFile.date, kDosDate);
    EXPECT_EQ(newFile.time, kDosTime);
    EXPECT_FALSE(newFile.hostExists);
    const PlannedFile& note = File(plan, 1);
    EXPECT_EQ(note.size, kDriveNote.size());
    EXPECT_TRUE(note.hostExists);
    EXPECT_EQ(note.hostSize, kHostNote.size());
    EXPECT_EQ(note.hostTime, kEpoch + 60);
    EXPECT_EQ(session::DriveDateText(note.date, note.time), "1997/03/05 09:07:00");
    EXPECT_EQ(session::HostTimeText(note.hostTime), "1997/03/05 09:08:00");

    // Nothing was asked, logged or written.
    EXPECT_TRUE(ui.overwriteQuestions.empty());
    // Planning logs nothing, not even kSyncing.
    EXPECT_TRUE(ui.log.empty()) << ui.log;
    EXPECT_EQ(ListNames(dir), before);
    EXPECT_EQ(ReadHostFile(Path("note.txt")), kHostNote);
}

TEST_F(WriteBackPlanTest, AChangedCp932TextShowsItsLinesInJapanese) {
    BuildEveryCase();
    WriteBackPlan plan = session.PlanWriteBack();
    // Plan position 1 is NOTE.TXT. Its host and drive bytes are compared as lines, which are
    // decoded from CP932, so the expected hunk is UTF-8 Japanese.
    session::TextChanges changes = session.ChangesOf(plan, File(plan, 1));
    ASSERT_TRUE(changes.text);
    EXPECT_EQ(session::ChangesText(changes),
              "@@ -1,4 +1,5 @@\n"
              " 予定\n"
              "-会議は十時から\n"
              "+会議は十一時から\n"
              " 持ち物\n"
              " メモ\n"
              "+追記\n");
    // A binary file has no lines to show.
    EXPECT_FALSE(session.ChangesOf(plan, File(plan, 4)).text);
}

// Carried out without a question (Overwrite Confirm 0) and passing over what the host holds
// already, the write-back does to each file what its plan said.
TEST_F(WriteBackPlanTest, TheWriteBackDoesWhatThePlanSays) {
    // With confirmation off, Changed files are replaced without a question, so the run needs no
    // answers.
    Configure("Overwrite Confirm", 0);
    BuildEveryCase();
    WriteBackOptions options;
    // The same options go to the plan and to the write-back so that both mark SAME.BIN as already
    // there.
    options.passOverIdentical = true;
    // The plan is taken before the write-back, since writing changes the host directory it is
    // measured against.
    WriteBackPlan plan = session.PlanWriteBack(options);

    WriteBackResult result = session.WriteBackFiles(options);

    // The expected log is built from the plan's states in the plan's order: one line per planned
    // file.
    std::vector<std::string> expected{kSyncing};
    for (const PlannedFile& f : plan.files) {
        switch (f.state) {
        case PlanState::New:
        case PlanState::Changed: expected.push_back(Writing(f.driveName)); break;
        case PlanState::Same: expected.push_back("\"" + f.driveName + "\" is already there"); break;
        case PlanState::Refused: expected.push_back("Can't open \"" + f.driveName + "\". Skip this file"); break;
        case PlanState::Broken: expected.push_back(Writing(f.driveName, "illegal FAT number. Skip this file")); break;
        }
    }
    expected.push_back(kSyncDone);
    EXPECT_EQ(ui.LogLines(), expected);
    // With BuildEveryCase: written 2 (NEW, first DUP), replaced 4 (NOTE, LONGFI~1, DATA, second
    // DUP), already there 1, failed 4 (DIR, A/B, BROKEN, BADOLD).
    EXPECT_EQ(result.written, plan.Count(PlanState::New));
    EXPECT_EQ(result.replaced, plan.Count(PlanState::Changed));
    EXPECT_EQ(result.alreadyThere, plan.Count(PlanState::Same));
    EXPECT_EQ(result.failed, plan.Count(PlanState::Refused) + plan.Count(PlanState::Broken));
    EXPECT_EQ(ReadHostFile(Path("note.txt")), kDriveNote);
    // A broken entry leaves the host's file with the same name as it was.
    EXPECT_EQ(ReadHostFile(Path("BADOLD.TXT")), "the host keeps this");
}

TEST_F(WriteBackPlanTest, WithoutADirectoryEveryFileIsRefused) {
    AddDriveFile(Name83("A", "TXT"), "a");
    // Two missing targets: no directory at all, and a path under root that was never created.
    for (const std::string& target : {std::string(), root / "gone" + testfiles::kSeparator}) {
        session.SetSessionDirectory(target);
        WriteBackPlan plan = session.PlanWriteBack();
        ASSERT_EQ(plan.files.size(), 1u) << target;
        EXPECT_EQ(plan.files[0].state, PlanState::Refused) << target;
        EXPECT_EQ(plan.files[0].reason, PlanReason::NoDirectory) << target;
    }
}

// The review: a host directory with two existing files, the handheld's files new, changed and
// the same, and the user's choices.
class WriteBackReviewTest : public WriteBackPlanTest {
protected:
    // Review is turned on here; the host holds a.txt, b.txt and same.txt, and drive entries 0 to 4
    // are NEW1, NEW2, A, B and SAME.
    WriteBackReviewTest() {
        Configure("Review Write Back", 1);
        WriteHostFile(Path("a.txt"), "host a", kEpoch + 1);
        WriteHostFile(Path("b.txt"), "host b", kEpoch + 2);
        WriteHostFile(Path("same.txt"), "same bytes", kEpoch + 3);
        AddDriveFile(Name83("NEW1", "TXT"), Pattern(200, 1));  // 0
        AddDriveFile(Name83("NEW2", "TXT"), "never");          // 1
        AddDriveFile(Name83("A", "TXT"), Pattern(300, 2));     // 2
        AddDriveFile(Name83("B", "TXT"), "handheld b");        // 3
        AddDriveFile(Name83("SAME", "TXT"), "same bytes");     // 4
    }
    // Files are left out by their directory-entry offsets, so the indexes are the entry numbers
    // from the constructor, not review rows.
    WriteBackChoice Leaving(std::set<int> indexes) {
        WriteBackChoice choice;
        choice.reviewed = true;
        for (int i : indexes)
            choice.leftOut.insert(EntryOffset(i));
        return choice;
    }
    // The modification time is checked too, so a rewrite with equal bytes would still fail.
    void ExpectUntouched(const std::string& name, const std::string& data, std::time_t mtime) {
        EXPECT_EQ(ReadHostFile(Path(name)), data) << name;
        EXPECT_EQ(MtimeOf(Path(name)), mtime) << name;
    }
};

// Leaving 1, 3 and 4 leaves out NEW2, B and SAME. SAME still logs as already there and counts in
// alreadyThere, while NEW2 and B make skipped 2.
TEST_F(WriteBackReviewTest, WritesWhatWasCheckedAndLeavesTheRest) {
    // As the review shows it: new and changed checked, the same unchecked; the user unchecks
    // NEW2 and B.
    ui.reviewAnswers = {Leaving({1, 3, 4})};
    // One answer, Overwrite, for a.txt, the only checked file that is Changed.
    ui.overwriteAnswers = {{true, 0}};

    WriteBackResult result = session.WriteBackFiles();

    ASSERT_EQ(ui.reviews.size(), 1u);
    // The review lists all five files, the unchecked Same one included.
    EXPECT_EQ(ui.reviews[0].files.size(), 5u);
    // The changed file that was checked still brings its question; nothing else does.
    ASSERT_EQ(ui.overwriteQuestions.size(), 1u);
    EXPECT_NE(ui.overwriteQuestions[0].find("a.txt"), std::string::npos);
    EXPECT_EQ(ui.LogLines(), (std::vector<std::string>{kSyncing, Writing("NEW1.TXT"), Writing("A.TXT"),
                                                       "\"SAME.TXT\" is already there", kSyncDone}));
    EXPECT_EQ(ReadHostFile(Path("NEW1.TXT")), Pattern(200, 1));
    // The new file takes the drive entry's time, which kEpoch stands for in these tests.
    EXPECT_EQ(MtimeOf(Path("NEW1.TXT")), kEpoch);
    EXPECT_EQ(ReadHostFile(Path("a.txt")), Pattern(300, 2));
    ExpectUntouched("b.txt", "host b", kEpoch + 2);
    ExpectUntouched("same.txt", "same bytes", kEpoch + 3);
    // The listing is in byte order, so upper-case names sort before lower-case ones.
    EXPECT_EQ(ListNames(dir), (std::vector<std::string>{"NEW1.TXT", "a.txt", "b.txt", "same.txt"}));
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.replaced, 1);
    EXPECT_EQ(result.alreadyThere, 1);
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.notWritten, (std::vector<std::string>{"NEW2.TXT", "B.TXT"}));
}

TEST_F(WriteBackReviewTest, ReplacingUnaskedAndCancel) {
    WriteBackChoice unasked = Leaving({});
    // Nothing is left out and nothing is asked: NEW1 and NEW2 are written (2), and A, B and SAME
    // are replaced (3).
    unasked.replaceUnasked = true;
    ui.reviewAnswers = {unasked};
    WriteBackResult result = session.WriteBackFiles();
    EXPECT_TRUE(ui.overwriteQuestions.empty());
    EXPECT_EQ(ReadHostFile(Path("a.txt")), Pattern(300, 2));
    EXPECT_EQ(ReadHostFile(Path("b.txt")), "handheld b");
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.replaced, 3);  // the same bytes too: the user checked the file
    EXPECT_TRUE(result.AllWrittenBack());

    // Cancel in the review is a Cancel before the first file: nothing written, nothing asked,
    // every file counted as not written back.
    ui.log.clear();
    // Restores the host directory to the constructor's state before the second run.
    std::filesystem::remove(SystemPath(Path("NEW1.TXT")));
    WriteHostFile(Path("a.txt"), "host a", kEpoch + 1);
    // std::nullopt is how the scripted review answers Cancel.
    ui.reviewAnswers = {std::nullopt};
    result = session.WriteBackFiles();
    // The scripted UI keeps every review, so this count includes the first run's.
    EXPECT_EQ(ui.reviews.size(), 2u);
    EXPECT_TRUE(result.cancelled);
    // All five drive files count as skipped and not written.
    EXPECT_EQ(result.skipped, 5);
    EXPECT_EQ(result.notWritten.size(), 5u);
    EXPECT_EQ(ui.LogLines(), std::vector<std::string>{kSyncing});
    EXPECT_TRUE(ui.overwriteQuestions.empty());
    EXPECT_FALSE(std::filesystem::exists(SystemPath(Path("NEW1.TXT"))));
    ExpectUntouched("a.txt", "host a", kEpoch + 1);
}

TEST_F(WriteBackReviewTest, ABrokenFileIsNotAskedAboutAndItsHostFileStays) {
    WriteHostFile(Path("BAD.TXT"), "host bad", kEpoch + 4);
    // Appended after entries 0 to 4, with data but no first cluster; leaving out 0 to 4 keeps only
    // this broken file in the choice.
    PutEntry(TakeIndex(), Name83("BAD", "TXT"), 0x20, 0, 10);
    ui.reviewAnswers = {Leaving({0, 1, 2, 3, 4})};
    WriteBackResult result = session.WriteBackFiles();
    EXPECT_EQ(ui.reviews.at(0).files.back().state, PlanState::Broken);
    EXPECT_TRUE(ui.overwriteQuestions.empty());
    EXPECT_EQ(ui.LogLines().at(2), Writing("BAD.TXT", "illegal FAT number. Skip this file"));
    ExpectUntouched("BAD.TXT", "host bad", kEpoch + 4);
    // The broken file counts as failed, not skipped.
    EXPECT_EQ(result.failed, 1);
}

TEST_F(WriteBackPlanTest, NoReviewWhenOffOrWithNothingToWrite) {
    Configure("Overwrite Confirm", 0);
    AddDriveFile(Name83("A", "TXT"), "a");
    // Review Write Back is not set yet, so no review is shown.
    session.WriteBackFiles();
    EXPECT_TRUE(ui.reviews.empty());
    EXPECT_EQ(ReadHostFile(Path("A.TXT")), "a");

    // On, but the handheld left no file: there is nothing to review.
    Configure("Review Write Back", 1);
    AddDriveFile(Name83("IMPORTED", "TXT"), "i", 0x21);
    session.WriteBackFiles();
    EXPECT_TRUE(ui.reviews.empty());
}

// Empty bytes count as text, and so do UTF-8, a trailing Ctrl+Z, tabs and form feeds. A NUL, other
// control bytes, a CP932 lead byte with no trail byte, or 0xFF 0xFE make the bytes binary.
TEST(TextChangesTest, WhatReadsAsText) {
    struct Case {
        std::string bytes;
        bool text;
    };
    const Case cases[] = {
        {"plain\r\nlines\r\n", true},
        {Cp932("半角ｶﾅと漢字\r\n"), true},
        {"UTF-8: \xE6\x97\xA5\xE6\x9C\xAC\n", true},
        {"ended by Ctrl+Z\r\n\x1A", true},
        {"tab\tand form feed\f", true},
        {"", true},
        {std::string("nul\0inside", 10), false},
        {"\x01\x02\x03", false},
        {"a lead byte alone at the end \x82", false},
        {"\xFF\xFE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session::IsText(c.bytes), c.text) << c.bytes;
}

TEST(TextChangesTest, LinesThatDifferOnlyInTheirBreaksAreChanges) {
    session::TextChanges same = session::CompareText("one\r\ntwo\r\n", "one\r\ntwo\r\n");
    EXPECT_TRUE(same.text);
    EXPECT_TRUE(same.lines.empty());
    // "one\r\n" against "one\n" differ only in the line break, yet the result shows them as a
    // removed and an added line, with "two" as context.
    session::TextChanges breaks = session::CompareText("one\r\ntwo\r\n", "one\ntwo\r\n");
    EXPECT_EQ(session::ChangesText(breaks), "@@ -1,2 +1,2 @@\n-one\n+one\n two\n");
    // If either side is binary, there are no lines to compare.
    EXPECT_FALSE(session::CompareText("text", std::string("\0bin", 4)).text);
}

}  // namespace
