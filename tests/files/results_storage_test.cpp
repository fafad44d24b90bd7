#include "files/results_storage.h"

#include "files_test_support.h"

namespace vex2 {
namespace {

class ResultsStorageTest : public test::ScratchFolder {
protected:
    void Touch(const std::string& name) { test::WriteAll(Path(name), {1}); }
};

TEST_F(ResultsStorageTest, CountsFilesByTheirLastThreeLettersInAnyCase)
{
    for (const char* name : {"x.kcd", "Y.KC3", "z.krf", "w.Kcd", "plainKCD", "note.txt", "kcd.bak", "a.kc", "CD"})
        Touch(name);
    std::filesystem::create_directory(Path("OLD.KCD"));  // a folder never counts
    EXPECT_EQ(CountResultsFiles(folder_), 5);
}

TEST_F(ResultsStorageTest, MissingFolderCountsZero)
{
    EXPECT_EQ(CountResultsFiles(Path("absent")), 0);
}

TEST(ResultsStorageLimitTest, WarningAndRefusalAtTheLimits)
{
    struct Case {
        int count;
        std::optional<int> warning;
        bool full;
    };
    const Case cases[] = {
        {0, std::nullopt, false},
        {118, std::nullopt, false},  // just below the warning
        {119, 9, false},             // first warning
        {127, 1, false},             // last file that may still be saved
        {128, 0, true},              // Save refused
        {140, -12, true},            // more than the limit (files copied in from outside)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ResultsFileLimitWarning(c.count), c.warning);
        EXPECT_EQ(IsResultsStorageFull(c.count), c.full);
    }
}

}  // namespace
}  // namespace vex2
