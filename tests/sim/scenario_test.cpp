/*
 * Feeds JSON to ParseScenario, and files to LoadScenarioFile, and checks both the scenario that
 * results and the text of the refusals. A refusal is an empty optional with the reason in the
 * error string, which starts with the path of the field, such as units.red.batery; loading from a
 * file puts the file's name before that. Units are named by colour in the JSON but numbered in the
 * scenario: base 0, red 1, blue 2 and yellow 3.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vex2::sim {
namespace {

// A table of scenarios with one mistake each, where the expected text pins down the field as well
// as the reason. Some limits take arithmetic: eleven empty segments are one above the ten allowed,
// and 20000 m at 400 m/s is 50 s of travel, above the 30 s that can be simulated. List entries
// count from 0, so the second bad segment is segments[1].
TEST(ScenarioParserTest, BadScenariosNameTheFieldAndTheReason)
{
    const struct {
        const char* why;
        const char* json;
        // Compared as a part of the message, so it may stop early where the rest is a list that
        // can grow, as with the known materials.
        const char* expected;  // the error must contain this
    } cases[] = {
        {"broken JSON reports where", R"({"name": "x",})", "not valid JSON: "},
        // Found by fuzzing: a number beyond a double's range escaped as an exception.
        {"a number too large for a double", R"({"seed": 4e400})", "not valid JSON: number overflow parsing '4e400'"},
        {"the top level must be an object", R"([1, 2])", "scenario: must be an object"},
        {"a misspelt field is not silently ignored", R"({"units": {"red": {"batery": 20}}})",
         "units.red.batery: unknown field"},
        {"an unknown unit name", R"({"units": {"green": {}}})", "units.green: unknown field"},
        {"battery is a byte", R"({"units": {"blue": {"battery": 300}}})",
         "units.blue.battery: must be between 0 and 255 (got 300)"},
        {"battery must be whole", R"({"units": {"blue": {"battery": 20.5}}})",
         "units.blue.battery: must be a whole number (got 20.5)"},
        {"sensor names are fixed", R"({"units": {"red": {"sensor": "microphone"}}})",
         "units.red.sensor: must be one of \"none\", \"accelerometer\", \"hydrophone\" (got \"microphone\")"},
        {"a firmware letter is one capital", R"({"units": {"base": {"firmware": {"letter": "cc"}}}})",
         "units.base.firmware.letter: must be one letter A..Z"},
        {"segments must be a list", R"({"pipe": {"segments": {}}})", "pipe.segments: must be a list"},
        {"a pipe needs a segment", R"({"pipe": {"segments": []}})", "pipe.segments: must hold at least one segment"},
        {"the document holds ten segments at most",
         R"({"pipe": {"segments": [{},{},{},{},{},{},{},{},{},{},{}]}})", "a pipe has at most 10"},
        {"segment lengths are positive", R"({"pipe": {"segments": [{"length_m": 50}, {"length_m": -3}]}})",
         "pipe.segments[1].length_m: must be between 0 and 100000 (got -3)"},
        {"zero length is refused too", R"({"pipe": {"segments": [{"length_m": 0}]}})",
         "pipe.segments[0].length_m: must be above 0"},
        {"materials come from the model's table", R"({"pipe": {"segments": [{"material": "wood"}]}})",
         "pipe.segments[0].material: unknown material \"wood\" (known: steel, cast_iron"},
        {"a number given as text", R"({"pipe": {"segments": [{"velocity_mps": "fast"}]}})",
         "pipe.segments[0].velocity_mps: must be a number (got \"fast\")"},
        {"a sensor beyond the pipe's end",
         R"({"pipe": {"segments": [{"length_m": 50}]}, "units": {"blue": {"position_m": 80}}})",
         "units.blue.position_m: lies beyond the pipe's end (80 m, the pipe is 50 m long)"},
        {"a leak beyond the pipe's end", R"({"pipe": {"segments": [{"length_m": 50}]}, "leaks": [{"position_m": 51}]})",
         "leaks[0].position_m: lies beyond the pipe's end"},
        {"a band leak with its edges swapped", R"({"leaks": [{"low_hz": 500, "high_hz": 100}]})",
         "leaks[0].high_hz: must be above low_hz"},
        {"rates are probabilities", R"({"faults": {"byte_corruption_rate": 2}})",
         "faults.byte_corruption_rate: must be between 0 and 1 (got 2)"},
        {"an event needs its unit", R"({"faults": {"sensor_pulled": [{"after_blocks": 3}]}})",
         "faults.sensor_pulled[0].unit: missing"},
        {"an event has one trigger",
         R"({"faults": {"stop_answering": [{"unit": "yellow", "after_blocks": 3, "after_radio_exchanges": 2}]}})",
         "faults.stop_answering[0]: give after_blocks or after_radio_exchanges, not both"},
        {"radio exchanges are counted whole",
         R"({"faults": {"stop_answering": [{"unit": "yellow", "after_radio_exchanges": 1.5}]}})",
         "faults.stop_answering[0].after_radio_exchanges: must be a whole number (got 1.5)"},
        {"start failure kinds are fixed", R"({"faults": {"start_failures": [{"unit": "blue", "kind": "asleep"}]}})",
         "faults.start_failures[0].kind: must be one of"},
        {"an outage lasts some time", R"({"faults": {"link_outages": [{"at_s": 3, "duration_s": 0}]}})",
         "faults.link_outages[0].duration_s: must be above 0"},
        {"an outage without a length would do nothing", R"({"faults": {"link_outages": [{"after_blocks": 3}]}})",
         "faults.link_outages[0].duration_s: missing"},
        {"an outage starts on one trigger, not two",
         R"({"faults": {"link_outages": [{"at_s": 1, "duration_s": 1},
                                         {"at_s": 3, "after_blocks": 4, "duration_s": 1}]}})",
         "faults.link_outages[1]: give at_s or after_blocks, not both"},
        {"an outage needs a trigger", R"({"faults": {"link_outages": [{"duration_s": 2}]}})",
         "faults.link_outages[0]: needs at_s or after_blocks"},
        {"blocks are counted whole", R"({"faults": {"link_outages": [{"after_blocks": 2.5, "duration_s": 1}]}})",
         "faults.link_outages[0].after_blocks: must be a whole number (got 2.5)"},
        {"and not below zero", R"({"faults": {"link_outages": [{"after_blocks": -1, "duration_s": 1}]}})",
         "faults.link_outages[0].after_blocks: must be between 0 and 1000000 (got -1)"},
        {"sensors too far apart to synthesise", R"({"pipe": {"segments": [{"material": "pe", "length_m": 20000, "velocity_mps": 400}]}})",
         "units: the sensors are 50 s of travel apart; at most 30 s can be simulated"},
        {"the seed is a whole number", R"({"seed": -1})", "seed: must be between 0 and 2147483647 (got -1)"},
    };
    // To cover a new rule, add a row to the table; this loop needs no change.
    for (const auto& c : cases) {
        // Adds the description to a failure message, as the cases share the same lines of checks.
        SCOPED_TRACE(c.why);
        std::string error;
        auto s = ParseScenario(c.json, error);
        // Not an ASSERT, so the message is still checked when a bad scenario is accepted, and the
        // remaining cases still run.
        EXPECT_FALSE(s.has_value());
        EXPECT_NE(error.find(c.expected), std::string::npos) << "error was: " << error;
    }
}

// Fixes the defaults that scenario files rely on when they leave a field out. Changing one of them
// changes the meaning of such files.
TEST(ScenarioParserTest, AnEmptyObjectIsTheDefaultQuietMain)
{
    std::string error;
    auto s = ParseScenario("{}", error);
    ASSERT_TRUE(s) << error;
    EXPECT_DOUBLE_EQ(s->PipeLength(), 100.0);
    // The base unit has no sensor unless told otherwise.
    EXPECT_EQ(s->units[0].sensor, SensorType::None);
    EXPECT_EQ(s->units[1].position_m, 0.0);
    // Red and Blue stand at the two ends of the default pipe: 0 m and its full length of 100 m.
    EXPECT_EQ(s->units[2].position_m, 100.0);
    EXPECT_FALSE(s->units[3].present);
    // The default main has a leak, although the JSON names none; a scenario without one has to say
    // so with an empty list.
    ASSERT_EQ(s->leaks.size(), 1u);
}

// Gives values other than the defaults in most sections and looks for them in the scenario,
// including the steps where the parser converts text: unit and sensor names, the leak's shape, the
// kind of failure and the firmware letter.
TEST(ScenarioParserTest, FieldsAreReadIntoTheScenario)
{
    std::string error;
    auto s = ParseScenario(R"({
        "name": "t", "seed": 9,
        "units": {"yellow": {"present": true, "sensor": "hydrophone", "position_m": 20,
                             "firmware": {"major": 3, "minor": 7, "letter": "B"}, "battery": 12}},
        "base_unit": {"charge_state": 3, "charger_connected": true},
        "pipe": {"segments": [{"material": "pvc", "length_m": 30}, {"material": "steel", "length_m": 70, "velocity_mps": 1400}]},
        "leaks": [{"position_m": 10, "shape": "peak", "centre_hz": 300, "width_hz": 50}],
        "faults": {"start_failures": [{"unit": "blue", "kind": "no_sensor", "count": 2}],
                   "stop_answering": [{"unit": "red", "after_blocks": 5}],
                   "link_outages": [{"at_s": 2.5, "duration_s": 1}, {"after_blocks": 12, "duration_s": 4}],
                   "base_reset_after_blocks": 7, "channel_busy": true}
    })",
                           error);
    // An ASSERT, because the checks that follow dereference the result.
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->seed, 9u);
    EXPECT_TRUE(s->units[3].present);
    EXPECT_EQ(s->units[3].sensor, SensorType::Hydrophone);
    EXPECT_EQ(s->units[3].firmware.major, 3);
    // The letter is stored as its distance from A, so "B" becomes 1.
    EXPECT_EQ(s->units[3].firmware.letter, 1);
    EXPECT_EQ(s->charge_state, 3);
    // Also guards the index below. The two lengths, 30 m and 70 m, make up the 100 m at which Blue
    // is expected.
    ASSERT_EQ(s->segments.size(), 2u);
    // A velocity given in the scenario is kept as it is, also beside a named material.
    EXPECT_DOUBLE_EQ(s->segments[1].velocity_mps, 1400.0);
    // Blue's default place follows the pipe that was given.
    EXPECT_EQ(s->units[2].position_m, 100.0);
    EXPECT_EQ(s->leaks[0].shape, LeakShape::Peak);
    ASSERT_EQ(s->faults.start_failures.size(), 1u);
    // Faults hold unit numbers, not names: "blue" has become 2, and "red" below becomes 1.
    EXPECT_EQ(s->faults.start_failures[0].unit, 2);
    EXPECT_EQ(s->faults.start_failures[0].kind, StartFailureKind::NoSensor);
    EXPECT_EQ(s->faults.start_failures[0].count, 2);
    EXPECT_EQ(s->faults.stop_answering[0].unit, 1);
    // One outage for each kind of trigger, a time or a count of blocks. The trigger that was not
    // given must stay empty, not zero, since zero is a valid block count.
    ASSERT_EQ(s->faults.link_outages.size(), 2u);
    EXPECT_EQ(s->faults.link_outages[0].at_s, 2.5);
    EXPECT_FALSE(s->faults.link_outages[0].after_blocks);
    // An empty optional never equals a number, so this check also proves that the value is there.
    EXPECT_EQ(s->faults.link_outages[1].after_blocks, 12);
    EXPECT_FALSE(s->faults.link_outages[1].at_s);
    EXPECT_DOUBLE_EQ(s->faults.link_outages[1].duration_s, 4.0);
    EXPECT_EQ(s->faults.base_reset_after_blocks, 7);
    EXPECT_TRUE(s->faults.channel_busy);
}

// Loads what is in the scenario folder, so a new scenario is covered as soon as its file is added.
// Anything else put into that folder would be loaded too and fail here.
TEST(ScenarioParserTest, EveryShippedScenarioLoads)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ScenarioDirectory())) {
        SCOPED_TRACE(entry.path().string());
        std::string error;
        auto s = LoadScenarioFile(entry.path(), error);
        EXPECT_TRUE(s) << error;
        ++count;
    }
    // An empty folder would pass the loop without a single check; the lower limit prevents that
    // and leaves room for more scenarios.
    EXPECT_GE(count, 5);
    // A bare name is turned into a file in the scenario folder with .json added.
    EXPECT_EQ(ResolveScenario("quiet-main"), ScenarioDirectory() / "quiet-main.json");
}

// Covers the two ways a file can fail: it cannot be read, or its content is refused. In both, the
// message has to start from the file, since the user may not know which one was loaded.
TEST(ScenarioParserTest, FileErrorsNameTheFile)
{
    std::string error;
    EXPECT_FALSE(LoadScenarioFile("/nonexistent/dir/x.json", error));
    EXPECT_NE(error.find("/nonexistent/dir/x.json: cannot be read"), std::string::npos);

    auto file = std::filesystem::temp_directory_path() / ("vex2_sim_bad_scenario." + std::to_string(getpid()) + ".json");
    {
        // The block around the stream closes it, so the text is on file before the scenario is
        // loaded.
        std::ofstream out(file);
        out << R"({"units": {"red": {"battery": "full"}}})";
    }
    EXPECT_FALSE(LoadScenarioFile(file, error));
    // The file name comes first, then the same field path and reason that ParseScenario gives.
    // Text where a number belongs is reported as not being a whole number.
    EXPECT_NE(error.find(file.string() + ": units.red.battery: must be a whole number"), std::string::npos) << error;
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vex2::sim
