/*
 * Turns scenario JSON into a Scenario with its recordings loaded, or into one error line that says
 * what was refused. LoadScenarioFile passes the text and the file's folder to ParseScenario, which
 * starts from the defaults set by Scenario's constructor and lets the read helpers overwrite what
 * the text gives. The helpers see the JSON through Object, whose checks throw FieldError;
 * ParseScenario catches it, so a half-read scenario is not returned. validate runs last, because
 * it compares pipe, units, leaks and logger with one another.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "leak_physics.h"
#include "materials.h"
#include "platform/installation.h"
#include "recording.h"

namespace vex2::sim {

namespace {

using nlohmann::json;

// Thrown inside the parser only; ParseScenario turns it into the error line.
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps a quoted value to 40 characters, 37 of its own and three dots, so that a large list or
// object cannot swamp the one-line error.
std::string describe(const json& v)
{
    std::string text = v.dump();
    if (text.size() > 40) {
        text = text.substr(0, 37) + "...";
    }
    return text;
}

// One JSON object being read, with the dotted path that error messages name.
class Object {
public:
    // The type check here lets the other methods look up keys without asking again whether the
    // value is an object.
    Object(const json& value, std::string path) : value_(value), path_(std::move(path))
    {
        if (!value_.is_object()) {
            fail("", "must be an object (got " + describe(value_) + ")");
        }
    }

    // Call after reading: a key nobody asked for is most likely a typo.
    void RejectUnknown(std::initializer_list<const char*> known) const
    {
        // Each reader lists its keys here and again where it reads them, so a new field must be
        // added in both places or it is refused as unknown.
        for (const auto& [key, unused] : value_.items()) {
            bool found = false;
            for (const char* k : known) {
                found = found || key == k;
            }
            if (!found) {
                fail(key, "unknown field");
            }
        }
    }

    bool Has(const char* key) const { return value_.contains(key); }
    std::string Path(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    // Call after Has. at() throws the JSON library's own exception for a missing key, and
    // ParseScenario's second try block catches FieldError only. The same holds for Child and
    // Array.
    const json& Raw(const char* key) const { return value_.at(key); }

    Object Child(const char* key) const { return Object(value_.at(key), Path(key)); }

    // An absent key leaves `out` as it was, which is how defaults survive; the other typed readers
    // do the same. Both bounds are allowed values, and `out` is written only after the checks
    // pass.
    void Number(const char* key, double& out, double lo, double hi) const
    {
        if (!Has(key)) {
            return;
        }
        const json& v = value_.at(key);
        if (!v.is_number()) {
            fail(key, "must be a number (got " + describe(v) + ")");
        }
        double d = v.get<double>();
        if (!std::isfinite(d) || d < lo || d > hi) {
            fail(key, range_text(lo, hi) + " (got " + describe(v) + ")");
        }
        out = d;
    }

    // Reads into a copy so that zero, which Number's inclusive range lets through, can be refused
    // before `out` changes. A negative value already fails in Number with the range message.
    void Positive(const char* key, double& out, double hi) const
    {
        if (!Has(key)) {
            return;
        }
        double d = out;
        Number(key, d, 0.0, hi);
        if (d <= 0.0) {
            fail(key, "must be above 0 (got " + describe(value_.at(key)) + ")");
        }
        out = d;
    }

    // The JSON type decides, not the value: 5 is accepted, while 5.0 is parsed as a floating-point
    // number and refused.
    void Integer(const char* key, int& out, int lo, int hi) const
    {
        if (!Has(key)) {
            return;
        }
        const json& v = value_.at(key);
        if (!v.is_number_integer()) {
            fail(key, "must be a whole number (got " + describe(v) + ")");
        }
        // The range is checked at the wider type, before the cast: 4294967297 narrowed to int
        // first would come out as 1 and pass.
        long long n = v.get<long long>();
        if (n < lo || n > hi) {
            fail(key, range_text(lo, hi) + " (got " + describe(v) + ")");
        }
        out = static_cast<int>(n);
    }

    void Bool(const char* key, bool& out) const
    {
        if (!Has(key)) {
            return;
        }
        const json& v = value_.at(key);
        if (!v.is_boolean()) {
            fail(key, "must be true or false (got " + describe(v) + ")");
        }
        out = v.get<bool>();
    }

    void String(const char* key, std::string& out) const
    {
        if (!Has(key)) {
            return;
        }
        const json& v = value_.at(key);
        if (!v.is_string()) {
            fail(key, "must be a text (got " + describe(v) + ")");
        }
        out = v.get<std::string>();
    }

    // A text that must be one of `choices`; returns its index.
    template <std::size_t N>
    int Choice(const char* key, const std::array<const char*, N>& choices, int current) const
    {
        if (!Has(key)) {
            return current;
        }
        // Has was checked above, so String either fills the text or throws. The match is exact,
        // including case.
        std::string text;
        String(key, text);
        for (std::size_t i = 0; i < N; ++i) {
            if (text == choices[i]) {
                return static_cast<int>(i);
            }
        }
        std::string list;
        for (std::size_t i = 0; i < N; ++i) {
            list += std::string(i ? ", " : "") + "\"" + choices[i] + "\"";
        }
        // fail does not return, which is why no index is given back on this path.
        fail(key, "must be one of " + list + " (got \"" + text + "\")");
    }

    const json& Array(const char* key) const
    {
        const json& v = value_.at(key);
        if (!v.is_array()) {
            fail(key, "must be a list (got " + describe(v) + ")");
        }
        return v;
    }

    // Builds the place from the object's path and the key: path "units.red" and key "battery" give
    // "units.red.battery: ...". An empty key blames the object itself, and at the root that reads
    // "scenario".
    [[noreturn]] void fail(const std::string& key, const std::string& why) const
    {
        std::string where = key.empty() ? (path_.empty() ? "scenario" : path_) : Path(key);
        throw FieldError(where + ": " + why);
    }

private:
    static std::string range_text(double lo, double hi)
    {
        std::ostringstream s;
        // The stream's default of six digits would show the seed's upper limit as 2.14748e+09;
        // twelve print 2147483647 in full.
        s.precision(12);
        s << "must be between " << lo << " and " << hi;
        return s.str();
    }

    // Refers into the parsed tree and owns nothing, as do the children made from it. ParseScenario
    // keeps the root alive until reading and validation are done.
    const json& value_;
    std::string path_;
};

// Gives the position in kUnitNames, the same index that Scenario::units uses. A missing key would
// give -1, so callers test Has first.
int unit_index(const Object& o, const char* key)
{
    return o.Choice(key, kUnitNames, -1);
}

void read_firmware(const Object& o, FirmwareSpec& fw)
{
    o.RejectUnknown({"major", "minor", "letter"});
    o.Integer("major", fw.major, 0, 255);
    o.Integer("minor", fw.minor, 0, 255);
    // Accepts either form and stores a number: "C" becomes 2, the same as writing 2. Lower-case
    // letters and longer texts are refused.
    if (o.Has("letter")) {
        const json& v = o.Raw("letter");
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            if (s.size() != 1 || s[0] < 'A' || s[0] > 'Z') {
                o.fail("letter", "must be one letter A..Z or a code 0..255 (got " + describe(v) + ")");
            }
            fw.letter = s[0] - 'A';
        } else {
            o.Integer("letter", fw.letter, 0, 255);
        }
    }
}

// Decides which fields a recording may have. A leak or background plays one `channel` at
// `level_db`; a logger has a map of `channels`, read by read_logger, and `gain_db`.
enum class RecordingUse { Leak, Background, Logger };

std::string seconds_text(double s)
{
    std::ostringstream t;
    t.precision(3);
    t << s << " s";
    return t.str();
}

// Reads a recording's fields and the file itself; every refusal names the field.
RecordingSpec read_recording(const Object& o, RecordingUse use, const std::filesystem::path& folder)
{
    if (use == RecordingUse::Logger) {
        o.RejectUnknown({"file", "channels", "start_s", "loop", "gain_db"});
    } else {
        o.RejectUnknown({"file", "channel", "start_s", "loop", "level_db"});
    }
    RecordingSpec r;
    if (!o.Has("file")) {
        o.fail("file", "missing");
    }
    o.String("file", r.file);
    if (r.file.empty()) {
        o.fail("file", "must name a file");
    }
    // All fields are read whatever the use: those that do not belong to it were refused above, so
    // their defaults stay in place.
    o.Integer("channel", r.channel, 1, kMaxRecordingChannels);
    o.Number("start_s", r.start_s, 0.0, kMaxRecordingSeconds);
    o.Bool("loop", r.loop);
    o.Number("level_db", r.level_db, -120.0, 60.0);
    o.Number("gain_db", r.gain_db, -120.0, 60.0);

    std::filesystem::path path(r.file);
    // A relative name is taken from the scenario's folder, so a scenario and its sounds can be
    // moved together. With an empty folder it is left to the working directory.
    if (path.is_relative() && !folder.empty()) {
        path = folder / path;
    }
    std::string error;
    auto audio = ReadRecording(path, kSampleRate, error);
    if (!audio) {
        o.fail("file", error);
    }
    const auto frames = audio->Frames();
    // The audio was just resampled to kSampleRate, so this is the same start index that
    // RecordingSpec::Played works out from the recording's own rate.
    const auto start = static_cast<std::size_t>(std::llround(r.start_s * kSampleRate));
    // Must come before the length check below: the counts are unsigned, and frames - start would
    // wrap to a huge number if the start lay past the end.
    if (start >= frames) {
        o.fail("start_s", "lies beyond the end of \"" + r.file + "\" (" + seconds_text(audio->Seconds()) + " long)");
    }
    // Looping or not, the played part must fill at least one block: a shorter
    // loop would repeat within a block and correlate with itself.
    if (frames - start < kBlockSamples) {
        o.fail("file", "\"" + r.file + "\" is too short: " + seconds_text((frames - start) / kSampleRate) +
                           " from start_s; at least one block (0.8388608 s) is needed");
    }
    const int channels = static_cast<int>(audio->channels.size());
    // A logger's channels are chosen per unit, so read_logger compares them with the file instead.
    if (use != RecordingUse::Logger && r.channel > channels) {
        o.fail("channel", "\"" + r.file + "\" has " + std::to_string(channels) + " channel(s) (got " +
                              std::to_string(r.channel) + ")");
    }
    // Must be set before the silence test: Played returns an empty span without audio, and
    // IsSilent would call that silent. Sharing the pointer also lets copies of the spec use one
    // set of samples.
    r.audio = std::make_shared<const Recording>(std::move(*audio));
    if (use != RecordingUse::Logger && IsSilent(r.Played(r.channel))) {
        o.fail("file", "\"" + r.file + "\" is silent (channel " + std::to_string(r.channel) + " from start_s)");
    }
    return r;
}

LoggerSpec read_logger(const Object& o, const std::filesystem::path& folder)
{
    LoggerSpec l;
    // Read before the map, since the map's entries are checked against the channels this file
    // really has and the part that is played.
    l.recording = read_recording(o, RecordingUse::Logger, folder);
    if (!o.Has("channels")) {
        o.fail("channels", "missing (which unit plays which channel, e.g. {\"red\": 1, \"blue\": 2})");
    }
    Object map = o.Child("channels");
    map.RejectUnknown({"base", "red", "blue", "yellow"});
    const int channels = static_cast<int>(l.recording.audio->channels.size());
    bool any = false;
    for (int u = 0; u < kUnitCount; ++u) {
        if (!map.Has(kUnitNames[u])) {
            continue;
        }
        // Channel numbers start at 1. A unit that is left out keeps its default entry, and
        // validate takes 0 there to mean that the unit does not replay the logger.
        map.Integer(kUnitNames[u], l.channelOfUnit[u], 1, kMaxRecordingChannels);
        if (l.channelOfUnit[u] > channels) {
            map.fail(kUnitNames[u], "\"" + l.recording.file + "\" has " + std::to_string(channels) +
                                        " channel(s) (got " + std::to_string(l.channelOfUnit[u]) + ")");
        }
        if (IsSilent(l.recording.Played(l.channelOfUnit[u]))) {
            map.fail(kUnitNames[u], "channel " + std::to_string(l.channelOfUnit[u]) + " of \"" + l.recording.file +
                                        "\" is silent from start_s");
        }
        any = true;
    }
    // Catches an empty map, which would otherwise load a recording that no unit plays.
    if (!any) {
        map.fail("", "must map at least one unit to a channel");
    }
    return l;
}

void read_unit(const Object& o, int index, UnitSpec& u, const std::filesystem::path& folder)
{
    o.RejectUnknown({"present", "responding", "sensor", "battery", "firmware", "position_m",
                     "radio_bit_error_rate", "diagnostics", "background"});
    o.Bool("present", u.present);
    o.Bool("responding", u.responding);
    static constexpr std::array<const char*, 3> sensors{"none", "accelerometer", "hydrophone"};
    // The index in this list is cast straight to SensorType, so the order of the names must follow
    // the enumerators. The leak shapes and start failure kinds are read the same way.
    u.sensor = static_cast<SensorType>(o.Choice("sensor", sensors, static_cast<int>(u.sensor)));
    o.Integer("battery", u.battery, 0, 255);
    if (o.Has("firmware")) {
        read_firmware(o.Child("firmware"), u.firmware);
    }
    if (o.Has("position_m")) {
        // Read through a plain double because the field is optional and Number writes to a double;
        // the field is set only when the key is given.
        double p = 0;
        o.Number("position_m", p, 0.0, 100000.0);
        u.position_m = p;
    }
    o.Number("radio_bit_error_rate", u.radio_bit_error_rate, 0.0, 1.0);
    if (o.Has("diagnostics")) {
        const json& list = o.Array("diagnostics");
        // Readings are stored by position, so a short or long list is refused rather than filled
        // up or cut.
        if (list.size() != u.diagnostics.size()) {
            o.fail("diagnostics", "must list 11 readings (got " + std::to_string(list.size()) + ")");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_number_integer() || list[i].get<long long>() < 0 || list[i].get<long long>() > 65535) {
                o.fail("diagnostics[" + std::to_string(i) + "]",
                       "must be a whole number between 0 and 65535 (got " + describe(list[i]) + ")");
            }
            u.diagnostics[i] = list[i].get<int>();
        }
    }
    if (o.Has("background")) {
        u.background = read_recording(o.Child("background"), RecordingUse::Background, folder);
    }
    (void)index;
}

void read_segment(const Object& o, PipeSegmentSpec& s)
{
    o.RejectUnknown({"material", "length_m", "diameter_mm", "velocity_mps", "beta_s_per_m"});
    o.String("material", s.material);
    // Looks up the default material too when the key is absent, so a segment that gets past here
    // has a material that FindMaterial knows.
    if (!FindMaterial(s.material)) {
        o.fail("material", "unknown material \"" + s.material + "\" (known: " + KnownMaterialNames() + ")");
    }
    o.Positive("length_m", s.length_m, 100000.0);
    o.Positive("diameter_mm", s.diameter_mm, 5000.0);
    if (o.Has("velocity_mps")) {
        o.Number("velocity_mps", s.velocity_mps, 50.0, 6000.0);
    }
    if (o.Has("beta_s_per_m")) {
        o.Number("beta_s_per_m", s.beta_s_per_m, 0.0, 0.1);
    }
}

void read_leak(const Object& o, LeakSpec& l, const std::filesystem::path& folder)
{
    o.RejectUnknown({"position_m", "level_db", "shape", "low_hz", "high_hz", "centre_hz", "width_hz", "recording"});
    if (o.Has("recording")) {
        // The recording is the sound: a synthetic shape or level would be ignored.
        for (const char* synthetic : {"level_db", "shape", "low_hz", "high_hz", "centre_hz", "width_hz"}) {
            if (o.Has(synthetic)) {
                o.fail(synthetic, "not for a leak with a recording (its level is recording.level_db)");
            }
        }
        o.Number("position_m", l.position_m, 0.0, 100000.0);
        l.recording = read_recording(o.Child("recording"), RecordingUse::Leak, folder);
        return;
    }
    o.Number("position_m", l.position_m, 0.0, 100000.0);
    o.Number("level_db", l.level_db, -120.0, 60.0);
    static constexpr std::array<const char*, 3> shapes{"flat", "band", "peak"};
    l.shape = static_cast<LeakShape>(o.Choice("shape", shapes, static_cast<int>(l.shape)));
    o.Number("low_hz", l.low_hz, 0.0, 2400.0);
    o.Number("high_hz", l.high_hz, 0.0, 2400.0);
    o.Positive("centre_hz", l.centre_hz, 2400.0);
    o.Positive("width_hz", l.width_hz, 2400.0);
    // Compares the values after defaults are applied, so giving low_hz alone can fail against the
    // default high_hz. Equal edges are refused too, and the other shapes are not compared.
    if (l.shape == LeakShape::Band && l.low_hz >= l.high_hz) {
        o.fail("high_hz", "must be above low_hz for a band leak");
    }
}

void read_noise(const Object& o, NoiseSpec& n)
{
    o.RejectUnknown({"sensor_noise_db", "hum", "traffic"});
    o.Number("sensor_noise_db", n.sensor_noise_db, -200.0, 60.0);
    // A partial object changes just what it names: {"hum": {"harmonics": 3}} keeps the default
    // level and fundamental.
    if (o.Has("hum")) {
        Object h = o.Child("hum");
        h.RejectUnknown({"level_db", "fundamental_hz", "harmonics"});
        h.Number("level_db", n.hum.level_db, -200.0, 60.0);
        h.Positive("fundamental_hz", n.hum.fundamental_hz, 1000.0);
        h.Integer("harmonics", n.hum.harmonics, 0, 40);
    }
    if (o.Has("traffic")) {
        Object t = o.Child("traffic");
        t.RejectUnknown({"rate_per_min", "duration_s", "level_db"});
        t.Number("rate_per_min", n.traffic.rate_per_min, 0.0, 600.0);
        t.Positive("duration_s", n.traffic.duration_s, 60.0);
        t.Number("level_db", n.traffic.level_db, -200.0, 60.0);
    }
}

std::vector<UnitEventSpec> read_unit_events(const Object& o, const char* key)
{
    std::vector<UnitEventSpec> events;
    const json& list = o.Array(key);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The index goes into the path, so an error in the second entry reads like
        // "stop_answering[1].unit: missing".
        Object e(list[i], o.Path(key) + "[" + std::to_string(i) + "]");
        e.RejectUnknown({"unit", "after_blocks", "after_radio_exchanges"});
        if (!e.Has("unit")) {
            e.fail("unit", "missing");
        }
        // Giving both triggers is refused, but giving neither is accepted, and the event then
        // keeps the default after_blocks.
        if (e.Has("after_blocks") && e.Has("after_radio_exchanges")) {
            e.fail("", "give after_blocks or after_radio_exchanges, not both");
        }
        UnitEventSpec ev;
        ev.unit = unit_index(e, "unit");
        e.Integer("after_blocks", ev.after_blocks, 0, 1000000);
        if (e.Has("after_radio_exchanges")) {
            int exchanges = 0;
            e.Integer("after_radio_exchanges", exchanges, 0, 1000000);
            ev.after_radio_exchanges = exchanges;
        }
        events.push_back(ev);
    }
    return events;
}

void read_faults(const Object& o, FaultSpec& f)
{
    o.RejectUnknown({"byte_corruption_rate", "dropped_byte_rate", "reply_delay_ms", "link_outages",
                     "stop_answering", "sensor_pulled", "base_reset_after_blocks", "channel_busy",
                     "start_failures"});
    o.Number("byte_corruption_rate", f.byte_corruption_rate, 0.0, 1.0);
    o.Number("dropped_byte_rate", f.dropped_byte_rate, 0.0, 1.0);
    o.Integer("reply_delay_ms", f.reply_delay_ms, 0, 60000);
    if (o.Has("link_outages")) {
        const json& list = o.Array("link_outages");
        for (std::size_t i = 0; i < list.size(); ++i) {
            Object e(list[i], o.Path("link_outages") + "[" + std::to_string(i) + "]");
            e.RejectUnknown({"at_s", "after_blocks", "duration_s"});
            // The two answers are equal when both keys are given or when neither is, so one test
            // catches both mistakes and the message tells them apart. Exactly one trigger gets
            // past it.
            if (e.Has("at_s") == e.Has("after_blocks")) {
                e.fail("", e.Has("at_s") ? "give at_s or after_blocks, not both"
                                         : "needs at_s or after_blocks (when the outage starts)");
            }
            LinkOutageSpec out;
            if (e.Has("at_s")) {
                double at = 0;
                e.Number("at_s", at, 0.0, 1e6);
                out.at_s = at;
            } else {
                int blocks = 0;
                e.Integer("after_blocks", blocks, 0, 1000000);
                out.after_blocks = blocks;
            }
            if (!e.Has("duration_s")) {
                e.fail("duration_s", "missing");
            }
            e.Positive("duration_s", out.duration_s, 1e6);
            f.link_outages.push_back(out);
        }
    }
    if (o.Has("stop_answering")) {
        f.stop_answering = read_unit_events(o, "stop_answering");
    }
    if (o.Has("sensor_pulled")) {
        f.sensor_pulled = read_unit_events(o, "sensor_pulled");
    }
    if (o.Has("base_reset_after_blocks")) {
        int n = 0;
        o.Integer("base_reset_after_blocks", n, 0, 1000000);
        f.base_reset_after_blocks = n;
    }
    o.Bool("channel_busy", f.channel_busy);
    if (o.Has("start_failures")) {
        const json& list = o.Array("start_failures");
        for (std::size_t i = 0; i < list.size(); ++i) {
            Object e(list[i], o.Path("start_failures") + "[" + std::to_string(i) + "]");
            e.RejectUnknown({"unit", "kind", "count"});
            if (!e.Has("unit")) {
                e.fail("unit", "missing");
            }
            StartFailureSpec sf;
            sf.unit = unit_index(e, "unit");
            static constexpr std::array<const char*, 3> kinds{"not_responding", "not_synchronising", "no_sensor"};
            sf.kind = static_cast<StartFailureKind>(e.Choice("kind", kinds, static_cast<int>(sf.kind)));
            e.Integer("count", sf.count, -1, 1000000);
            f.start_failures.push_back(sf);
        }
    }
}

constexpr double kMaxSensorTravelSeconds = 30.0;

// Cross-field checks once everything is read.
void validate(const Object& root, Scenario& s)
{
    // The tolerance used below absorbs rounding in the summed lengths: ten segments of 0.1 m add
    // up to 0.9999999999999999, and a unit at 1.0 m must still count as on the pipe.
    double length = s.PipeLength();
    for (int u = 0; u < kUnitCount; ++u) {
        const auto& pos = s.units[u].position_m;
        if (pos && *pos > length + 1e-9) {
            std::ostringstream why;
            why << "lies beyond the pipe's end (" << *pos << " m, the pipe is " << length << " m long)";
            throw FieldError(std::string("units.") + kUnitNames[u] + ".position_m: " + why.str());
        }
    }
    // The default leak at 40 m goes through this as well, so a shorter pipe needs a leaks list of
    // its own, which may be empty.
    for (std::size_t i = 0; i < s.leaks.size(); ++i) {
        if (s.leaks[i].position_m > length + 1e-9) {
            std::ostringstream why;
            why << "lies beyond the pipe's end (" << s.leaks[i].position_m << " m, the pipe is " << length
                << " m long)";
            throw FieldError("leaks[" + std::to_string(i) + "].position_m: " + why.str());
        }
    }
    // The synthesis holds the largest delay difference in one transform; beyond
    // this the correlation (at most about 2 s either way) could not see it anyway.
    double lo = 1e30;
    double hi = -1e30;
    // lo and hi start the wrong way round, so with no placed sensor the overlaps below are
    // negative and the travel stays 0. A single sensor gives a stretch of no length, with the same
    // result.
    for (const auto& u : s.units) {
        if (u.position_m && u.sensor != SensorType::None) {
            lo = std::min(lo, *u.position_m);
            hi = std::max(hi, *u.position_m);
        }
    }
    // These wait until the whole scenario is read, because the logger section is parsed after the
    // units that it is checked against.
    for (int u = 0; u < kUnitCount; ++u) {
        const UnitSpec& unit = s.units[u];
        const std::string field = std::string("units.") + kUnitNames[u] + ".background";
        if (unit.background && unit.sensor == SensorType::None) {
            throw FieldError(field + ": the unit has no sensor to hear it");
        }
        if (unit.background && s.logger && s.logger->channelOfUnit[u]) {
            throw FieldError(field + ": the unit replays logger channel " +
                             std::to_string(s.logger->channelOfUnit[u]) + " as recorded");
        }
        if (s.logger && s.logger->channelOfUnit[u] && unit.sensor == SensorType::None) {
            throw FieldError(std::string("logger.channels.") + kUnitNames[u] + ": the unit has no sensor");
        }
    }
    double travel = 0;
    double start = 0;
    for (const auto& seg : s.segments) {
        // The part of this segment that lies between the outermost sensors. With sensors at 0 and
        // 100 m on two 60 m segments, the overlaps are 60 and 40 m; at 1200 and 400 m/s they take
        // 0.05 + 0.1 = 0.15 s.
        double overlap = std::min(hi, start + seg.length_m) - std::max(lo, start);
        if (overlap > 0) {
            double c = LeakPhysics::SegmentVelocity(seg);
            travel += overlap / c;
        }
        start += seg.length_m;
    }
    if (travel > kMaxSensorTravelSeconds) {
        std::ostringstream why;
        why << "the sensors are " << travel << " s of travel apart; at most " << kMaxSensorTravelSeconds
            << " s can be simulated";
        root.fail("units", why.str());
    }
}

}  // namespace

// Sets what a scenario means when its text leaves things out: units are indexed base, red, blue,
// yellow, with sensors on red and blue and one leak at 40 m. ParseScenario replaces the segment
// and leak lists whole but changes units field by field.
Scenario::Scenario()
{
    units[0].sensor = SensorType::None;
    units[1].position_m = 0.0;
    units[2].position_m = 100.0;
    units[3].present = false;
    units[3].sensor = SensorType::None;
    segments.push_back(PipeSegmentSpec{});
    LeakSpec leak;
    leak.position_m = 40.0;
    leaks.push_back(leak);
}

double Scenario::PipeLength() const
{
    double total = 0;
    for (const auto& s : segments) {
        total += s.length_m;
    }
    return total;
}

// The channel is counted from 1; no audio or a channel out of range gives an empty span. The
// result is a view into the shared audio, so it must not outlive it.
std::span<const float> RecordingSpec::Played(int ch) const
{
    if (!audio || ch < 1 || ch > static_cast<int>(audio->channels.size())) {
        return {};
    }
    const auto& samples = audio->channels[static_cast<std::size_t>(ch - 1)];
    // Clamped to the length, because subspan must not start past the end; a late start then gives
    // an empty view.
    const auto start = std::min(samples.size(), static_cast<std::size_t>(std::llround(start_s * audio->rateHz)));
    return std::span<const float>(samples).subspan(start);
}

std::optional<Scenario> ParseScenario(std::string_view text, std::string& error, const std::filesystem::path& folder)
{
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {  // a syntax error, or a number too large for a double
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        auto pos = what.find("] ");
        error = "not valid JSON: " + (pos == std::string::npos ? what : what.substr(pos + 2));
        return std::nullopt;
    }

    try {
        Scenario s;
        Object o(root, "");
        o.RejectUnknown({"name", "description", "seed", "units", "base_unit", "pipe", "leaks", "noise", "faults",
                         "logger"});
        o.String("name", s.name);
        o.String("description", s.description);
        // Goes through int because Integer writes one. The lower bound of 0 keeps the conversion
        // back to unsigned from changing the value.
        int seed = static_cast<int>(s.seed);
        o.Integer("seed", seed, 0, 2147483647);
        s.seed = static_cast<std::uint32_t>(seed);

        if (o.Has("units")) {
            Object units = o.Child("units");
            units.RejectUnknown({"base", "red", "blue", "yellow"});
            for (int u = 0; u < kUnitCount; ++u) {
                if (units.Has(kUnitNames[u])) {
                    // Hands over the unit with its defaults in place, so a unit that names only
                    // its battery keeps its default sensor and position.
                    read_unit(units.Child(kUnitNames[u]), u, s.units[u], folder);
                }
            }
        }
        if (o.Has("base_unit")) {
            Object b = o.Child("base_unit");
            b.RejectUnknown({"charge_state", "charger_connected", "headphones_connected"});
            b.Integer("charge_state", s.charge_state, 0, 255);
            b.Bool("charger_connected", s.charger_connected);
            b.Bool("headphones_connected", s.headphones_connected);
        }
        if (o.Has("pipe")) {
            Object pipe = o.Child("pipe");
            pipe.RejectUnknown({"segments"});
            if (!pipe.Has("segments")) {
                pipe.fail("segments", "missing");
            }
            const json& list = pipe.Array("segments");
            if (list.empty()) {
                pipe.fail("segments", "must hold at least one segment");
            }
            if (list.size() > 10) {
                pipe.fail("segments", "holds " + std::to_string(list.size()) + " segments; a pipe has at most 10");
            }
            // Removes the constructor's segment, which would otherwise stay at the front of the
            // pipe and shift everything after it.
            s.segments.clear();
            for (std::size_t i = 0; i < list.size(); ++i) {
                PipeSegmentSpec seg;
                read_segment(Object(list[i], "pipe.segments[" + std::to_string(i) + "]"), seg);
                s.segments.push_back(seg);
            }
            // Blue's default place is the far end of whatever pipe was given.
            if (!(o.Has("units") && o.Child("units").Has("blue") &&
                  o.Child("units").Child("blue").Has("position_m"))) {
                // Must follow the loop, so that the length covers all the new segments: 150 m and
                // 80 m put blue at 230 m.
                s.units[2].position_m = s.PipeLength();
            }
        }
        if (o.Has("leaks")) {
            const json& list = o.Array("leaks");
            // Unlike the segments, an empty list is accepted here and means a pipe without a leak.
            s.leaks.clear();
            for (std::size_t i = 0; i < list.size(); ++i) {
                LeakSpec leak;
                read_leak(Object(list[i], "leaks[" + std::to_string(i) + "]"), leak, folder);
                s.leaks.push_back(leak);
            }
        }
        if (o.Has("noise")) {
            read_noise(o.Child("noise"), s.noise);
        }
        if (o.Has("faults")) {
            read_faults(o.Child("faults"), s.faults);
        }
        if (o.Has("logger")) {
            s.logger = read_logger(o.Child("logger"), folder);
        }
        validate(o, s);
        return s;
    } catch (const FieldError& e) {
        error = e.what();
        return std::nullopt;
    }
}

std::optional<Scenario> LoadScenarioFile(const std::filesystem::path& file, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Exactly 1048576 bytes still pass. The limit covers the JSON text alone, not the recordings
    // it names.
    if (text.str().size() > (1u << 20)) {
        error = file.string() + ": larger than 1 MiB; not a scenario";
        return std::nullopt;
    }
    // For a bare file name the parent path is empty, so "." stands in and recordings are looked
    // for beside the scenario, as they are for "demo/a.json" in "demo".
    auto s = ParseScenario(text.str(), error, file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
    if (!s) {
        error = file.string() + ": " + error;
    }
    return s;
}

std::filesystem::path ScenarioDirectory()
{
    // An installed data folder wins over the directory set at build time; without either,
    // "scenarios" is taken relative to the working directory.
    if (const auto& installed = vex2::platform::InstalledDataFolder(); !installed.empty())
        return installed / "scenarios";
#ifdef VEX2_SCENARIO_DIR
    return VEX2_SCENARIO_DIR;
#else
    return "scenarios";
#endif
}

std::filesystem::path ResolveScenario(std::string_view nameOrPath)
{
    std::filesystem::path p(nameOrPath);
    // An existing file wins over a shipped scenario of the same name. A path with a folder in it
    // is returned even when nothing is there, so the loader's error names what the user typed.
    if (std::filesystem::exists(p) || p.has_parent_path()) {
        return p;
    }
    // Both "demo" and "demo.json" lead to demo.json in the scenario folder. Another ending is kept
    // as part of the name: "demo.v2" becomes "demo.v2.json".
    return ScenarioDirectory() / (p.extension() == ".json" ? p : std::filesystem::path(std::string(nameOrPath) + ".json"));
}

// Gives the same words that read_unit accepts for "sensor", so a name printed from here can be put
// back into a scenario; keep the two lists in step.
const char* SensorTypeName(SensorType type)
{
    switch (type) {
    case SensorType::None: return "none";
    case SensorType::Accelerometer: return "accelerometer";
    case SensorType::Hydrophone: return "hydrophone";
    }
    return "?";
}

}  // namespace vex2::sim
