/*
 * Turns a recorrelated results file into a ReportPage of finished texts and plot numbers that the
 * drawing code can place without knowing the file format. LoadReportTexts fills the string table
 * first; the two Make functions then look up each label in it through Words. Both share the
 * helpers for the document's header, the graphs and the pipe, and differ in where the leak
 * position comes from and in what they add: the two-station page has a filter band, the
 * three-station page a table of pairs.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>

#include "app/shown_confidence.h"
#include "files/text_field.h"
#include "pipes/pipe_model.h"

namespace vex2::tools {

namespace {

// Ids of the instrument's string table the report shares with the screens.
namespace ids {
constexpr std::uint32_t CORRELATION_RESULT = 62423;
constexpr std::uint32_t TWO_STATION = 64008;
constexpr std::uint32_t THREE_STATION = 64009;
constexpr std::uint32_t TITLE = 66056;
constexpr std::uint32_t NOTE = 66057;
constexpr std::uint32_t USER_REFERENCE = 66058;
constexpr std::uint32_t DATE = 66059;
constexpr std::uint32_t TIME = 66060;
constexpr std::uint32_t ELAPSED = 66161;
constexpr std::uint32_t FILE_NAME = 66066;
constexpr std::uint32_t SENSORS = 66071;
constexpr std::uint32_t SENSOR_TYPE = 66076;
constexpr std::uint32_t ACCELEROMETER = 66077;
constexpr std::uint32_t HYDROPHONE = 66078;
constexpr std::uint32_t RANGE = 66072;
constexpr std::uint32_t RANGE_STANDARD = 66073;  // then medium, long
constexpr std::uint32_t RED = 66119;
constexpr std::uint32_t BLUE = 66120;
constexpr std::uint32_t YELLOW = 66121;
constexpr std::uint32_t BASE_UNIT = 66118;
constexpr std::uint32_t RED_BLUE = 64051;
constexpr std::uint32_t RED_YELLOW = 64052;
constexpr std::uint32_t BLUE_YELLOW = 64053;
constexpr std::uint32_t DELAY = 66124;
constexpr std::uint32_t DELAY_MS = 66129;
constexpr std::uint32_t VELOCITY = 66111;
constexpr std::uint32_t CALCULATED_VELOCITY = 66151;
constexpr std::uint32_t SNR = 66160;
constexpr std::uint32_t LEAK_DISTANCE = 66149;
constexpr std::uint32_t LEAK_OUTSIDE = 62388;
constexpr std::uint32_t NO_PIPE = 62148;
constexpr std::uint32_t RED_TO_BLUE = 63238;
constexpr std::uint32_t BLUE_TO_YELLOW = 63239;
constexpr std::uint32_t FILTER = 66169;
constexpr std::uint32_t LOW_CUT = 66096;
constexpr std::uint32_t HIGH_CUT = 66097;
constexpr std::uint32_t NOTCH = 66095;
constexpr std::uint32_t AUTO_FILTER = 66098;
constexpr std::uint32_t NO_BAND = 66402;
constexpr std::uint32_t MILLISECONDS = 62392;
}  // namespace ids

// Looks up and shapes texts for one report. It holds only a reference, so the table must outlive
// it, and the language is whatever the table has selected.
class Words {
public:
    explicit Words(const StringTable& table) : table_(table) {}
    std::string operator()(std::uint32_t id) const { return table_.Get(id); }
    // A label without the colon some of the screens' texts end in.
    std::string label(std::uint32_t id) const
    {
        // The full-width colon takes three bytes in UTF-8, so it is matched as a string and cut by
        // its byte length. Blanks that stood before the colon go afterwards.
        std::string s = table_.Get(id);
        for (const char* colon : {"\xEF\xBC\x9A", ":"})  // full-width first
            if (s.size() >= std::strlen(colon) && s.ends_with(colon))
                s.resize(s.size() - std::strlen(colon));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // The screens show the unit in a label of its own; here it follows the number.
    std::string unit(const ShownQuantity& q) const
    {
        // Some formatted numbers already end in a blank; a second one is not added.
        return q.text + (q.text.ends_with(' ') ? "" : " ") + table_.Get(q.unitId);
    }
    // A factory material is a catalogue text: shown in the chosen language as
    // the screens show it; a name the crew typed stays as it is.
    std::string material(const std::string& name) const
    {
        if (name.empty())
            return name;
        // The first lookup that succeeds wins, so the order matters only for a name both would
        // find.
        if (auto t = table_.Translate(name, Language::Chinese))
            return *t;
        if (auto t = table_.Translate(name, Language::English))
            return *t;
        return name;
    }

private:
    const StringTable& table_;
};

std::string fixed(double v, int decimals)
{
    // Infinity and NaN would print as words such as "inf" or "nan"; the report shows a question
    // mark instead.
    if (!std::isfinite(v))
        return "?";
    char text[64];
    // Adding 0.0 turns a negative zero into a positive one, so an exact zero does not print with a
    // minus sign.
    std::snprintf(text, sizeof text, "%.*f", decimals, v + 0.0);
    return text;
}

// Seconds in, milliseconds with one decimal out: -0.04 becomes "-40.0" and the unit.
std::string delay_text(float seconds, const Words& w)
{
    return fixed(seconds * 1000.0, 1) + " " + w(ids::MILLISECONDS);
}

std::string metres(float m, const Words& w) { return w.unit(FormatLeakDistance(m, false)); }

std::string velocity_text(float v, const Words& w)
{
    return w.unit(FormatVelocity(v, false, false));
}

std::string hz(float v) { return fixed(v, 0) + " Hz"; }

// Copies the columns and prepares the labels of one correlation graph. The outcome must hold at
// least one graph point, since the first and last are read for the two ends of the axis. The
// caption stays empty here; the three-station report sets it.
ReportGraph graph_of(const CorrelationOutcome& o, const Words& w)
{
    ReportGraph g;
    g.heights = o.GraphHeights;
    // Keeps the cursor inside the plot when the peak column lies past the last one.
    g.peakColumn = std::min<std::uint32_t>(o.PeakColumn, GRAPH_COLUMNS - 1);
    g.peakText = delay_text(o.TimeDelay, w);
    // The end labels carry no unit, because the axis label names it.
    g.firstText = fixed(o.GraphPoints.front().Time * 1000.0, 1);
    g.lastText = fixed(o.GraphPoints.back().Time * 1000.0, 1);
    g.axisLabel = w(ids::DELAY_MS);
    return g;
}

// Lists the filter settings in a fixed order: automatic, low cut, high cut, notches. A cutoff of 0
// counts as not set, and so does a notch whose upper edge is 0. With cutoffs of 100 and 600 and
// one notch from 50 to 60, the numbers read "100 Hz", "600 Hz" and "50-60 Hz", each after its
// label and parted by commas.
std::string filter_text(const FilterInfo& f, const Words& w)
{
    std::vector<std::string> parts;
    if (f.bAutoFilter)
        parts.push_back(w(ids::AUTO_FILTER));
    if (f.flLowCutoff > 0)
        parts.push_back(w(ids::LOW_CUT) + " " + hz(f.flLowCutoff));
    if (f.flHighCutoff > 0)
        parts.push_back(w(ids::HIGH_CUT) + " " + hz(f.flHighCutoff));
    for (const auto& n : f.Notch)
        if (n.flNotchHigh > 0)
            parts.push_back(w(ids::NOTCH) + " " + fixed(n.flNotchLow, 0) + "-" + hz(n.flNotchHigh));
    if (parts.empty())
        return w(report_text::NONE);
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        text += ", " + parts[i];
    return text;
}

// Passes on the same settings as numbers for the drawing. The notch test must match the one in
// filter_text, or the picture and the text would disagree. Coherence and suggested band stay unset
// until the two-station report fills them.
ReportBand band_of(const FilterInfo& f, const Words& w)
{
    ReportBand b;
    b.lowHz = f.flLowCutoff;
    b.highHz = f.flHighCutoff;
    for (const auto& n : f.Notch)
        if (n.flNotchHigh > 0)
            b.notches.push_back({n.flNotchLow, n.flNotchHigh});
    b.axisLabel = w(report_text::FREQUENCY);
    b.coherenceLabel = w(report_text::COHERENCE);
    return b;
}

std::string confidence_text(ConfidenceLevel level, const Words& w)
{
    // An id of 0 means the level has no text of its own; the report's word for "none" stands in.
    const std::uint32_t id = ConfidenceTextId(level);
    return id ? w(id) : w(report_text::NONE);
}

// The two units of a pair. The first is placed at the pipe's start and the second at its end, so
// the order decides which distance to the leak belongs to which name.
struct Sensors {
    std::uint32_t first, second;
    ReportColour firstColour, secondColour;
};

// The accepted codes are sums of two unit bits: 1 for the base unit, 2 for red, 4 for blue, 8 for
// yellow. So 6 is red and blue, and 9 is yellow and base. The base unit comes second in each pair
// that has it. A code outside the list gives nothing, and the report then leaves out the names.
std::optional<Sensors> sensors_of(std::int32_t combination)
{
    using C = ReportColour;
    switch (combination) {
    case 3: return Sensors{ids::RED, ids::BASE_UNIT, C::Red, C::Base};
    case 5: return Sensors{ids::BLUE, ids::BASE_UNIT, C::Blue, C::Base};
    case 6: return Sensors{ids::RED, ids::BLUE, C::Red, C::Blue};
    case 9: return Sensors{ids::YELLOW, ids::BASE_UNIT, C::Yellow, C::Base};
    case 10: return Sensors{ids::RED, ids::YELLOW, C::Red, C::Yellow};
    case 12: return Sensors{ids::BLUE, ids::YELLOW, C::Blue, C::Yellow};
    default: return std::nullopt;
    }
}

// Title, notes, reference, date, time and elapsed time of a document.
void describe_document(const std::string& fileName, const DocumentRecord& d, const Words& w, ReportPage& page)
{
    // Set before the header and footer below, which both read the cleaned name back from the page.
    page.fileName = SanitiseUtf8(fileName);
    page.title = GetTextField(d.Title);
    page.header.push_back({w(ids::FILE_NAME), page.fileName});
    page.header.push_back({w(ids::DATE), GetTextField(d.DateText)});
    page.header.push_back({w(ids::TIME), GetTextField(d.TimeText)});
    page.header.push_back({w(ids::ELAPSED), GetTextField(d.ElapsedTimeText)});
    // Notes and reference get a line only when they hold text, unlike the date, time and elapsed
    // time above, which keep their lines even when blank.
    for (const auto* note : {&d.Comment1, &d.Comment2, &d.Comment3})
        if (std::string text = GetTextField(*note); !text.empty())
            page.header.push_back({w(ids::NOTE), text});
    if (std::string ref = GetTextField(d.UserReference); !ref.empty())
        page.header.push_back({w(ids::USER_REFERENCE), ref});
    // Any other sensor type adds no line, so an unknown value is not shown as one of the two.
    if (d.m_nSensorType == SENSOR_TYPE_ACCELEROMETER || d.m_nSensorType == SENSOR_TYPE_HYDROPHONE)
        page.header.push_back({w(ids::SENSOR_TYPE),
                               w(d.m_nSensorType == SENSOR_TYPE_ACCELEROMETER ? ids::ACCELEROMETER : ids::HYDROPHONE)});
    page.footer = w(report_text::MADE_BY) + " - " + page.fileName;
}

// The document's pipe segments from sensor 1 on, with their materials.
void pipe_segments(const DocumentRecord& d, const Words& w, ReportPipe& pipe)
{
    const std::span<const PipeSegment> segments(d.Pipe);
    const int used = GetPipeSegmentCount(segments);
    float along = 0;
    for (int i = 0; i < used && i < MAX_PIPE_SEGMENTS; ++i) {
        const PipeSegment& s = d.Pipe[i];
        ReportSegment r;
        r.from = along;
        along += s.flLength;
        r.to = along;
        // The index comes from the file, so it is checked before it selects a material; one out of
        // range leaves the name empty.
        const int m = s.nMaterialIndex;
        if (m >= 0 && m < MAX_MATERIALS)
            r.material = w.material(GetTextField(d.Materials[m].chMaterialName));
        r.details = w.unit(FormatSegmentLength(s.flLength, false));
        // A diameter of 0 is left out of the details; length and velocity are shown for each
        // segment.
        if (s.flDiameter > 0)
            r.details += ", " + w.unit(FormatSegmentDiameter(s.flDiameter, false));
        r.details += ", " + velocity_text(s.flVelocity, w);
        pipe.segments.push_back(std::move(r));
    }
    pipe.length = along;
}

}  // namespace

std::optional<std::string> LoadReportTexts(StringTable& table, const std::string& instrumentTexts,
                                           const std::string& reportTexts)
{
    std::string error;
    // One table: the report's lines after the instrument's (their ids never meet).
    std::string all = instrumentTexts;
    // Without a line break here the first report line would run on from the instrument's last one.
    if (!all.empty() && all.back() != '\n')
        all += '\n';
    all += reportTexts;
    if (!table.LoadText(all, &error))
        return "the built-in texts cannot be read (" + error + ")";
    return std::nullopt;
}

// Builds the page for one pair of sensors. A null coherence means there is none: the band then
// shows the filter alone and the coherence result line is left out.
ReportPage MakeTwoStationReport(const std::string& fileName, const DocumentRecord& d,
                                const CorrelationOutcome& o, const CoherenceOutcome* coherence,
                                const StringTable& texts)
{
    const Words w(texts);
    ReportPage page;
    page.heading = w(ids::CORRELATION_RESULT);
    page.mode = w(ids::TWO_STATION);
    describe_document(fileName, d, w, page);
    const auto sensors = sensors_of(d.SensorCombination);
    if (sensors)
        page.header.push_back({w(ids::SENSORS), w(sensors->first) + " - " + w(sensors->second)});
    page.graphs.push_back(graph_of(o, w));

    page.band = band_of(d.Filters, w);
    // The band was set on the line above, so it can be dereferenced here. A coherence without a
    // suggested band still draws its curve.
    if (coherence) {
        page.band->coherence = CoherenceColumns(coherence->Values);
        if (coherence->Band.Found)
            page.band->suggested = std::array<float, 2>{coherence->Band.LowHz, coherence->Band.HighHz};
    }

    ReportPipe& pipe = page.pipe;
    pipe_segments(d, w, pipe);
    std::string position;
    // A total of zero, or one that is not finite, cannot be used to scale the drawing. The other
    // branch then resets the length to 0, which makes the page show the note in place of the pipe.
    if (pipe.length > 0 && std::isfinite(pipe.length)) {
        if (sensors) {
            pipe.units.push_back({w(sensors->first), sensors->firstColour, 0.0f});
            pipe.units.push_back({w(sensors->second), sensors->secondColour, pipe.length});
        }
        if (o.Leak) {
            pipe.leakAt = o.Leak->flDistanceFromSensor1;
            pipe.toLeak = metres(o.Leak->flDistanceFromSensor1, w);
            pipe.fromLeak = metres(o.Leak->flDistanceFromSensor2, w);
            // With an unknown sensor combination only the bare distances remain. Otherwise the
            // line reads like "Red 29.9 m / Blue 70.1 m".
            const std::string s1 = sensors ? w(sensors->first) + " " : std::string();
            const std::string s2 = sensors ? w(sensors->second) + " " : std::string();
            position = s1 + pipe.toLeak + " / " + s2 + pipe.fromLeak;
            // The distances are still given, but the same note goes under the drawing and in
            // brackets after the position.
            if (o.OutOfBracket) {
                pipe.note = w(ids::LEAK_OUTSIDE);
                position += " (" + pipe.note + ")";
            }
        }
    } else {
        pipe.length = 0;
        pipe.note = w(ids::NO_PIPE);
        position = pipe.note;
    }

    page.results.push_back({w(ids::LEAK_DISTANCE), position});
    page.results.push_back({w(ids::DELAY), delay_text(o.TimeDelay, w)});
    // Each velocity of the pipe once, from sensor 1 on.
    std::vector<std::string> velocities;
    const int used = std::clamp(GetPipeSegmentCount(std::span<const PipeSegment>(d.Pipe)), 0, MAX_PIPE_SEGMENTS);
    // Duplicates are found by comparing the formatted texts, so two velocities that round to the
    // same number appear once. 1000, 1200 and 1000 give two entries, in the order first met.
    for (int i = 0; i < used; ++i)
        if (std::string v = velocity_text(d.Pipe[i].flVelocity, w);
            std::find(velocities.begin(), velocities.end(), v) == velocities.end())
            velocities.push_back(std::move(v));
    if (!velocities.empty()) {
        std::string text = velocities.front();
        for (std::size_t i = 1; i < velocities.size(); ++i)
            text += " / " + velocities[i];
        page.results.push_back({w(ids::VELOCITY), text});
    }
    std::string pairs = std::to_string(o.Pairs);
    // The depth is added to the id of the standard range, so the three range texts must keep
    // consecutive ids: depth 1 gives 66074. Other depths show the pair count alone.
    if (o.Depth >= 0 && o.Depth <= 2)
        pairs += " (" + w(ids::RANGE) + ": " + w(ids::RANGE_STANDARD + static_cast<std::uint32_t>(o.Depth)) + ")";
    page.results.push_back({w(report_text::BLOCK_PAIRS), pairs});
    page.results.push_back({w(ids::SNR), std::to_string(o.SNR) + ":1"});
    // Kept as a level beside its text, because the drawing picks the colour of the flagged line
    // from it.
    page.confidence = o.Confidence.level;
    page.results.push_back({w(report_text::CONFIDENCE), confidence_text(o.Confidence.level, w), true});
    page.results.push_back({w(ids::FILTER), filter_text(d.Filters, w)});
    if (coherence)
        page.results.push_back(
            {w(report_text::COHERENCE),
             coherence->Band.Found ? w(report_text::SUGGESTED_BAND) + " " + fixed(coherence->Band.LowHz, 0) + "-" +
                                         hz(coherence->Band.HighHz)
                                   : w(ids::NO_BAND)});
    return page;
}

// Builds the page for three units. Title, notes and times are taken from the Red-Blue document;
// the graphs and table rows come from all three pairs, and the leak position and velocity from the
// combined result.
ReportPage MakeThreeStationReport(const std::string& fileName, const ThreeStationFileContents& contents,
                                  const std::array<CorrelationOutcome, 3>& outcomes, const ThreeStationResult& r,
                                  const StringTable& texts)
{
    const Words w(texts);
    ReportPage page;
    page.heading = w(ids::CORRELATION_RESULT);
    page.mode = w(ids::THREE_STATION);
    describe_document(fileName, contents.Pairs[PAIR_RED_BLUE], w, page);
    page.header.push_back({w(ids::SENSORS), w(ids::RED) + " - " + w(ids::BLUE) + " - " + w(ids::YELLOW)});

    // Must stay in file order, because the same index k picks the outcome, the document and the
    // name.
    constexpr std::uint32_t pairNames[3] = {ids::RED_BLUE, ids::BLUE_YELLOW, ids::RED_YELLOW};
    // The first cell is blank above the pair names. The order of the cells has to match the column
    // widths used when the table is drawn.
    page.pairTable.push_back({"", w(ids::DELAY), w(report_text::BLOCK_PAIRS), w(ids::SNR),
                              w(report_text::CONFIDENCE), w(ids::FILTER)});
    for (int k = 0; k < 3; ++k) {
        ReportGraph g = graph_of(outcomes[k], w);
        g.caption = w(pairNames[k]);
        page.graphs.push_back(std::move(g));
        page.pairTable.push_back({w(pairNames[k]), delay_text(outcomes[k].TimeDelay, w),
                                  std::to_string(outcomes[k].Pairs), std::to_string(outcomes[k].SNR) + ":1",
                                  confidence_text(outcomes[k].Confidence.level, w),
                                  filter_text(contents.Pairs[k].Filters, w)});
    }

    // The units where the setup put them; the Red-Yellow pair spans the pipe.
    ReportPipe& pipe = page.pipe;
    const float span = r.Pair[PAIR_RED_YELLOW].Distance;
    if (span > 0 && std::isfinite(span)) {
        pipe_segments(contents.Pairs[PAIR_RED_YELLOW], w, pipe);
        // The Red-Yellow document's segments are kept only if their total is within 1% of the
        // span. For a span of 100 m, a total of 100.5 m stays, while 102 m is replaced by one
        // plain segment over the whole span, without a material.
        if (pipe.segments.empty() || std::fabs(pipe.length - span) > 0.01f * span) {
            pipe.segments.clear();
            pipe.segments.push_back({0.0f, span, "", metres(span, w)});
        }
        // The span replaces the summed length, so units, segments and leak share one scale.
        pipe.length = span;
        pipe.units.push_back({w(ids::RED), ReportColour::Red, 0.0f});
        pipe.units.push_back({w(ids::BLUE), ReportColour::Blue, r.Pair[PAIR_RED_BLUE].Distance});
        pipe.units.push_back({w(ids::YELLOW), ReportColour::Yellow, span});
    }
    std::string position;
    if (r.Valid) {
        // The far distance counts from Red, at the pipe's start, and the near one from Yellow, at
        // its end.
        pipe.leakAt = r.Pair2FarDistance;
        pipe.toLeak = metres(r.Pair2FarDistance, w);
        pipe.fromLeak = metres(r.Pair2NearDistance, w);
        position = w(ids::RED) + " " + pipe.toLeak + " / " + w(ids::YELLOW) + " " + pipe.fromLeak;
    } else {
        pipe.note = w(ids::LEAK_OUTSIDE);
        position = pipe.note;
    }
    page.results.push_back({w(ids::LEAK_DISTANCE), position});
    // Uses label() because this text may end in a colon. A velocity that is zero, negative or not
    // finite shows as "none".
    page.results.push_back({w.label(ids::CALCULATED_VELOCITY),
                            std::isfinite(r.Velocity) && r.Velocity > 0 ? velocity_text(r.Velocity, w)
                                                                        : w(report_text::NONE)});
    page.results.push_back({w(ids::RED_TO_BLUE), metres(r.Pair[PAIR_RED_BLUE].Distance, w)});
    page.results.push_back({w(ids::BLUE_TO_YELLOW), metres(r.Pair[PAIR_BLUE_YELLOW].Distance, w)});
    // The combined position rests on all three delays, so it is rated no better than the weakest
    // of them.
    page.confidence = WeakestConfidence(
        {outcomes[0].Confidence.level, outcomes[1].Confidence.level, outcomes[2].Confidence.level});
    page.results.push_back({w(report_text::CONFIDENCE), confidence_text(page.confidence, w), true});
    return page;
}

}  // namespace vex2::tools
