/*
 * Checks how a document record becomes a results file and comes back: the byte layout, the shorter
 * older form, the refusals, the replacement of an existing file, and opening and saving together
 * with the materials tables. Records are filled with seeded byte patterns, encoded or saved, cut
 * or altered where a test needs it, and compared as raw bytes. Encoding and decoding work in
 * memory, loading and saving go through files in a scratch folder, and the document-level calls
 * also take a fake materials database. Tests of a refusal copy the target's bytes beforehand,
 * because a refused read must leave them alone.
 */
#include "files/results_file.h"

#include <cstring>

#include "files/results_document.h"
#include "files/text_field.h"
#include "files_test_support.h"

namespace vex2 {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::ReadAll;
using test::WriteAll;

class ResultsFileTest : public test::ScratchFolder {};

TEST_F(ResultsFileTest, SaveWritesVersionThenRecordAndReadsBackByteForByte)
{
    auto record = PatternRecord(1);
    const auto path = Path("run.kcd");
    ASSERT_EQ(SaveResultsFile(path, *record), ResultsFileStatus::Ok);

    const auto file = ReadAll(path);
    // Two bytes of version and 83576 of record. The number is written out so that a change in the
    // record's size fails here even if the constants change with it. It also has to hold before
    // the bytes are indexed and before std::equal, which takes its length from the file alone.
    ASSERT_EQ(file.size(), 83578u);
    // The version is 11 as a 16-bit number, low byte first.
    EXPECT_EQ(file[0], 0x0B);
    EXPECT_EQ(file[1], 0x00);
    EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), Bytes(*record).begin()));

    auto back = std::make_unique<DocumentRecord>();
    ResultsFileInfo info;
    ASSERT_EQ(LoadResultsFile(path, *back, &info), ResultsFileStatus::Ok);
    EXPECT_FALSE(info.OlderForm);
    EXPECT_EQ(Bytes(*back), Bytes(*record));
    // Encoding what was read gives the same file again, so opening and saving without a change
    // loses nothing.
    EXPECT_EQ(EncodeResultsFile(*back), file);
    EXPECT_EQ(Entries(), std::vector<std::string>{"run.kcd"}) << "no temporary file may remain";
}

// The title sits 26 bytes into the record, and the version adds 2. The loop covers the other 59
// bytes of a 60-byte field, which must stay zero after the one letter.
TEST_F(ResultsFileTest, TitleOfOneLetterLandsAtFileOffset28)
{
    auto record = std::make_unique<DocumentRecord>();
    std::memset(record.get(), 0, sizeof *record);
    SetTextField(record->Title, "A");
    const auto file = EncodeResultsFile(*record);
    EXPECT_EQ(file[28], 0x41);
    for (std::size_t i = 29; i < 28 + 60; ++i)
        ASSERT_EQ(file[i], 0) << i;
}

TEST_F(ResultsFileTest, OlderFormOpensWithSensorTypeZeroAndNoHydrophoneCopy)
{
    auto record = PatternRecord(2);
    auto file = EncodeResultsFile(*record);
    // The older form is the same layout cut short: 78590 bytes, 4988 fewer than the current one,
    // with the same version number.
    file.resize(RESULTS_FILE_OLD_SIZE);  // 78590
    WriteAll(Path("old.kcd"), file);

    // Starts from another pattern rather than zeros, so the zero tail checked below must have been
    // written by the load.
    auto back = PatternRecord(3);
    ResultsFileInfo info;
    ASSERT_EQ(LoadResultsFile(Path("old.kcd"), *back, &info), ResultsFileStatus::Ok);
    EXPECT_TRUE(info.OlderForm);
    EXPECT_EQ(Bytes(*back, DOCUMENT_RECORD_OLD_SIZE), Bytes(*record, DOCUMENT_RECORD_OLD_SIZE));
    EXPECT_EQ(back->m_nSensorType, 0);
    const auto tail = Bytes(*back);
    EXPECT_TRUE(std::all_of(tail.begin() + DOCUMENT_RECORD_OLD_SIZE, tail.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ResultsFileTest, TrailingBytesAfterAWholeRecordAreIgnored)
{
    auto record = PatternRecord(4);
    auto file = EncodeResultsFile(*record);
    // One byte too many is accepted, whereas one byte too few is refused in the next test.
    file.push_back(0xEE);
    auto back = std::make_unique<DocumentRecord>();
    ASSERT_EQ(DecodeResultsFile(file, *back), ResultsFileStatus::Ok);
    EXPECT_EQ(Bytes(*back), Bytes(*record));
}

// Every refusal leaves the record exactly as it was.
TEST_F(ResultsFileTest, RefusalsLeaveTheRecordUnchanged)
{
    auto valid = EncodeResultsFile(*PatternRecord(5));
    struct Case {
        const char* why;
        std::vector<std::uint8_t> bytes;
        ResultsFileStatus expected;
        int message;
    };
    // Keeps the first n bytes; n must not exceed the size of the valid file.
    auto cut = [&](std::size_t n) { return std::vector<std::uint8_t>(valid.begin(), valid.begin() + n); };
    // Alters only the version and keeps the full length, so the length cannot be the cause of the
    // refusal.
    auto withVersion = [&](std::uint8_t lo, std::uint8_t hi) {
        auto v = valid;
        v[0] = lo;
        v[1] = hi;
        return v;
    };
    // Below 78590 bytes a file is too short; from there up to the current 83578 it has the wrong
    // length unless it matches the older form exactly, so 80000 falls between. The version is read
    // low byte first: 0B 01 is 11 + 256 = 267, and 00 0B is 2816.
    const Case cases[] = {
        {"empty file: no version at all", {}, ResultsFileStatus::TooShort, E_FILE_OPEN_ERROR},
        {"one byte: half a version", cut(1), ResultsFileStatus::TooShort, E_FILE_OPEN_ERROR},
        {"version only", cut(2), ResultsFileStatus::TooShort, E_FILE_OPEN_ERROR},
        {"one byte short of the older form", cut(RESULTS_FILE_OLD_SIZE - 1), ResultsFileStatus::TooShort,
         E_FILE_OPEN_ERROR},
        {"between the forms (80000 bytes)", cut(80000), ResultsFileStatus::WrongLength, E_FILE_OPEN_ERROR},
        {"one byte short of the current form", cut(RESULTS_FILE_SIZE - 1), ResultsFileStatus::WrongLength,
         E_FILE_OPEN_ERROR},
        {"0B 01 is version 267, not 11", withVersion(0x0B, 0x01), ResultsFileStatus::WrongVersion,
         E_FILE_WRONG_VERSION},
        {"version 10", withVersion(0x0A, 0x00), ResultsFileStatus::WrongVersion, E_FILE_WRONG_VERSION},
        {"big-endian 11", withVersion(0x00, 0x0B), ResultsFileStatus::WrongVersion, E_FILE_WRONG_VERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto record = PatternRecord(6);
        const auto before = Bytes(*record);
        EXPECT_EQ(DecodeResultsFile(c.bytes, *record), c.expected);
        EXPECT_EQ(MessageIdFor(c.expected), c.message);
        EXPECT_EQ(Bytes(*record), before);

        // The same bytes go through a file as well, so the loading path must give the same status
        // and leave the record just as untouched as decoding in memory.
        WriteAll(Path("bad.kcd"), c.bytes);
        EXPECT_EQ(LoadResultsFile(Path("bad.kcd"), *record), c.expected);
        EXPECT_FALSE(ReadResultsFile(Path("bad.kcd"), *record));
        EXPECT_EQ(Bytes(*record), before);
    }
}

TEST_F(ResultsFileTest, MissingFileOrFolderCannotBeOpenedAndStaysSilent)
{
    auto record = PatternRecord(7);
    EXPECT_EQ(LoadResultsFile(Path("none.kcd"), *record), ResultsFileStatus::CannotOpen);
    // A folder may carry the results extension; it must be reported like a missing file, not read
    // as an empty one.
    std::filesystem::create_directory(Path("dir.kcd"));
    EXPECT_EQ(LoadResultsFile(Path("dir.kcd"), *record), ResultsFileStatus::CannotOpen);
    // Id 0 stands for no message, unlike the other refusals, which have an error id.
    EXPECT_EQ(MessageIdFor(ResultsFileStatus::CannotOpen), 0);
}

TEST_F(ResultsFileTest, SaveInterruptedBeforeTheRenameLeavesTheOldFileIntact)
{
    const auto path = Path("keep.kcd");
    ASSERT_EQ(SaveResultsFile(path, *PatternRecord(8)), ResultsFileStatus::Ok);
    const auto before = ReadAll(path);

    bool renameCalled = false;
    // Takes the place of the real rename and reports an I/O error without moving anything, which
    // stops the save at its last step.
    const platform::RenameFunction failingRename = [&](const std::filesystem::path& from, const std::filesystem::path&) {
        renameCalled = true;
        // The new bytes were complete in the temporary file when the rename failed.
        EXPECT_EQ(std::filesystem::file_size(from), RESULTS_FILE_SIZE);
        return std::make_error_code(std::errc::io_error);
    };
    EXPECT_EQ(SaveResultsFile(path, *PatternRecord(9), failingRename), ResultsFileStatus::WriteError);
    // Shows that the save got as far as the rename; an earlier failure would also have left the
    // old file intact.
    EXPECT_TRUE(renameCalled);
    EXPECT_EQ(ReadAll(path), before);
    // The temporary file must be removed after the failure too, leaving only the old document.
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.kcd"});
}

TEST_F(ResultsFileTest, SaveIntoAMissingFolderFailsWithoutCreatingAnything)
{
    // The status is CannotCreate, not WriteError, because no file could be made in the first
    // place.
    EXPECT_EQ(SaveResultsFile(Path("no-such-folder") / "x.kcd", *PatternRecord(10)),
              ResultsFileStatus::CannotCreate);
    EXPECT_EQ(MessageIdFor(ResultsFileStatus::CannotCreate), E_FILE_OPEN_ERROR);
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ResultsFileTest, NewDocumentKeepsHydrophoneCopyAndSensorType)
{
    // Starting from pattern bytes makes both halves visible: fields that must be reset do not
    // begin as zeros, and the tail that must survive is recognisable.
    auto record = PatternRecord(11);
    const auto before = Bytes(*record);
    InitialiseDocumentRecord(*record, 10);
    const auto after = Bytes(*record);
    EXPECT_EQ(record->m_nDetectionRange, 0);
    EXPECT_EQ(record->SensorCombination, 10);
    EXPECT_EQ(record->SyncPairBlockCount, 0u);
    EXPECT_EQ(GetTextField(record->Title), "");
    // The part beyond the older form's size is left as it was.
    EXPECT_TRUE(std::equal(after.begin() + DOCUMENT_RECORD_OLD_SIZE, after.end(),
                           before.begin() + DOCUMENT_RECORD_OLD_SIZE));
}

TEST_F(ResultsFileTest, FileDetailsTakeTheNameWithoutFolderAndExtension)
{
    auto record = std::make_unique<DocumentRecord>();
    std::memset(record.get(), 0, sizeof *record);
    SetTextField(record->Title, "主管道");
    SetTextField(record->DateText, "15 Dec 2026", true);
    SetTextField(record->TimeText, "11:20", true);
    SetTextField(record->UserReference, "REF-7");
    struct Case {
        const char* why;
        std::string path;
        std::string name;
    };
    // The name starts after the last separator, backslash or slash, and ends at the first dot, so
    // leak.main.kcd gives "leak". Spaces stay. An empty path gives an empty name, while the other
    // details still come from the record.
    const Case cases[] = {
        {"device path", "\\NOR Flash\\leak.main.kcd", "leak"},
        {"host path", "/tmp/flash/site 4.kcd", "site 4"},
        {"new document", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto d = GetFileDetails(c.path, *record);
        EXPECT_EQ(d.FileName, c.name);
        EXPECT_EQ(d.Title, "主管道");
        EXPECT_EQ(d.Date, "15 Dec 2026");
        EXPECT_EQ(d.Time, "11:20");
        EXPECT_EQ(d.UserReference, "REF-7");
    }
}

// A materials database standing in for CPipeMaterialsDB.
class FakeMaterials final : public IMaterialsTables {
public:
    // Two different fill bytes, so a mix-up of the two tables would show.
    FakeMaterials()
    {
        std::memset(materials_, 0x5A, sizeof materials_);
        std::memset(hydrophone_, 0x6B, sizeof hydrophone_);
    }
    std::span<MaterialRecord, MAX_MATERIALS> MaterialsTable() override { return materials_; }
    std::span<HydrophoneFilterRecord, MAX_HYDROPHONE_FILTERS> HydrophoneFilterTable() override
    {
        return hydrophone_;
    }
    void SetSaveDBFlag(bool save) override { saveFlag = save; }

    bool saveFlag = true;
    MaterialRecord materials_[MAX_MATERIALS];
    HydrophoneFilterRecord hydrophone_[MAX_HYDROPHONE_FILTERS];
};

TEST_F(ResultsFileTest, OpeningReplacesMaterialsTableAndUserFilterButNotHydrophoneTable)
{
    // Must be a sound record, since opening checks the fields and would refuse a plain pattern as
    // damaged.
    auto saved = test::SoundPatternRecord(12);
    ASSERT_EQ(SaveResultsFile(Path("a.kcd"), *saved), ResultsFileStatus::Ok);

    FakeMaterials db;
    const auto hydrophoneBefore = std::vector<std::uint8_t>(
        reinterpret_cast<std::uint8_t*>(db.hydrophone_), reinterpret_cast<std::uint8_t*>(db.hydrophone_) + HYDROPHONE_TABLE_BYTES);
    // A plain pattern is enough here: this record is only overwritten, and its own fields are not
    // checked.
    auto current = PatternRecord(13);
    FilterInfo user{};
    ASSERT_EQ(OpenResultsDocument(Path("a.kcd"), *current, &db, user), ResultsFileStatus::Ok);
    EXPECT_EQ(Bytes(*current), Bytes(*saved));
    // The flag started as true, so the open must have called SetSaveDBFlag(false).
    EXPECT_FALSE(db.saveFlag);
    EXPECT_EQ(std::memcmp(db.materials_, saved->Materials, MATERIAL_TABLE_BYTES), 0);
    EXPECT_EQ(std::memcmp(db.hydrophone_, hydrophoneBefore.data(), HYDROPHONE_TABLE_BYTES), 0);
    EXPECT_EQ(std::memcmp(&user, &saved->Filters, sizeof user), 0);
}

TEST_F(ResultsFileTest, RefusedOpenTouchesNeitherDocumentNorDatabase)
{
    // A plain pattern would also fail the field check, yet WrongLength is expected, so the length
    // has to be judged first.
    auto file = EncodeResultsFile(*PatternRecord(14));
    file.resize(80000);
    WriteAll(Path("short.kcd"), file);

    FakeMaterials db;
    auto current = PatternRecord(15);
    const auto before = Bytes(*current);
    FilterInfo user{};
    user.flLowCutoff = 123;
    EXPECT_EQ(OpenResultsDocument(Path("short.kcd"), *current, &db, user), ResultsFileStatus::WrongLength);
    EXPECT_EQ(Bytes(*current), before);
    EXPECT_TRUE(db.saveFlag);
    EXPECT_EQ(db.materials_[0].chMaterialName[0], 0x5A);
    EXPECT_EQ(user.flLowCutoff, 123);
}

TEST_F(ResultsFileTest, SavingRefreshesBothTableCopiesFromTheDatabase)
{
    FakeMaterials db;
    auto record = PatternRecord(16);
    ASSERT_EQ(SaveResultsDocument(Path("s.kcd"), *record, &db), ResultsFileStatus::Ok);
    const auto file = ReadAll(Path("s.kcd"));
    // File positions are the record's offsets plus the 2 version bytes.
    EXPECT_EQ(std::memcmp(file.data() + 2 + offsetof(DocumentRecord, Materials), db.materials_,
                          MATERIAL_TABLE_BYTES), 0);
    EXPECT_EQ(std::memcmp(file.data() + 2 + offsetof(DocumentRecord, HydrophoneFilters), db.hydrophone_,
                          HYDROPHONE_TABLE_BYTES), 0);
    // The record in memory must match the file, so saving puts the database's tables into the
    // caller's record as well, not just into the bytes written.
    EXPECT_EQ(std::memcmp(file.data() + 2, record.get(), sizeof *record), 0);
}

}  // namespace
}  // namespace vex2
