// Rewriting another results file (the file screens' properties edit) through the
// session must never disturb the current document: its record, path and named
// flag decide where the next Save goes.
#include "app/run_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/fake_app_parts.h"
#include "files/results_file.h"
#include "files/text_field.h"
#include "pipes/pipe_materials_db.h"
#include "platform/window_post.h"

namespace vex2 {
namespace {

// Plays the operator for the session and keeps what is shown or asked, so a test can also check
// that nothing was. A fileName left unset returns nullopt, the same as a cancelled dialog.
class RecordingScreens final : public fakes::IdleRunScreens {
public:
    void DisplayErrorMessage(int id, int style, const MessageArgument&) override { messages.push_back({id, style}); }
    bool AskOkCancel(int, int, const MessageArgument&) override { return true; }
    std::optional<std::string> AskResultsFileName(std::string_view extension) override
    {
        asked.push_back(std::string(extension));
        return fileName;
    }

    std::vector<std::pair<int, int>> messages;  // id, style
    std::vector<std::string> asked;
    std::optional<std::string> fileName;
};

class RewriteDocumentTest : public ::testing::Test {
protected:
    // The process id and test name give each test its own folder, so test processes running side
    // by side do not delete each other's files. The comma expression empties and creates the
    // folder before FlashFolder is built on it, which works because folder is declared ahead of
    // flash.
    RewriteDocumentTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("vex2-rewrite-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          flash((std::filesystem::remove_all(folder), std::filesystem::create_directories(folder), folder)),
          session(exchange, clock, flash, screens)
    {
        session.InitialiseDocumentVariables(6);
    }
    ~RewriteDocumentTest() override { std::filesystem::remove_all(folder); }

    // Builds a zeroed record with a title, a date, a pair count and one spectrum value. The 2.5
    // shows whether measured data survives a rewrite, not just the texts.
    static std::unique_ptr<DocumentRecord> Record(const char* title, std::uint32_t pairs)
    {
        auto r = std::make_unique<DocumentRecord>();
        std::memset(r.get(), 0, sizeof *r);
        SetTextField(r->Title, title);
        SetTextField(r->DateText, "07 Mar 2026", true);
        r->SyncPairBlockCount = pairs;
        r->Spectrum1[5].re = 2.5f;
        return r;
    }
    std::unique_ptr<DocumentRecord> Load(const char* name)
    {
        auto r = std::make_unique<DocumentRecord>();
        EXPECT_EQ(LoadResultsFile(folder / name, *r), ResultsFileStatus::Ok) << name;
        return r;
    }
    void ExpectCurrentUnchanged(const DocumentRecord& before, const std::string& path, bool named)
    {
        // A byte comparison covers every field without naming it. The caller must take its copy
        // after its own last edit of the document, or that edit shows up here as a change.
        EXPECT_EQ(std::memcmp(&session.Document(), &before, sizeof before), 0) << "the current record changed";
        EXPECT_EQ(session.m_strDocumentPath, path);
        EXPECT_EQ(session.m_bDocumentNamed, named);
    }

    // Declaration order counts: folder feeds flash, poster feeds exchange, and the session takes
    // exchange, clock, flash and screens, so it comes last and is destroyed first.
    std::filesystem::path folder;
    platform::FlashFolder flash;
    platform::RecordingPoster poster;
    CThreadMessageExchange exchange{poster};
    platform::VirtualClock clock{1000, platform::LocalTime{2026, 3, 7, 9, 5, 0, 0, 6}};
    RecordingScreens screens;
    CCorrelationSession session;
};

// Either kind of current document: one opened from a file (a later Save rewrites
// it without asking) and a new one (a later Save asks for a name).
TEST_F(RewriteDocumentTest, WritesTheGivenRecordAndLeavesTheCurrentDocumentAsItWas)
{
    struct Case {
        const char* why;
        bool opened;
    };
    const Case cases[] = {{"current document opened from a file", true}, {"new, unnamed current document", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both cases share one session, and the first leaves it with mine.kcd open. Path and flag
        // are put back by hand so that the second starts as a new document. The two files are
        // written again because the first case changed the title in other.kcd.
        session.InitialiseDocumentVariables(6);
        session.m_strDocumentPath.clear();
        session.m_bDocumentNamed = false;
        ASSERT_EQ(SaveResultsFile(folder / "mine.kcd", *Record("mine", 3)), ResultsFileStatus::Ok);
        ASSERT_EQ(SaveResultsFile(folder / "other.kcd", *Record("other", 7)), ResultsFileStatus::Ok);
        if (c.opened) {
            ASSERT_TRUE(session.OnDocOpen("\\NOR Flash\\mine.kcd"));
        }
        // This edit exists in memory only. A rewrite that got its document back by loading
        // mine.kcd would lose it.
        SetTextField(session.Document().Comment1, "unsaved edit");
        auto before = std::make_unique<DocumentRecord>(session.Document());
        const std::string path = session.m_strDocumentPath;

        auto edited = Load("other.kcd");
        SetTextField(edited->Title, "renamed");
        SetTextField(edited->UserReference, "REF 12");
        ASSERT_TRUE(session.RewriteDocumentFile("\\NOR Flash\\other.kcd", *edited));

        auto back = Load("other.kcd");
        EXPECT_EQ(GetTextField(back->Title), "renamed");
        EXPECT_EQ(GetTextField(back->UserReference), "REF 12");
        EXPECT_EQ(GetTextField(back->DateText), "07 Mar 2026");
        EXPECT_EQ(back->SyncPairBlockCount, 7u) << "the file's own run stays in it";
        EXPECT_EQ(back->Spectrum1[5].re, 2.5f);
        ExpectCurrentUnchanged(*before, path, c.opened);
        EXPECT_EQ(GetTextField(Load("mine.kcd")->Title), "mine") << "the current document's file was not touched";
        EXPECT_TRUE(screens.messages.empty());
    }

    // The new document is still asked for a name at its next Save.
    screens.fileName = "fresh";
    // The session is still as the second case left it, unnamed and with the unsaved edit, so one
    // question is expected and the document lands in fresh.kcd, not in the file rewritten last.
    ASSERT_TRUE(session.SaveDocument());
    EXPECT_EQ(screens.asked, std::vector<std::string>{".kcd"});
    EXPECT_EQ(GetTextField(Load("fresh.kcd")->Comment1), "unsaved edit");
    EXPECT_EQ(GetTextField(Load("other.kcd")->Title), "renamed");
}

TEST_F(RewriteDocumentTest, RefreshesTheMaterialsCopiesFromTheDatabase)
{
    CPipeMaterialsDB database(flash);
    reinterpret_cast<unsigned char*>(database.Materials())[0] = 0x5A;
    reinterpret_cast<unsigned char*>(database.HydrophoneFilters())[0] = 0xA5;
    session.SetMaterialsDatabase(&database);
    auto before = std::make_unique<DocumentRecord>(session.Document());

    // Record zeroes both tables and other.kcd does not exist yet, so the two marker bytes can come
    // from the database alone. They differ, which would show the tables being swapped.
    ASSERT_TRUE(session.RewriteDocumentFile("\\NOR Flash\\other.kcd", *Record("other", 7)));
    auto back = Load("other.kcd");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(back->Materials)[0], 0x5A);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(back->HydrophoneFilters)[0], 0xA5);
    ExpectCurrentUnchanged(*before, "", false);
    // The database is local to this test while the session belongs to the fixture and outlives it,
    // so the pointer is taken back before the database is destroyed.
    session.SetMaterialsDatabase(nullptr);
}

TEST_F(RewriteDocumentTest, AFailedWriteShowsTheErrorAndStillRestoresTheDocument)
{
    ASSERT_EQ(SaveResultsFile(folder / "mine.kcd", *Record("mine", 3)), ResultsFileStatus::Ok);
    ASSERT_TRUE(session.OnDocOpen("\\NOR Flash\\mine.kcd"));
    auto before = std::make_unique<DocumentRecord>(session.Document());
    std::filesystem::create_directory(folder / "busy.kcd");  // a folder cannot be replaced by a file

    const struct {
        const char* why;
        const char* path;
    } cases[] = {
        {"the target is a folder", "\\NOR Flash\\busy.kcd"},
        {"a path that leaves the flash folder", "\\NOR Flash\\..\\escape.kcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Cleared per case, so the single stop message expected below belongs to this path.
        screens.messages.clear();
        EXPECT_FALSE(session.RewriteDocumentFile(c.path, *Record("other", 7)));
        ASSERT_EQ(screens.messages.size(), 1u);
        EXPECT_EQ(screens.messages[0], std::make_pair(E_FILE_OPEN_ERROR, MSG_STYLE_STOP));
        ExpectCurrentUnchanged(*before, "\\NOR Flash\\mine.kcd", true);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "busy.kcd"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.kcd"));
}

}  // namespace
}  // namespace vex2
