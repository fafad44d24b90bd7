/*
 * Checks the encoding, saving and loading of a file that joins three pair records, one result
 * record and three setup velocities. The tests encode patterned records, compare the parts at
 * fixed offsets, and then pass the file through save and load or through the decoder alone. They
 * also cover a shorter older form, files that must be refused without touching the caller's
 * contents, and a save whose last step fails.
 */
#include "files/three_station_file.h"

#include "files_test_support.h"

namespace vex2 {
namespace {

using test::Bytes;
using test::PatternRecord;

// Supplies the inputs that the tests share. The three records come from different pattern numbers,
// so parts stored in the wrong order can be told apart.
class ThreeStationFileTest : public test::ScratchFolder {
protected:
    void SetUp() override
    {
        // The override replaces the base version, so the scratch folder is set up only because of
        // this call.
        ScratchFolder::SetUp();
        rb = PatternRecord(21);
        by = PatternRecord(22);
        ry = PatternRecord(23);
        // Red-Blue and Blue-Yellow carry different sensor types, which lets the tests see whose
        // value reaches the file and the loaded records.
        rb->m_nSensorType = SENSOR_TYPE_HYDROPHONE;
        by->m_nSensorType = SENSOR_TYPE_ACCELEROMETER;  // only Red-Blue's is stored
        // The 112 bytes run from 0xA0 up to 0xFF and then wrap, with index 96 giving 0x00 and
        // index 111 giving 0x0F. No value repeats, so a shifted copy is noticed.
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = static_cast<std::uint8_t>(0xA0 + i);
    }

    std::unique_ptr<DocumentRecord> rb, by, ry;
    ThreeStationResultBytes result{};
    ThreeStationSetupVelocities setup{900.0f, 1400.0f, 1150.5f};
};

TEST_F(ThreeStationFileTest, LayoutPutsEachPartAtItsOffset)
{
    // The size adds up as 4 bytes of magic, 3 x 78588 bytes of records, 112 bytes of result and 4
    // bytes of sensor type, which is 235884. The result therefore starts at 4 + 235764 = 235768.
    const auto file = EncodeThreeStationFile(*rb, *by, *ry, result, setup);
    ASSERT_EQ(file.size(), 235884u);
    EXPECT_EQ((std::vector<std::uint8_t>(file.begin(), file.begin() + 4)),
              (std::vector<std::uint8_t>{0xE3, 0xAB, 0x3B, 0x00}));
    const auto part = [&](std::size_t offset, std::size_t n) {
        return std::vector<std::uint8_t>(file.begin() + offset, file.begin() + offset + n);
    };
    EXPECT_EQ(part(4, 78588), Bytes(*rb, 78588));
    EXPECT_EQ(part(78592, 78588), Bytes(*by, 78588));
    EXPECT_EQ(part(157180, 78588), Bytes(*ry, 78588));
    // The result record as given, except the setup velocities at 97..108.
    EXPECT_EQ(part(235768, 97), std::vector<std::uint8_t>(result.begin(), result.begin() + 97));
    float v[3];
    // The floats start at offset 235865, which is not a multiple of four, so they are copied out
    // rather than read through a float pointer.
    std::memcpy(v, file.data() + 235768 + 97, 12);
    EXPECT_EQ(v[0], 900.0f);
    EXPECT_EQ(v[1], 1400.0f);
    EXPECT_EQ(v[2], 1150.5f);
    EXPECT_EQ(part(235768 + 109, 3), std::vector<std::uint8_t>(result.begin() + 109, result.end()));
    EXPECT_EQ(part(235880, 4), (std::vector<std::uint8_t>{2, 0, 0, 0}));
}

TEST_F(ThreeStationFileTest, RoundTripClearsTheHydrophoneCopyAndSharesTheSensorType)
{
    ASSERT_EQ(SaveThreeStationFile(Path("t.kc3"), *rb, *by, *ry, result, setup), ThreeStationFileStatus::Ok);
    auto contents = std::make_unique<ThreeStationFileContents>();
    ASSERT_EQ(LoadThreeStationFile(Path("t.kc3"), *contents), ThreeStationFileStatus::Ok);
    EXPECT_FALSE(contents->OlderForm);
    const DocumentRecord* originals[3] = {rb.get(), by.get(), ry.get()};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The file holds only the first 78588 bytes of a record. The next 4984 bytes, up to 83572,
        // must come back as zeros and not as leftovers.
        const auto back = Bytes(contents->Pairs[k]);
        EXPECT_EQ(Bytes(contents->Pairs[k], 78588), Bytes(*originals[k], 78588));
        EXPECT_TRUE(std::all_of(back.begin() + 78588, back.begin() + 83572, [](std::uint8_t b) { return b == 0; }));
        // Blue-Yellow was saved as an accelerometer record, yet it comes back with Red-Blue's
        // type, because the file has room for one type only.
        EXPECT_EQ(contents->Pairs[k].m_nSensorType, SENSOR_TYPE_HYDROPHONE);
    }
    EXPECT_EQ(contents->Setup, setup);
    EXPECT_EQ(std::vector<std::uint8_t>(contents->Result.begin(), contents->Result.begin() + 97),
              std::vector<std::uint8_t>(result.begin(), result.begin() + 97));
    // Encoding the loaded contents again must give the saved file byte for byte. This also covers
    // result bytes 109 to 111, which the comparison above leaves out.
    EXPECT_EQ(EncodeThreeStationFile(contents->Pairs[0], contents->Pairs[1], contents->Pairs[2], contents->Result,
                                     contents->Setup),
              test::ReadAll(Path("t.kc3")));
}

TEST_F(ThreeStationFileTest, OlderFormOpensWithSensorTypeZero)
{
    auto file = EncodeThreeStationFile(*rb, *by, *ry, result, setup);
    // Dropping the last 4 bytes removes the stored sensor type, and this length alone marks the
    // older form.
    file.resize(235880);
    auto contents = std::make_unique<ThreeStationFileContents>();
    ASSERT_EQ(DecodeThreeStationFile(file, *contents), ThreeStationFileStatus::Ok);
    EXPECT_TRUE(contents->OlderForm);
    for (const auto& doc : contents->Pairs)
        EXPECT_EQ(doc.m_nSensorType, 0);
}

TEST_F(ThreeStationFileTest, InvalidFilesChangeNothing)
{
    const auto valid = EncodeThreeStationFile(*rb, *by, *ry, result, setup);
    struct Case {
        const char* why;
        std::vector<std::uint8_t> bytes;
    };
    auto withMagic = [&](std::uint8_t first) {
        auto v = valid;
        v[0] = first;
        return v;
    };
    // Shrinking cuts the tail and growing adds zeros. The magic at the front stays valid, so the
    // length is the only reason for refusal.
    auto resized = [&](std::size_t n) {
        auto v = valid;
        v.resize(n, 0);
        return v;
    };
    const Case cases[] = {
        {"current size, another magic", withMagic(0xE4)},
        {"right magic, one byte short of the older form", resized(235879)},
        {"right magic, between the forms", resized(235882)},
        {"right magic, one byte too long", resized(235885)},
        {"a .kcd file", resized(83578)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto contents = std::make_unique<ThreeStationFileContents>();
        // Known values go in first, so a decoder that fills the contents before it has finished
        // checking would be caught.
        contents->Pairs[0] = *rb;
        contents->Setup = {1, 2, 3};
        EXPECT_EQ(DecodeThreeStationFile(c.bytes, *contents), ThreeStationFileStatus::Invalid);
        EXPECT_EQ(Bytes(contents->Pairs[0]), Bytes(*rb));
        EXPECT_EQ(contents->Setup, (ThreeStationSetupVelocities{1, 2, 3}));
        test::WriteAll(Path("bad.kc3"), c.bytes);
        EXPECT_EQ(LoadThreeStationFile(Path("bad.kc3"), *contents), ThreeStationFileStatus::Invalid);
    }
    EXPECT_EQ(MessageIdFor(ThreeStationFileStatus::Invalid), E_3ST_FILE_INVALID);
    auto contents = std::make_unique<ThreeStationFileContents>();
    EXPECT_EQ(LoadThreeStationFile(Path("absent.kc3"), *contents), ThreeStationFileStatus::CannotOpen);
    EXPECT_EQ(MessageIdFor(ThreeStationFileStatus::CannotOpen), E_3ST_FILE_OPEN_FAILED);
}

TEST_F(ThreeStationFileTest, FailedSaveKeepsThePreviousFile)
{
    ASSERT_EQ(SaveThreeStationFile(Path("k.kc3"), *rb, *by, *ry, result, setup), ThreeStationFileStatus::Ok);
    const auto before = test::ReadAll(Path("k.kc3"));
    // This replaces the rename step and reports a full disk, so the save fails when the new file
    // should take its final name.
    const platform::RenameFunction failing = [](const std::filesystem::path&, const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    };
    // The records are passed in another order and the setup is empty, so the bytes would differ
    // from the earlier file if anything reached it.
    EXPECT_EQ(SaveThreeStationFile(Path("k.kc3"), *ry, *rb, *by, result, {}, failing),
              ThreeStationFileStatus::WriteError);
    EXPECT_EQ(test::ReadAll(Path("k.kc3")), before);
    // The old file must be the only entry left, which rules out a forgotten temporary file.
    EXPECT_EQ(Entries(), std::vector<std::string>{"k.kc3"});
    EXPECT_EQ(MessageIdFor(ThreeStationFileStatus::WriteError), E_3ST_FILE_SAVE_FAILED);
}

}  // namespace
}  // namespace vex2
