/*
 * Checks the pipe materials database from its text sources to its saved form. The first tests
 * parse factory text into tables in memory. The next ones start databases in temporary folders,
 * where the two binary files are loaded if sound and otherwise rebuilt from the factory files and
 * saved. Destroying a database may save it too, depending on its save flag, so many tests end a
 * block first and look at the folder afterwards. The remaining tests cover the table edits of the
 * materials editor, name handling and the plausibility of the shipped factory values.
 */
#include "pipes/pipe_materials_db.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pipes/filters.h"
#include "pipes_test_support.h"

using namespace vex2;
using vex2::testing_pipes::TempFolder;

namespace {

// The path comes from a build-time macro and leads into the source tree, so the tests below read
// the real factory files. Changing those files can change expectations here, such as the count of
// 11 materials.
const std::filesystem::path FACTORY = std::filesystem::path(VEX2_SOURCE_DIR) / "resources" / "factory";

// Collects positive entries from the whole array and does not stop at the first zero, so values
// left behind after a gap would show up in a comparison.
std::vector<float> Diameters(const MaterialRecord& m)
{
    std::vector<float> out;
    for (float d : m.flDiameter)
        if (d > 0)
            out.push_back(d);
    return out;
}

// Builds repetitive file text by calling the function with 0 up to count - 1 and ending each
// result with a newline.
std::string Lines(int count, const std::function<std::string(int)>& line)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line(i) + "\n";
    return text;
}

// The folder must not hold these files yet, because copy_file without options reports an existing
// target as an error.
void CopyFactoryFiles(const TempFolder& folder)
{
    for (const char* name : {"mlist.fd", "filters.fd", "filtrhyd.fd", "PresetFilters.fd"})
        std::filesystem::copy_file(FACTORY / name, folder / name);
}

// Only materials 0 and 1 have expected lists; the test requires the others to stay undefined,
// which catches lines stored under a wrong index.
struct MlistCase {
    const char* why;
    std::string text;
    std::vector<float> material0;
    std::vector<float> material1;
};

TEST(MaterialListFile, RunRules)
{
    // Consecutive lines with one index form a run, and a run fills entries from 0 upwards. In the
    // third case the second run of material 0 writes 80 over 100, while 150 and 200 stay from the
    // first run, giving 80, 150, 200.
    const MlistCase cases[] = {
        {"a 21st line for one material is ignored",
         Lines(21, [](int i) { return "0 \"" + std::to_string(10 * (i + 1)) + "\" \"1000\""; }),
         [] {
             std::vector<float> d;
             for (int i = 1; i <= 20; ++i)
                 d.push_back(10.0f * i);
             return d;
         }(),
         {}},
        {"index 14 is hexadecimal 20: out of range, ignored", "14 \"100\" \"1000\"\n", {}, {}},
        {"a second run of material 0 starts again at entry 0 and keeps the tail of the first",
         "0 \"100\" \"1\"\n0 \"150\" \"2\"\n0 \"200\" \"3\"\n1 \"50\" \"4\"\n0 \"80\" \"5\"\n", {80, 150, 200}, {50}},
        {"an unparsable line between two lines of one run does not break the run",
         "0 \"100\" \"1\"\nnot a line\n0 \"150\" \"2\"\n", {100, 150}, {}},
        {"a parsed out-of-range line does break the run (the previous index is updated on it)",
         "0 \"100\" \"1\"\n14 \"5\" \"5\"\n0 \"150\" \"2\"\n", {150}, {}},
        {"no blank between the quoted numbers is still one line", "1 \"60\"\"700\"\r\n", {}, {60}},
    };
    for (const auto& c : cases) {
        MaterialTable table{};
        CPipeMaterialsDB::ParseDiameterVelocityTable(c.text, table);
        EXPECT_EQ(Diameters(table[0]), c.material0) << c.why;
        EXPECT_EQ(Diameters(table[1]), c.material1) << c.why;
        // One stored entry is enough to define a material, and a line that was ignored must not
        // define anything.
        EXPECT_EQ(table[0].bDefined, c.material0.empty() ? 0 : 1) << c.why;
        for (int m = 2; m < MAX_MATERIALS; ++m)
            EXPECT_EQ(table[m].bDefined, 0) << c.why;
    }
}

TEST(FilterSettingsFile, BandsStandTogetherAndExtraLinesAreIgnored)
{
    MaterialTable table{};
    // The first three lines for material 0 become bands 0, 1 and 2 in file order. The index is
    // read as hexadecimal, so "13" is 19, the last valid material, and "-1" wraps to a huge value
    // that the range check drops.
    CPipeMaterialsDB::ParseFilterSettings("0, 200, 800\n0, 100, 600\n0, 0, 400\n0, 1, 1\n"  // fourth ignored
                                          "-1, 5, 5\n"                                        // wraps: out of range
                                          "13, 7, 70\n",                                      // hex 19: the last
                                          table);
    EXPECT_EQ(table[0].bDefined, 1);
    EXPECT_FLOAT_EQ(table[0].flLowCutoff[0], 200);
    EXPECT_FLOAT_EQ(table[0].flHighCutoff[1], 600);
    EXPECT_FLOAT_EQ(table[0].flLowCutoff[2], 0);
    EXPECT_FLOAT_EQ(table[0].flHighCutoff[2], 400);
    EXPECT_EQ(table[19].bDefined, 1);
    EXPECT_FLOAT_EQ(table[19].flHighCutoff[0], 70);
    // Listed only in filters.fd: defined, but without diameters.
    EXPECT_TRUE(Diameters(table[19]).empty());
}

TEST(HydrophoneFilterFile, CommentsAreSkippedAndOnly178RowsAreKept)
{
    std::string text = "// material, dmin, dmax, lmin, lmax, low, high\n";
    // Neither the comment nor this short line may use up a row, so the first complete line still
    // lands in row 0.
    text += "1, 2, 3\n";  // too few values
    // Here the material number is decimal, unlike the hexadecimal index of the other tables: the
    // text "177" must arrive as 177 in row 177. The 22 lines after it have no place and must not
    // be written past the table.
    text += Lines(200, [](int i) { return std::to_string(i) + ", 0, 300, 0, 100, 10, 200"; });
    HydrophoneFilterTable rows{};
    CPipeMaterialsDB::ParseHydrophoneFilters(text, rows);
    EXPECT_EQ(rows[0].nMaterial, 0u);
    EXPECT_EQ(rows[0].nMaxDiameter, 300u);
    EXPECT_FLOAT_EQ(rows[0].flHighCutoff, 200);
    EXPECT_EQ(rows[177].nMaterial, 177u);

    // "//" only as the first two characters makes a comment.
    HydrophoneFilterTable one{};
    // The leading blank keeps the first line from being a comment, but it does not parse as a row
    // either, and the same goes for "/x". Only the third line is stored, so material 7 is in row
    // 0.
    CPipeMaterialsDB::ParseHydrophoneFilters(" // 5, 0, 1, 0, 1, 1, 1\n/x\n7, 0, 1, 0, 1, 1, 1\n", one);
    EXPECT_EQ(one[0].nMaterial, 7u);
}

// The folder and the message recorder are shared by every database a test makes. Databases created
// inside a test are gone before these members, so a save on destruction still finds its folder.
class DatabaseFiles : public ::testing::Test {
protected:
    TempFolder folder;
    RecordingPipesMessages messages;

    // Calling this again in one test opens the same folder with empty memory, which amounts to a
    // restart of the program.
    std::unique_ptr<CPipeMaterialsDB> MakeDb(StringLookup names = {})
    {
        return std::make_unique<CPipeMaterialsDB>(platform::FlashFolder(folder.path()), std::move(names), &messages);
    }
    static std::string Image(std::size_t size, char fill) { return std::string(size, fill); }
};

TEST_F(DatabaseFiles, StartUpLoadsCompleteFilesWithoutRebuilding)
{
    CopyFactoryFiles(folder);
    // A rebuild would replace the name "kept" and define 11 materials. Finding the name and a
    // count of 1 afterwards proves that the saved file was used, although the factory files were
    // there too.
    MaterialTable table{};
    std::strcpy(table[0].chMaterialName, "kept");
    table[0].bDefined = 1;
    folder.Write("Database2.bin", std::string(reinterpret_cast<const char*>(table), sizeof table));
    // A hydrophone file of zeros is accepted, since it has the full length and zeros are valid
    // values.
    folder.Write("DatabaseHyd2.bin", Image(HYDROPHONE_TABLE_BYTES, '\0'));
    auto db = MakeDb();
    EXPECT_TRUE(db->InitialiseAtStartUp());
    EXPECT_EQ(db->GetMaterialName(0), "kept");
    EXPECT_EQ(db->GetNumberOfDefinedMaterials(), 1);
    EXPECT_TRUE(db->GetSaveDBFlag());
}

// Describes the two binary files by their sizes only, because their length is what the start-up
// has to judge in these cases.
struct StartUpCase {
    const char* why;
    std::size_t materialsBytes;  // 0: file absent
    std::size_t hydBytes;
};

TEST_F(DatabaseFiles, MissingOrShortFilesRebuildFromTheFactoryFilesAndSave)
{
    // Both files must be complete for a load. If only one is short or absent, the pair is rebuilt
    // together, so materials and hydrophone rows come from the same source.
    const StartUpCase cases[] = {
        {"Database2.bin one byte short", MATERIAL_TABLE_BYTES - 1, HYDROPHONE_TABLE_BYTES},
        {"DatabaseHyd2.bin missing", MATERIAL_TABLE_BYTES, 0},
        {"DatabaseHyd2.bin one byte short", MATERIAL_TABLE_BYTES, HYDROPHONE_TABLE_BYTES - 1},
        {"both missing", 0, 0},
    };
    for (const auto& c : cases) {
        TempFolder f;
        for (const char* name : {"mlist.fd", "filters.fd", "filtrhyd.fd"})
            std::filesystem::copy_file(FACTORY / name, f / name);
        if (c.materialsBytes)
            f.Write("Database2.bin", Image(c.materialsBytes, '\x7f'));
        if (c.hydBytes)
            f.Write("DatabaseHyd2.bin", Image(c.hydBytes, '\x7f'));
        // No message sink is passed, so the rebuild has to work without one. The database is
        // declared after its folder and is therefore destroyed first.
        CPipeMaterialsDB db{platform::FlashFolder(f.path())};
        EXPECT_TRUE(db.InitialiseAtStartUp()) << c.why;
        EXPECT_EQ(db.GetNumberOfDefinedMaterials(), 11) << c.why;
        EXPECT_EQ(db.GetMaterialName(2), "球墨铸铁") << c.why;
        EXPECT_EQ(f.Read("Database2.bin").size(), MATERIAL_TABLE_BYTES) << c.why;
        EXPECT_EQ(f.Read("DatabaseHyd2.bin").size(), HYDROPHONE_TABLE_BYTES) << c.why;
        // With the flag off, the destructor does not write the files a second time.
        db.SetSaveDBFlag(false);
    }
}

// A file of the right length that this program could not have written (a torn
// write, another program's file) is as damaged as a short one.
TEST_F(DatabaseFiles, DamagedFilesOfTheRightLengthAreRebuiltFromTheFactoryFiles)
{
    // The damage function gets both tables and changes a single field in one of them, so the
    // length stays right and only a check of the contents can refuse the file.
    struct Case {
        const char* why;
        std::function<void(MaterialTable&, HydrophoneFilterTable&)> damage;
    };
    const Case cases[] = {
        {"a velocity that is not a number", [](MaterialTable& m, HydrophoneFilterTable&) { m[4].flVelocity[2] = NAN; }},
        {"an infinite diameter", [](MaterialTable& m, HydrophoneFilterTable&) { m[0].flDiameter[0] = INFINITY; }},
        {"a negative cut-off", [](MaterialTable& m, HydrophoneFilterTable&) { m[3].flHighCutoff[1] = -5; }},
        {"a defined flag of 2", [](MaterialTable& m, HydrophoneFilterTable&) { m[7].bDefined = 2; }},
        {"a name without its NUL", [](MaterialTable& m, HydrophoneFilterTable&) {
             std::memset(m[19].chMaterialName, 'x', MATERIAL_NAME_BYTES);
         }},
        {"a hydrophone cut-off that is not a number",
         [](MaterialTable&, HydrophoneFilterTable& h) { h[10].flLowCutoff = NAN; }},
    };
    CopyFactoryFiles(folder);
    // The reference bytes come from a first start-up in the same folder, so a later rebuild can be
    // compared with the exact files the program writes itself.
    std::string factoryMaterials, factoryHydrophone;
    {
        auto fresh = MakeDb();
        ASSERT_TRUE(fresh->InitialiseAtStartUp());
        factoryMaterials = folder.Read("Database2.bin");
        factoryHydrophone = folder.Read("DatabaseHyd2.bin");
    }
    for (const Case& c : cases) {
        // The records live on the heap and are filled from the reference again for each case, so
        // damage from one case does not reach the next. The casts below let the damage functions
        // address them as whole tables.
        auto materials = std::make_unique<MaterialRecord[]>(MAX_MATERIALS);
        auto hydrophone = std::make_unique<HydrophoneFilterRecord[]>(MAX_HYDROPHONE_FILTERS);
        std::memcpy(materials.get(), factoryMaterials.data(), MATERIAL_TABLE_BYTES);
        std::memcpy(hydrophone.get(), factoryHydrophone.data(), HYDROPHONE_TABLE_BYTES);
        c.damage(*reinterpret_cast<MaterialTable*>(materials.get()),
                 *reinterpret_cast<HydrophoneFilterTable*>(hydrophone.get()));
        folder.Write("Database2.bin", std::string(reinterpret_cast<const char*>(materials.get()), MATERIAL_TABLE_BYTES));
        folder.Write("DatabaseHyd2.bin",
                     std::string(reinterpret_cast<const char*>(hydrophone.get()), HYDROPHONE_TABLE_BYTES));
        auto db = MakeDb();
        // The load is tried on its own first. The order matters, because the start-up in the next
        // line replaces the damaged files and the refusal could no longer be seen.
        EXPECT_FALSE(db->LoadDatabaseFromDBFile()) << c.why;
        EXPECT_TRUE(db->InitialiseAtStartUp()) << c.why;
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary content.
        EXPECT_TRUE(folder.Read("Database2.bin") == factoryMaterials) << c.why << ": rebuilt and saved";
        EXPECT_TRUE(folder.Read("DatabaseHyd2.bin") == factoryHydrophone) << c.why;
        db->SetSaveDBFlag(false);
    }
    EXPECT_TRUE(messages.shown.empty()) << "a damaged database is rebuilt without a word";
}

// Damaged and no factory files to rebuild from: the message, and the damaged
// file stays as it was rather than being replaced by a half-built table.
TEST_F(DatabaseFiles, ADamagedFileWithoutFactoryFilesIsNeverOverwritten)
{
    // Only mlist.fd of the three rebuild sources is left out, which leads to the diameter and
    // velocity message expected below.
    for (const char* name : {"filters.fd", "filtrhyd.fd"})
        std::filesystem::copy_file(FACTORY / name, folder / name);
    // The length is correct, but a float with all its bits set is not a number, so the contents
    // are refused.
    const std::string damaged = Image(MATERIAL_TABLE_BYTES, '\xff');
    folder.Write("Database2.bin", damaged);
    {
        // The block ends before the checks, so they also cover anything the destructor might have
        // written.
        auto db = MakeDb();
        EXPECT_FALSE(db->InitialiseAtStartUp());
    }
    EXPECT_EQ(messages.shown,
              (std::vector<std::pair<std::uint32_t, int>>{{pipe_msg::E_RESTORE_DEFAULT_DIA_VEL_ERROR,
                                                           IPipesMessageSink::STOP}}));
    EXPECT_TRUE(folder.Read("Database2.bin") == damaged);
    EXPECT_FALSE(std::filesystem::exists(folder / "DatabaseHyd2.bin"));
    // The three files are the two copied factory files and the damaged database.
    EXPECT_EQ(folder.FileCount(), 3u) << "no temporary file either";
}

TEST_F(DatabaseFiles, AShortFileNeverPartlyOverwritesTheTable)
{
    auto db = MakeDb();
    // The name is the first thing to look for: a reader that copied the 100 available bytes before
    // checking the length could replace it with x's.
    std::strcpy(db->Materials()[0].chMaterialName, "in memory");
    folder.Write("Database2.bin", Image(100, 'x'));
    EXPECT_FALSE(db->LoadDatabaseFromDBFile());
    EXPECT_EQ(db->GetMaterialName(0), "in memory");
}

// One row stands for one way a rebuild can fail. The expected message is compared with the first
// one shown, so further messages after it do not matter.
struct RebuildFailure {
    const char* why;
    const char* missingFile;  // nullptr: all present
    bool namesFail;
    std::uint32_t message;
};

TEST_F(DatabaseFiles, RebuildFailuresShowTheirMessageAndSaveNothing)
{
    const RebuildFailure cases[] = {
        {"filters.fd missing", "filters.fd", false, pipe_msg::E_RESTORE_DEFAULT_FILTERS_ERROR},
        {"filtrhyd.fd missing", "filtrhyd.fd", false, pipe_msg::E_RESTORE_DEFAULT_FILTERS_ERROR},
        {"a factory name cannot be loaded", nullptr, true, pipe_msg::E_RESTORE_DEFAULT_MAT_NAMES_ERROR},
        {"mlist.fd missing", "mlist.fd", false, pipe_msg::E_RESTORE_DEFAULT_DIA_VEL_ERROR},
    };
    for (const auto& c : cases) {
        TempFolder f;
        for (const char* name : {"mlist.fd", "filters.fd", "filtrhyd.fd"})
            if (!c.missingFile || std::string(name) != c.missingFile)
                std::filesystem::copy_file(FACTORY / name, f / name);
        StringLookup names;
        // The lookup fails for one single id and passes the others on. One missing name must
        // therefore be enough to give up the whole rebuild.
        if (c.namesFail)
            names = [](std::uint32_t id) -> std::optional<std::string> {
                if (id == 62085)
                    return std::nullopt;
                return FactoryMaterialName(id);
            };
        RecordingPipesMessages shown;
        {
            // This inner block runs the destructor before the file checks below, since a
            // half-built table could also be written at that point.
            CPipeMaterialsDB db{platform::FlashFolder(f.path()), names, &shown};
            EXPECT_FALSE(db.InitialiseAtStartUp()) << c.why;
            // A failed rebuild is not written at exit either: the next start tries again.
            EXPECT_FALSE(db.GetSaveDBFlag()) << c.why;
        }
        ASSERT_FALSE(shown.shown.empty()) << c.why;
        EXPECT_EQ(shown.shown.front(), std::make_pair(c.message, int(IPipesMessageSink::STOP))) << c.why;
        EXPECT_FALSE(std::filesystem::exists(f / "Database2.bin")) << c.why;
        EXPECT_FALSE(std::filesystem::exists(f / "DatabaseHyd2.bin")) << c.why;
    }
}

TEST_F(DatabaseFiles, AFailedFactoryRestoreNeverOverwritesTheGoodDatabase)
{
    CopyFactoryFiles(folder);
    {
        // The first start-up builds and saves a good database from the factory files, and its
        // bytes serve as the reference.
        auto db = MakeDb();
        ASSERT_TRUE(db->InitialiseAtStartUp());
    }
    const std::string good = folder.Read("Database2.bin");
    // Removing a factory file leaves the saved database intact, so the next start-up still
    // succeeds by loading. Only the explicit restore needs the missing file.
    std::filesystem::remove(folder / "mlist.fd");
    {
        auto db = MakeDb();
        ASSERT_TRUE(db->InitialiseAtStartUp());
        // The failed restore may already have changed the tables in memory, so it has to clear the
        // save flag. With the flag set, the destructor would write those tables over the good
        // file.
        EXPECT_FALSE(db->RestoreDefaultDatabase());  // as from the materials editor
        EXPECT_FALSE(db->GetSaveDBFlag());
    }
    EXPECT_EQ(folder.Read("Database2.bin"), good);
}

TEST_F(DatabaseFiles, SaveRoundTripsAndLeavesNoTemporaryFiles)
{
    auto db = MakeDb();
    testing_pipes::SetTable(db->Materials()[4], {{100, 1200}, {150, 1100}});
    StoreMaterialName(db->Materials()[4], "铸铁");
    // Row 177 is the last one, so the round trip covers the end of the hydrophone file as well.
    db->HydrophoneFilters()[177].nMaterial = 4;
    ASSERT_TRUE(db->SaveDatabaseToDBFile());
    EXPECT_EQ(folder.FileCount(), 2u);

    // A second object starts with its own tables, so what it holds after the load can only come
    // from the files.
    auto again = MakeDb();
    ASSERT_TRUE(again->LoadDatabaseFromDBFile());
    // The whole material table is compared as raw bytes, including unused entries and the bytes
    // behind the names.
    EXPECT_EQ(std::memcmp(again->Materials(), db->Materials(), MATERIAL_TABLE_BYTES), 0);
    EXPECT_EQ(again->HydrophoneFilters()[177].nMaterial, 4u);
    EXPECT_EQ(again->GetMaterialName(4), "铸铁");
}

TEST_F(DatabaseFiles, AFailedSaveKeepsTheEarlierFileWhole)
{
    auto db = MakeDb();
    db->Materials()[0].bDefined = 1;
    ASSERT_TRUE(db->SaveDatabaseToDBFile());
    const std::string before = folder.Read("Database2.bin");

    // The hydrophone file cannot be replaced: the materials file is already new,
    // and the hydrophone target is untouched; no temporary file stays behind.
    std::filesystem::remove(folder / "DatabaseHyd2.bin");
    // A directory with something in it can neither be replaced by a file nor removed like one, so
    // writing this name fails without changing any permissions.
    std::filesystem::create_directory(folder / "DatabaseHyd2.bin");
    std::filesystem::create_directory(folder / "DatabaseHyd2.bin" / "occupied");
    // This change makes the new materials file differ from the earlier one. The difference checked
    // below shows that the materials are saved first and are not rolled back when the second file
    // fails.
    db->Materials()[1].bDefined = 1;
    EXPECT_FALSE(db->SaveDatabaseToDBFile());
    EXPECT_NE(folder.Read("Database2.bin"), before);
    // The two entries are the new materials file and the directory, so the temporary file of the
    // failed step is gone.
    EXPECT_EQ(folder.FileCount(), 2u);

    // The materials file cannot be replaced: nothing is written at all.
    std::filesystem::remove(folder / "Database2.bin");
    std::filesystem::create_directory(folder / "Database2.bin");
    std::filesystem::create_directory(folder / "Database2.bin" / "occupied");
    // Now the first of the two files fails, and the save must stop there. The count of 2 is made
    // up of the two directories.
    EXPECT_FALSE(db->SaveDatabaseToDBFile());
    EXPECT_EQ(folder.FileCount(), 2u);
    EXPECT_TRUE(messages.shown.empty());  // a save shows nothing itself
}

TEST_F(DatabaseFiles, DestructionSavesOnlyWithTheFlagSet)
{
    {
        // The block ends the database's life with the flag off, and since nothing else calls a
        // save here, no file may appear.
        auto db = MakeDb();
        db->SetSaveDBFlag(false);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Database2.bin"));
    {
        auto db = MakeDb();
        db->Materials()[0].bDefined = 1;
        // The flag is set explicitly, so the result does not depend on its starting value.
        // Destruction at the end of the block then writes the file.
        db->SetSaveDBFlag(true);
    }
    EXPECT_EQ(folder.Read("Database2.bin").size(), MATERIAL_TABLE_BYTES);
}

// What the materials editor does to a working copy of the table.
TEST(MaterialsEditorTable, MaterialsAreAddedAfterTheLastAndDeletedWithoutGaps)
{
    MaterialTable table{};
    // The additions land at indexes 0, 1 and 2. The table has no separate length: the listed
    // materials are those defined from index 0 up to the first gap.
    for (const char* name : {"A", "B", "C"})
        AddMaterial(table, name);
    EXPECT_EQ(CountDefinedMaterials(table), 3);
    EXPECT_EQ(FindMaterialName(table, "B"), 1);
    EXPECT_EQ(FindMaterialName(table, "b"), -1) << "names are compared exactly";
    EXPECT_EQ(testing_pipes::Entries(table[2]), (std::vector<std::pair<float, float>>{{100, 1000}}))
        << "a new material has one entry, 100 mm at 1000 m/s";

    StoreMaterialName(table[3], "left over");  // a name beyond the listed ones
    // Index 3 is not defined, yet it holds a name and a diameter from earlier use. Adding a
    // material there must wipe both, or the new one would inherit a stray entry.
    table[3].flDiameter[5] = 7;
    EXPECT_EQ(AddMaterial(table, "D"), 3);
    EXPECT_EQ(MaterialNameText(table[3]), "D");
    EXPECT_EQ(table[3].flDiameter[5], 0.0f) << "the record is cleared first";

    // Removing index 1 moves C from 2 to 1 and D from 3 to 2, so four materials become three
    // without a gap. Index 3 must then be cleared, or D would be listed twice.
    EXPECT_TRUE(DeleteMaterial(table, 1));
    EXPECT_EQ(CountDefinedMaterials(table), 3);
    EXPECT_EQ(MaterialNameText(table[1]), "C");
    EXPECT_EQ(MaterialNameText(table[2]), "D");
    EXPECT_EQ(table[3].bDefined, 0);
    EXPECT_EQ(MaterialNameText(table[3]), "") << "the last listed record is cleared";
    EXPECT_FALSE(DeleteMaterial(table, 3)) << "not listed";

    // Adding at indexes 3 to 19 fills the table. The next addition returns -1 and must not store
    // its name anywhere.
    for (int i = 3; i < MAX_MATERIALS; ++i)
        EXPECT_EQ(AddMaterial(table, std::to_string(i)), i);
    EXPECT_EQ(AddMaterial(table, "one too many"), -1);
    EXPECT_EQ(FindMaterialName(table, "one too many"), -1);
}

TEST(MaterialsEditorTable, EntriesStayInAscendingDiameterOrder)
{
    using Table = std::vector<std::pair<float, float>>;
    // The place is the index that the insertion returns, for a new entry as well as for an
    // existing one that only gets a new velocity.
    struct Case {
        const char* why;
        Table before;
        float diameter, velocity;
        int place;
        Table after;
    } cases[] = {
        {"between two", {{100, 1200}, {150, 1100}}, 125, 1150, 1, {{100, 1200}, {125, 1150}, {150, 1100}}},
        {"an equal diameter takes the new velocity", {{100, 1200}, {150, 1100}}, 150, 1000, 1,
         {{100, 1200}, {150, 1000}}},
        {"before the first", {{100, 1200}}, 50, 1300, 0, {{50, 1300}, {100, 1200}}},
        {"equal to the first", {{100, 1200}, {150, 1100}}, 100, 1, 0, {{100, 1}, {150, 1100}}},
        {"after the last", {{100, 1200}}, 400, 900, 1, {{100, 1200}, {400, 900}}},
        {"into an empty table", {}, 80, 900, 0, {{80, 900}}},
    };
    // Inserting 125 between 100 and 150 returns 1 and moves 150 to index 2. Inserting 150 again
    // also returns 1, but the number of entries stays the same and only the velocity changes from
    // 1100 to 1000.
    for (const Case& c : cases) {
        MaterialRecord m{};
        testing_pipes::SetTable(m, {});
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            m.flDiameter[i] = c.before[i].first;
            m.flVelocity[i] = c.before[i].second;
        }
        EXPECT_EQ(InsertDiameterVelocity(m, c.diameter, c.velocity), c.place) << c.why;
        EXPECT_EQ(testing_pipes::Entries(m), c.after) << c.why;
    }

    MaterialRecord full{};
    // The table is filled with the diameters 10, 20 and so on up to 200, with no free place at the
    // end.
    for (int i = 0; i < MAX_DIAMETER_ENTRIES; ++i) {
        full.flDiameter[i] = 10.0f * (i + 1);
        full.flVelocity[i] = 1000.0f;
    }
    const MaterialRecord before = full;
    EXPECT_EQ(InsertDiameterVelocity(full, 15, 1), -1);
    // The diameter 20 is already listed, so no extra place would be needed. It is refused all the
    // same, so the check for a full table comes before the search for an equal diameter.
    EXPECT_EQ(InsertDiameterVelocity(full, 20, 1), -1) << "a full table takes nothing, not even a new velocity";
    EXPECT_EQ(std::memcmp(&before, &full, sizeof full), 0);

    // Later entries move down by one, so 20 becomes the first. The last place must be zeroed, or
    // 200 would be listed twice.
    EXPECT_TRUE(DeleteDiameterVelocity(full, 0));
    EXPECT_EQ(CountListedEntries(full), MAX_DIAMETER_ENTRIES - 1);
    EXPECT_EQ(full.flDiameter[0], 20.0f);
    EXPECT_EQ(full.flDiameter[MAX_DIAMETER_ENTRIES - 1], 0.0f) << "the last place is cleared";
    EXPECT_EQ(full.flVelocity[MAX_DIAMETER_ENTRIES - 1], 0.0f);
    EXPECT_FALSE(DeleteDiameterVelocity(full, MAX_DIAMETER_ENTRIES - 1)) << "not listed";

    MaterialRecord odd{};
    odd.flDiameter[0] = 100;
    // The entry of 200 behind this one does not count, because the list has to be contiguous from
    // index 0.
    odd.flDiameter[1] = 0.5f;  // below 1 mm: the list stops here
    odd.flDiameter[2] = 200;
    EXPECT_EQ(CountListedEntries(odd), 1);
}

TEST(MaterialNames, IndexRangeUtf8AndFit)
{
    RecordingPipesMessages shown;
    TempFolder folder;
    CPipeMaterialsDB db{platform::FlashFolder(folder.path()), {}, &shown};
    StoreMaterialName(db.Materials()[0], "PVC");
    EXPECT_EQ(db.GetMaterialName(0), "PVC");

    // An index just past the end and a negative one both give an empty name and one warning each,
    // so callers get a usable string in either case.
    EXPECT_EQ(db.GetMaterialName(20), "");
    EXPECT_EQ(db.GetMaterialName(-1), "");
    EXPECT_EQ(shown.shown.size(), 2u);
    EXPECT_EQ(shown.shown[0], std::make_pair(pipe_msg::E_MATERIAL_NAME_INDEX, int(IPipesMessageSink::WARNING)));

    // Twenty three-byte characters do not fit 49 bytes: cut at a character boundary.
    std::string long_name;
    // The field has 50 bytes, of which 49 can hold text. Sixteen characters take 48 bytes and a
    // seventeenth would need 51, so the cut comes after 48 and the byte at index 48 is the
    // terminator.
    for (int i = 0; i < 20; ++i)
        long_name += "钢";
    StoreMaterialName(db.Materials()[1], long_name);
    EXPECT_EQ(db.GetMaterialName(1), long_name.substr(0, 48));
    EXPECT_EQ(db.Materials()[1].chMaterialName[48], '\0');

    // A name field from a results file with broken UTF-8 and no terminator.
    std::memset(db.Materials()[2].chMaterialName, 'a', MATERIAL_NAME_BYTES);
    // 0xE9 announces a three-byte character, but an 'a' follows, so this one byte becomes U+FFFD.
    // The 49 a's behind it remain, which gives 3 + 49 bytes, and reading must stop at the end of
    // the field because there is no NUL.
    db.Materials()[2].chMaterialName[0] = '\xE9';
    const std::string broken = db.GetMaterialName(2);
    EXPECT_EQ(broken.substr(0, 3), "\xEF\xBF\xBD");
    EXPECT_EQ(broken.size(), 3u + 49u);
}

TEST(MaterialNames, DefinedMaterialsCountFromIndexZeroToTheFirstGap)
{
    TempFolder folder;
    CPipeMaterialsDB db{platform::FlashFolder(folder.path())};
    EXPECT_EQ(db.GetNumberOfDefinedMaterials(), 0);
    // Index 4 is defined but lies behind the gap at 3, so it is not counted and the result is 3.
    for (int i : {0, 1, 2, 4})
        db.Materials()[i].bDefined = 1;
    EXPECT_EQ(db.GetNumberOfDefinedMaterials(), 3);
    // With no gap at all, the count has to stop at the end of the table and give 20.
    for (auto& m : std::span(db.Materials(), MAX_MATERIALS))
        m.bDefined = 1;
    EXPECT_EQ(db.GetNumberOfDefinedMaterials(), 20);
}

// The shipped factory files: every distance the instrument shows depends on them.
TEST(ShippedFactoryFiles, LoadIntoAPhysicallySoundDatabase)
{
    TempFolder folder;
    CopyFactoryFiles(folder);
    CPipeMaterialsDB db{platform::FlashFolder(folder.path())};
    // The database is built from the factory text alone; the folder holds no binary files at this
    // point.
    ASSERT_TRUE(db.RestoreDefaultDatabase());
    ASSERT_EQ(db.GetNumberOfDefinedMaterials(), 11);

    // The velocity limits apply only to diameters inside the given range. Rows with 0 to 1e9 take
    // in every listed size of the material.
    struct Range {
        const char* why;
        int material;
        float minDiameter, maxDiameter;  // the sizes the published range speaks of
        float minVelocity, maxVelocity;
    };
    // The material numbers are fixed positions in the factory table. Reordering the factory files
    // means changing the numbers here and in the velocity comparison further down.
    const Range ranges[] = {
        {"ductile iron 4-20 inch", 2, 100, 510, 1114, 1392},
        {"PVC", 8, 0, 1e9f, 300, 450},
        {"HDPE", 3, 0, 1e9f, 200, 400},
        {"LDPE", 5, 0, 1e9f, 200, 400},
        {"MDPE", 7, 0, 1e9f, 200, 400},
        {"steel 100-600 mm", 10, 100, 600, 1100, 1350},
        {"every metal below the rigid-pipe limit", 1, 0, 1e9f, 900, 1483},
        {"cast iron", 4, 0, 1e9f, 1000, 1483},
        {"lead", 6, 0, 1e9f, 900, 1483},
        {"asbestos cement", 0, 0, 1e9f, 900, 1300},
        {"RCCP", 9, 0, 1e9f, 1000, 1300},
    };
    for (const auto& r : ranges) {
        const MaterialRecord& m = db.Materials()[r.material];
        int checked = 0;
        float previous = 0;
        // The list ends at the first zero diameter. Ascending order is checked for each listed
        // entry, even for sizes that the velocity check skips, because previous is updated before
        // that decision.
        for (int i = 0; i < MAX_DIAMETER_ENTRIES && m.flDiameter[i] > 0; ++i) {
            EXPECT_GT(m.flDiameter[i], previous) << r.why << ": diameters ascend";
            previous = m.flDiameter[i];
            if (m.flDiameter[i] < r.minDiameter || m.flDiameter[i] > r.maxDiameter)
                continue;
            ++checked;
            EXPECT_GE(m.flVelocity[i], r.minVelocity) << r.why << " at " << m.flDiameter[i] << " mm";
            EXPECT_LE(m.flVelocity[i], r.maxVelocity) << r.why << " at " << m.flDiameter[i] << " mm";
        }
        // A range that matches no entries would pass without testing anything, so at least three
        // sizes must have been compared.
        EXPECT_GE(checked, 3) << r.why;
        for (int band = 0; band < NUM_FILTER_BANDS; ++band)
            EXPECT_LT(m.flLowCutoff[band], m.flHighCutoff[band]) << r.why << " band " << band;
    }
    // Plastic pipes are slower than metal ones at every size.
    EXPECT_LT(db.LookupVelocity(8, 100), db.LookupVelocity(2, 100));
    // A first row with a zero maximum diameter could not match any pipe, so this shows that the
    // hydrophone rows were really read.
    EXPECT_GT(db.HydrophoneFilters()[0].nMaxDiameter, 0u);

    PresetFilterTable presets;
    ASSERT_TRUE(LoadPresetFilters(platform::FlashFolder(folder.path()), presets, nullptr));
    // The loop covers the 11 defined materials. The choice list stops at the first missing preset,
    // so without preset A a material would offer no letters at all.
    for (int m = 0; m < 11; ++m)
        EXPECT_GT(presets.Preset[m][0].flHighCutoff, 0) << "material " << m << " has preset A";
}

}  // namespace
