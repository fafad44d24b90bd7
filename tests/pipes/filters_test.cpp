/*
 * Checks how filter cut-offs are chosen, edited, shown and traced. Most tests fill the material
 * bands or hydrophone rows of a database directly, build a small pipe and compare the resulting
 * low and high cut-off. Accelerometer filters depend on the total pipe delay, hydrophone filters
 * on material, diameter and length. Further tests parse preset files, build the choice list and
 * apply an entry by its position, so list order and position must agree. The rest cover the checks
 * made before storing, the displayed values and the trace lines. A high cut-off of 0 means that
 * there is none.
 */
#include "pipes/filters.h"

#include <gtest/gtest.h>

#include "pipes/pipe_model.h"
#include "pipes_test_support.h"
#include "platform/trace.h"

using namespace vex2;
using vex2::testing_pipes::Pipe;
using vex2::testing_pipes::Segment;
using vex2::testing_pipes::TempFolder;

namespace {

constexpr std::int32_t ACCELEROMETER = 1;
constexpr std::int32_t HYDROPHONE = 2;

// The declaration order matters: db is built from the folder's path and a pointer to messages, so
// both must exist before it and outlive it. Members are destroyed in reverse order, which gives
// exactly that.
class Filters : public ::testing::Test {
protected:
    TempFolder folder;
    RecordingPipesMessages messages;
    CPipeMaterialsDB db{platform::FlashFolder(folder.path()), {}, &messages};

    // Sets the three delay bands of one material, from the shortest delay to the longest, and
    // marks the material as defined.
    void SetBands(int material, CutoffPair b0, CutoffPair b1, CutoffPair b2)
    {
        MaterialRecord& m = db.Materials()[material];
        const CutoffPair bands[3] = {b0, b1, b2};
        for (int i = 0; i < 3; ++i) {
            m.flLowCutoff[i] = bands[i].flLowCutoff;
            m.flHighCutoff[i] = bands[i].flHighCutoff;
        }
        m.bDefined = 1;
    }
    // Overwrites one row directly in the database's table. A later row has priority over an
    // earlier one that also matches, so the row number is part of a test's meaning.
    void SetRow(int row, std::uint32_t material, std::uint32_t dmin, std::uint32_t dmax, std::uint32_t lmin,
                std::uint32_t lmax, float low, float high)
    {
        db.HydrophoneFilters()[row] = {material, dmin, dmax, lmin, lmax, low, high};
    }
    // Returns just the cut-offs and drops the success result; tests that care about failure call
    // GetDefaultFilter themselves.
    CutoffPair Default(int material, float T, std::int32_t sensor = ACCELEROMETER)
    {
        DefaultFilterContext context;
        context.nSensorType = sensor;
        CutoffPair out;
        db.GetDefaultFilter(material, T, context, out);
        return out;
    }
    // Starts from a record with a notch band and the automatic flag set, because a default filter
    // may replace only the two cut-offs. Both are checked on every call, so each test using this
    // helper covers that rule too.
    FilterInfo Applied(const Pipe& pipe, std::int32_t sensor)
    {
        FilterInfo f{};
        f.Notch[0] = {45, 55};
        f.bAutoFilter = 1;
        ApplyDefaultFilter(db, FilterTarget{&f, pipe.segments, sensor});
        EXPECT_EQ(f.Notch[0].flNotchHigh, 55) << "notch bands are kept";
        EXPECT_EQ(f.bAutoFilter, 1) << "the automatic flag is kept";
        return f;
    }
};

TEST_F(Filters, AccelerometerBandsByPipeDelay)
{
    SetBands(2, {200, 800}, {100, 600}, {0, 400});
    // 100 m at 1000 m/s takes 0.1 s. The nearest float is about 0.1000000015, so a comparison
    // against the double 0.1 finds it larger and picks band 1. Changing the limit to a float would
    // move this pipe to band 0.
    const Pipe hundredMetres{Segment(2, 100, 100, 1000)};
    const float T = GetTotalPipeDelay(hundredMetres.segments);
    ASSERT_GT(static_cast<double>(T), 0.1) << "0.1 in single precision is above the double 0.1";
    struct Case {
        const char* why;
        float T;
        float low, high;
    } cases[] = {
        {"short span", 0.05f, 200, 800},
        {"medium span", 0.15f, 100, 600},
        {"long span", 0.3f, 0, 400},
        {"100 m at 1000 m/s takes band 1", T, 100, 600},
        {"0.2 in single precision is above 0.2 too: band 2", 0.2f, 0, 400},
        {"the double 0.1 rounded down a step stays in band 0", std::nextafter(0.1f, 0.0f), 200, 800},
    };
    for (const auto& c : cases) {
        const CutoffPair p = Default(2, c.T);
        EXPECT_EQ(p.flLowCutoff, c.low) << c.why;
        EXPECT_EQ(p.flHighCutoff, c.high) << c.why;
    }
    EXPECT_EQ(Default(2, 0.05f, 0).flLowCutoff, 200) << "sensor type not chosen uses the same bands";
}

TEST_F(Filters, MaterialOutOfRangeOrUnknownSensorGivesNoFilter)
{
    SetBands(0, {1, 2}, {3, 4}, {5, 6});
    DefaultFilterContext context;
    // The nines show whether a refused request still resets the output: the caller must get 0, 0
    // and not its old values.
    CutoffPair out{9, 9};
    // Indexes run from 0 to 19, so 20 is the first one past the table. This call and the one with
    // -1 show one warning each.
    EXPECT_FALSE(db.GetDefaultFilter(20, 0.05f, context, out));
    EXPECT_EQ(out.flLowCutoff, 0);
    EXPECT_FALSE(db.GetDefaultFilter(-1, 0.05f, context, out)) << "a negative index must not read before the table";
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0], std::make_pair(pipe_msg::E_MATERIAL_NAME_INDEX, int(IPipesMessageSink::WARNING)));
    // Sensor type 3 is neither of the two known ones. The material index is valid here, so the
    // refusal comes from the sensor type.
    context.nSensorType = 3;
    EXPECT_FALSE(db.GetDefaultFilter(0, 0.05f, context, out));
    EXPECT_EQ(out.flHighCutoff, 0);
}

TEST_F(Filters, SeveralAccelerometerSegmentsCombine)
{
    // Each material has the same cut-offs in its three bands, so the pipe delay cannot influence
    // which values are combined.
    SetBands(0, {200, 800}, {200, 800}, {200, 800});
    SetBands(1, {100, 0}, {100, 0}, {100, 0});
    SetBands(2, {200, 0}, {200, 0}, {200, 0});
    SetBands(3, {100, 600}, {100, 600}, {100, 600});
    SetBands(4, {150, 900}, {150, 900}, {150, 900});
    struct Case {
        const char* why;
        Pipe pipe;
        float low, high;
    } cases[] = {
        {"a later segment without a high cut-off removes it", {Segment(0, 10, 100, 1000), Segment(1, 10, 100, 1000)},
         100, 0},
        {"a first segment without a high cut-off keeps none", {Segment(2, 10, 100, 1000), Segment(3, 10, 100, 1000)},
         100, 0},
        {"the lowest low and the highest high", {Segment(3, 10, 100, 1000), Segment(4, 10, 100, 1000)}, 100, 900},
        {"no segments: no filter", {}, 0, 0},
    };
    // For the third pipe the lows 100 and 150 give 100, and the highs 600 and 900 give 900. In the
    // first two pipes a single high of 0 wins over 800 or 600, whichever segment it comes from,
    // because 0 stands for an open upper end and not for a small number.
    for (const auto& c : cases) {
        const FilterInfo f = Applied(c.pipe, ACCELEROMETER);
        EXPECT_EQ(f.flLowCutoff, c.low) << c.why;
        EXPECT_EQ(f.flHighCutoff, c.high) << c.why;
    }
}

TEST_F(Filters, HydrophoneTwoStationSearchesEverySegment)
{
    // Rows 0 and 1 have the same ranges, so the order decides between them. Row 2 begins at the
    // diameter where they end, and row 4 at the length where they end.
    SetRow(0, 2, 0, 300, 0, 100, 100.7f, 500.9f);
    SetRow(1, 2, 0, 300, 0, 100, 120, 450);  // the last matching row wins
    SetRow(2, 2, 300, 1000, 0, 100, 50, 300);
    SetRow(3, 8, 0, 300, 0, 1000, 10, 200);
    SetRow(4, 2, 0, 300, 100, 1000, 30, 250);
    struct Case {
        const char* why;
        Pipe pipe;
        float low, high;
    } cases[] = {
        {"last matching row of the segment", {Segment(2, 50, 150, 1200)}, 120, 450},
        {"diameter bound is exclusive", {Segment(2, 50, 300, 1200)}, 50, 300},
        {"the total length chooses the row, not the segment's", {Segment(2, 60, 150, 1200), Segment(2, 60, 150, 1200)},
         30, 250},
        {"smallest low and largest high over the segments", {Segment(2, 30, 150, 1200), Segment(2, 30, 400, 1200)},
         50, 450},
        {"other materials' segments are searched too", {Segment(8, 20, 100, 400), Segment(2, 20, 150, 1200)}, 10,
         450},
        {"no matching row: no filter", {Segment(5, 20, 100, 400)}, 0, 0},
    };
    // Two 60 m segments total 120 m and fall into row 4, giving 30 and 250, although 60 m alone
    // would fit row 1. For diameters 150 and 400, row 1 gives 120 and 450 and row 2 gives 50 and
    // 300, which combine to 50 and 450.
    for (const auto& c : cases) {
        const FilterInfo f = Applied(c.pipe, HYDROPHONE);
        EXPECT_EQ(f.flLowCutoff, c.low) << c.why;
        EXPECT_EQ(f.flHighCutoff, c.high) << c.why;
    }
    // The new row matches after row 1 and so replaces its values. Its high of 500.9 must come out
    // as 500, which means that the fraction is cut and not rounded.
    SetRow(5, 2, 0, 300, 0, 100, 100.7f, 500.9f);
    EXPECT_EQ(Applied(Pipe{Segment(2, 50, 150, 1200)}, HYDROPHONE).flHighCutoff, 500.0f) << "whole Hz";
}

TEST_F(Filters, HydrophoneThreeStationUsesThePairsFirstSegments)
{
    SetRow(0, 2, 0, 300, 0, 100, 100, 500);
    SetRow(1, 2, 0, 300, 100, 1000, 40, 300);
    // The 80 m length falls into row 0 with 100 and 500, and the 180 m length into row 1 with 40
    // and 300. The lowest low and the highest high give 40 and 500. Searching with Red-Yellow's
    // own diameter of 400 would match neither row.
    const PipeSegment redBlue = Segment(2, 80, 150, 1200);
    const PipeSegment redYellow = Segment(2, 180, 400, 1200);  // its own diameter is not used
    const PipeSegment blueYellow = Segment(2, 100, 150, 1200);
    DefaultFilterContext context;
    context.nSensorType = HYDROPHONE;
    context.bThreeStation = true;
    context.pairFirstSegment = {&redBlue, &redYellow, &blueYellow};
    CutoffPair out;
    // The material comes from the first argument, not from the segments, which is why the second
    // call with material 3 finds no row. That call still succeeds and reports open cut-offs.
    ASSERT_TRUE(db.GetDefaultFilter(2, 0.1f, context, out));
    EXPECT_EQ(out.flLowCutoff, 40);
    EXPECT_EQ(out.flHighCutoff, 500);
    ASSERT_TRUE(db.GetDefaultFilter(3, 0.1f, context, out));
    EXPECT_EQ(out.flHighCutoff, 0) << "no row of the material";
}

TEST(PresetFile, ConsecutiveLinesFromAAndAtMostTen)
{
    // The twelve lines for material 1 carry the lows 1 to 12. Index 9 must hold 10, so lines
    // eleven and twelve may neither overwrite the last place nor run on into the next material.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "1, " + std::to_string(i + 1) + ", 100\n";
    text += "14, 5, 5\n";  // hex 20: ignored
    text += "0, 7, 70\n";
    PresetFilterTable table{};
    ParsePresetFilters(text, table);
    EXPECT_EQ(table.Preset[1][0].flLowCutoff, 1);
    EXPECT_EQ(table.Preset[1][9].flLowCutoff, 10) << "the eleventh line is ignored";
    EXPECT_EQ(table.Preset[0][0].flHighCutoff, 70);
}

TEST(PresetFile, MissingFileShowsItsMessageAndLeavesNoPresets)
{
    TempFolder folder;
    RecordingPipesMessages messages;
    PresetFilterTable table{};
    // An old preset is put in first, since a failed load must clear the table and not leave
    // earlier values in use.
    table.Preset[0][0] = {1, 2};
    EXPECT_FALSE(LoadPresetFilters(platform::FlashFolder(folder.path()), table, &messages));
    EXPECT_EQ(table.Preset[0][0].flHighCutoff, 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], std::make_pair(pipe_msg::E_PRESET_FILTERS_NOT_LOADED, int(IPipesMessageSink::STOP)));
}

TEST_F(Filters, ChoiceListWithAndWithoutAPipe)
{
    // A preset counts as present through its high cut-off: the second one has a low of 0 and is
    // still listed. The missing third one ends the list, even though a fourth is set.
    PresetFilterTable presets{};
    presets.Preset[2][0] = {100, 600};
    presets.Preset[2][1] = {0, 800};
    presets.Preset[2][3] = {200, 900};  // after a missing "C": never listed
    using namespace filter_choice;
    struct Case {
        const char* why;
        Pipe pipe;
        std::vector<std::uint32_t> list;
    } cases[] = {
        {"presets listed up to the first missing one", {Segment(2, 10, 100, 1000)},
         {NONE, USER, DEFAULT, PRESET_A, PRESET_A + 1}},
        {"a pipe of two materials offers no letters", {Segment(2, 10, 100, 1000), Segment(3, 10, 100, 300)},
         {NONE, USER, DEFAULT}},
        {"no pipe: metal and non-metal", {}, {NONE, USER, METAL, NON_METAL}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildFilterChoiceList(presets, c.pipe.segments), c.list) << c.why;

    // These lines fill the gaps, so that all ten presets of material 2 are present and the list
    // runs to its full length.
    presets.Preset[2][9] = {1, 1};
    presets.Preset[2][2] = {1, 1};
    presets.Preset[2][4] = presets.Preset[2][5] = presets.Preset[2][6] = presets.Preset[2][7] = presets.Preset[2][8] =
        CutoffPair{1, 1};
    EXPECT_EQ(BuildFilterChoiceList(presets, Pipe{Segment(2, 10, 100, 1000)}.segments).back(), PRESET_A + 9)
        << "at most J";
}

TEST_F(Filters, ChoosingAnEntry)
{
    SetBands(2, {200, 800}, {100, 600}, {0, 400});
    PresetFilterTable presets{};
    presets.Preset[2][0] = {100, 600};
    presets.Preset[2][4] = {300, 1000};
    FilterInfo user{};
    user.flLowCutoff = 42;
    user.Notch[0] = {10, 20};

    const Pipe pipe{Segment(2, 10, 100, 1000)};
    const Pipe none{};
    // Applies one list position to a fresh record that holds a high of 999 and a notch band. These
    // values show whether an entry clears, keeps or ignores what was there before.
    auto choose = [&](const Pipe& p, int position) {
        FilterInfo f{};
        f.flHighCutoff = 999;
        f.Notch[1] = {45, 55};
        ApplyFilterChoice(position, db, presets, FilterTarget{&f, p.segments, ACCELEROMETER}, user);
        return f;
    };
    EXPECT_EQ(choose(pipe, 0).flHighCutoff, 0) << "none";
    EXPECT_EQ(choose(pipe, 0).Notch[1].flNotchHigh, 0) << "none clears notches";
    EXPECT_EQ(choose(pipe, 1).Notch[0].flNotchHigh, 20) << "the user setting is copied whole";
    // The pipe is 10 m at 1000 m/s, a delay of 0.01 s, so the default entry takes band 0 with its
    // low of 200.
    EXPECT_EQ(choose(pipe, 2).flLowCutoff, 200) << "default";
    EXPECT_EQ(choose(pipe, 3).flLowCutoff, 100) << "preset A";
    EXPECT_EQ(choose(pipe, 3).Notch[1].flNotchHigh, 55) << "a preset keeps notches";
    // Position 7 is the fourth after preset A at position 3, so it reads Preset[2][4]. It works
    // although the presets between them are empty, because the position is turned into an index
    // without looking at the shortened list.
    EXPECT_EQ(choose(pipe, 7).flHighCutoff, 1000) << "preset E";
    // The same position means different things: with a pipe 3 is preset A, without one it is
    // non-metal.
    const FilterInfo nonMetal = choose(none, 3);
    EXPECT_EQ(nonMetal.flLowCutoff, 20);
    EXPECT_EQ(nonMetal.flHighCutoff, 0);
    EXPECT_EQ(nonMetal.Notch[1].flNotchHigh, 0) << "non-metal clears notches";
    EXPECT_EQ(choose(none, 2).flLowCutoff, 350) << "metal";
    EXPECT_EQ(choose(none, 4).flHighCutoff, 999) << "no entry 4 without a pipe";

    // Without a pipe an all-zero record starts at "none", and the automatic flag alone moves it to
    // the user entry. With a pipe even an all-zero record starts at the user entry.
    FilterInfo empty{};
    EXPECT_EQ(InitialFilterChoice(none.segments, empty), 0);
    empty.bAutoFilter = 1;
    EXPECT_EQ(InitialFilterChoice(none.segments, empty), 1);
    EXPECT_EQ(InitialFilterChoice(pipe.segments, FilterInfo{}), 1);
}

TEST_F(Filters, PresetOnAMixedPipeChangesNothing)
{
    PresetFilterTable presets{};
    presets.Preset[2][0] = {100, 600};
    FilterInfo f{};
    f.flLowCutoff = 5;
    // The two segments have different materials, so no preset letter applies and the low of 5 must
    // survive. The call below uses a single material with an index past the last preset and does
    // overwrite the record.
    ApplyPresetFilter(presets, Pipe{Segment(2, 10, 100, 1000), Segment(3, 10, 100, 300)}.segments, 0, f);
    EXPECT_EQ(f.flLowCutoff, 5);
    ApplyPresetFilter(presets, Pipe{Segment(2, 10, 100, 1000)}.segments, 10, f);
    EXPECT_EQ(f.flLowCutoff, 0) << "an index above 9 gives 0, 0";
}

TEST(FilterChecks, ValidateAndStore)
{
    // A selected value of -1 means that no notch band is being edited. The shown column gives the
    // messages in their expected order, cut-offs before notch.
    struct Case {
        const char* why;
        float low, high;
        NotchBand notch;
        int selected;
        bool passes;
        std::vector<std::uint32_t> shown;
    } cases[] = {
        {"low above high", 500, 400, {}, -1, false, {pipe_msg::E_HIGH_BELOW_LOW}},
        {"no high cut-off", 500, 0, {}, -1, true, {}},
        {"equal cut-offs", 400, 400, {}, -1, true, {}},
        {"notch without an upper edge (another band in use)", 0, 0, {50, 0}, 0, false, {pipe_msg::E_NOTCH_NO_HIGH}},
        {"notch edges reversed", 0, 0, {60, 50}, 0, false, {pipe_msg::E_NOTCH_LOW_ABOVE_HIGH}},
        {"equal notch edges", 0, 0, {50, 50}, 0, true, {}},
        {"both wrong: both messages", 500, 400, {60, 50}, 0, false,
         {pipe_msg::E_HIGH_BELOW_LOW, pipe_msg::E_NOTCH_LOW_ABOVE_HIGH}},
        {"no band selected", 0, 0, {60, 50}, -1, true, {}},
    };
    for (const auto& c : cases) {
        FilterInfo edited{};
        edited.flLowCutoff = c.low;
        edited.flHighCutoff = c.high;
        edited.Notch[0] = c.notch;
        edited.Notch[1] = {100, 120};  // another band in use, so the selected one is checked
        RecordingPipesMessages messages;
        FilterInfo stored{};
        stored.flLowCutoff = 7;
        // Storing is all or nothing: the old record holds 7, and a failed check must leave that in
        // place even if only the notch was wrong.
        EXPECT_EQ(StoreFilterInfo(stored, edited, false, c.selected, &messages), c.passes) << c.why;
        EXPECT_EQ(stored.flLowCutoff, c.passes ? c.low : 7.0f) << c.why << ": refused keeps the old record";
        std::vector<std::uint32_t> ids;
        for (auto [id, style] : messages.shown) {
            ids.push_back(id);
            EXPECT_EQ(style, IPipesMessageSink::WARNING);
        }
        EXPECT_EQ(ids, c.shown) << c.why;
    }
    FilterInfo stored{};
    FilterInfo edited{};
    // These cut-offs would be refused in manual mode. In automatic mode they are neither checked
    // nor copied, so no message is due and the sink may be null.
    edited.flLowCutoff = 500;
    edited.flHighCutoff = 400;
    ASSERT_TRUE(StoreFilterInfo(stored, edited, true, -1, nullptr)) << "automatic mode stores only the flag";
    EXPECT_EQ(stored.bAutoFilter, 1);
    EXPECT_EQ(stored.flLowCutoff, 0);
}

TEST(FilterChecks, ShownValues)
{
    FilterInfo f{};
    // The display rounds, so 199.6 reads 200, while the trace lines tested further down cut the
    // fraction off.
    f.flLowCutoff = 199.6f;
    ShownFilterValues shown = GetShownFilterValues(f);
    EXPECT_EQ(shown.automatic.stringId, filter_text::OFF);
    EXPECT_EQ(shown.low.text, "200");
    EXPECT_EQ(shown.high.stringId, filter_text::OPEN);
    EXPECT_EQ(shown.notch.stringId, filter_text::OFF);
    f.Notch[0] = {45, 55};
    EXPECT_EQ(GetShownFilterValues(f).notch.stringId, filter_text::ON);
    // The notch band from above is still in the record, but automatic mode hides it and shows
    // "off".
    f.bAutoFilter = 1;
    shown = GetShownFilterValues(f);
    EXPECT_EQ(shown.automatic.stringId, filter_text::ON);
    EXPECT_EQ(shown.low.stringId, filter_text::AUTO);
    EXPECT_EQ(shown.notch.stringId, filter_text::OFF);
}

// The filter fields' source: the record's values, and for the Red-Blue pair
// the two trace lines field fault reports read (values truncated).
TEST(FilterChecks, FilterDetailsAndTheirTraceLines)
{
    FilterInfo f{};
    f.flLowCutoff = 199.9f;
    f.flHighCutoff = 800.5f;
    struct Case {
        std::int32_t combination;
        bool automatic;
        bool traced;
    };
    // Only combination 6 writes trace lines, with or without the automatic flag. The returned
    // details are the same for all three combinations.
    for (const Case c : {Case{6, false, true}, Case{6, true, true}, Case{12, false, false}, Case{3, false, false}}) {
        SCOPED_TRACE(c.combination);
        f.bAutoFilter = c.automatic ? 1 : 0;
        // Capture is turned on for each case and off again before the checks. The case with 12
        // expects an empty list right after two cases that traced, so earlier lines must not carry
        // over.
        platform::SetTraceCapture(100);
        const FilterDetails d = GetFilterDetails(f, c.combination);
        const std::vector<std::string> lines = platform::CapturedTraceLines();
        platform::SetTraceCapture(0);
        EXPECT_EQ(d.flLowCutoff, 199.9f);
        EXPECT_EQ(d.flHighCutoff, 800.5f);
        EXPECT_EQ(d.bAutoFilter, c.automatic);
        const std::vector<std::string> expected =
            c.traced ? std::vector<std::string>{"CVEX2App::GetFilterDetails flLowCutoff 199",
                                                "CVEX2App::GetFilterDetails flHighCutoff 800"}
                     : std::vector<std::string>{};
        EXPECT_EQ(lines, expected);
    }
}

}  // namespace

