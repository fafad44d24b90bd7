// Results files from outside, opened from the file screens by keys on the
// assembled instrument against basesim: out-of-range pipe fields, filters,
// depths and sums (NaN, infinities, huge and negative values). Each is either
// refused with the catalogue's damaged-file message, leaving the shown result
// as it was, or shown sanely: every value on the screen finite and the cursor,
// bracket and graph inside the graph, also after zooming and moving the cursor.
//
// Beside them: what the saves do when the flash folder turns read-only under a
// running instrument (the results save and the power settings say so), and a
// temporary left by an interrupted save is neither listed nor kept.
#include <QPointer>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "screens/device/power_setting_dlg.h"
#include "e2e/instrument_rig.h"
#include "files/document_record.h"
#include "files/results_file.h"
#include "screens/files/file_chooser_dlg.h"
#include "screens/files/file_management_dlg.h"
#include "files/three_station_file.h"
#include "screens/run/korvin_view.h"
#include "screens/run/three_station_form.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t K1 = WM_KEY_1, K2 = WM_KEY_2, K3 = WM_KEY_3, K4 = WM_KEY_4, K5 = WM_KEY_5, K8 = WM_KEY_8,
                        UP = WM_KEY_UP, DOWN = WM_KEY_DOWN, ENTER = WM_KEY_ENTER, ESC = WM_KEY_ESC;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// A result a run could have saved: one cast-iron segment between the sensors,
// a band-pass filter and sums that put a clear peak off the centre.
std::unique_ptr<DocumentRecord> sound_record(const CPipeMaterialsDB& materials)
{
    auto r = std::make_unique<DocumentRecord>();
    std::memset(r.get(), 0, sizeof(DocumentRecord));
    std::strcpy(r->DateText, "1 Jan 2026");
    std::strcpy(r->TimeText, "10:00");
    std::strcpy(r->Title, "HOSTILE");
    r->Pipe[0] = PipeSegment{1, {}, 120.0f, 100.0f, 1250.0f, 1, {}};
    r->Filters.flLowCutoff = 100.0f;
    r->Filters.flHighCutoff = 800.0f;
    r->SyncPairBlockCount = 20;
    r->m_nDetectionRange = 0;
    r->SensorCombination = 6;
    const double delayBins = 37.0;  // samples of 204.8 us
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        const double phase = 2.0 * M_PI * k * delayBins / 4096.0;
        r->Spectrum1[k] = {1.0f, 0.0f};
        r->Spectrum2[k] = {1.0f, 0.0f};
        for (auto& slot : r->Accumulators)
            slot.Bins[k] = {static_cast<float>(20.0 * std::cos(phase)), static_cast<float>(20.0 * std::sin(phase))};
    }
    std::memcpy(r->Materials, materials.Materials(), sizeof r->Materials);
    r->m_nSensorType = 1;
    return r;
}

enum class Outcome { Refused, Shown };

struct HostileCase {
    const char* name;  // also the file's name
    Outcome outcome;
    std::function<void(DocumentRecord&)> spoil;
};

void all_bins(DocumentRecord& r, float value)
{
    for (auto& slot : r.Accumulators)
        for (auto& bin : slot.Bins)
            bin = {value, value};
}

std::vector<HostileCase> hostile_cases()
{
    using O = Outcome;
    return {
        // A file that is sound: the test's own yardstick.
        {"SOUND", O::Shown, [](DocumentRecord&) {}},
        // Segments
        {"ALL_SEGMENTS_GARBAGE_MATERIAL", O::Refused,
         [](DocumentRecord& r) {
             for (auto& s : r.Pipe)
                 s = PipeSegment{32767, {}, 10.0f, 100.0f, 1200.0f, 255, {}};
         }},
        {"NEGATIVE_MATERIAL", O::Refused, [](DocumentRecord& r) { r.Pipe[0].nMaterialIndex = -5; }},
        {"LENGTH_NAN", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flLength = NaN; }},
        {"LENGTH_INF", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flLength = Inf; }},
        {"LENGTH_NEGATIVE", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flLength = -120.0f; }},
        {"LENGTH_HUGE", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flLength = 3e38f; }},
        {"LENGTHS_OVERFLOW_SUM", O::Refused,
         [](DocumentRecord& r) {
             for (auto& s : r.Pipe)
                 s = PipeSegment{1, {}, 3.3e38f, 100.0f, 1200.0f, 1, {}};
         }},
        {"DIAMETER_NAN", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flDiameter = NaN; }},
        {"DIAMETER_NEGATIVE", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flDiameter = -100.0f; }},
        {"VELOCITY_ZERO", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flVelocity = 0.0f; }},
        {"VELOCITY_NEGATIVE", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flVelocity = -1250.0f; }},
        {"VELOCITY_INF", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flVelocity = Inf; }},
        {"VELOCITY_HUGE", O::Refused, [](DocumentRecord& r) { r.Pipe[0].flVelocity = 1e30f; }},
        // A segment not in use is never read: its garbage does no harm.
        {"UNUSED_SEGMENT_GARBAGE", O::Shown,
         [](DocumentRecord& r) { r.Pipe[5] = PipeSegment{-32768, {}, NaN, -Inf, NaN, 0, {}}; }},
        {"NO_PIPE", O::Shown, [](DocumentRecord& r) { r.Pipe[0].bInUse = 0; }},
        // Filters
        {"LOW_CUTOFF_NAN", O::Refused, [](DocumentRecord& r) { r.Filters.flLowCutoff = NaN; }},
        {"HIGH_CUTOFF_HUGE", O::Refused, [](DocumentRecord& r) { r.Filters.flHighCutoff = 1e30f; }},
        {"LOW_CUTOFF_NEGATIVE", O::Refused, [](DocumentRecord& r) { r.Filters.flLowCutoff = -5e9f; }},
        {"NOTCH_INF", O::Refused,
         [](DocumentRecord& r) {
             r.Filters.Notch[2].flNotchLow = -Inf;
             r.Filters.Notch[2].flNotchHigh = Inf;
         }},
        {"LOW_ABOVE_HIGH", O::Shown,
         [](DocumentRecord& r) {
             r.Filters.flLowCutoff = 900.0f;
             r.Filters.flHighCutoff = 200.0f;
         }},
        // Depth, pairs, sums
        {"DEPTH_7", O::Refused, [](DocumentRecord& r) { r.m_nDetectionRange = 7; }},
        {"DEPTH_NEGATIVE", O::Refused, [](DocumentRecord& r) { r.m_nDetectionRange = -1; }},
        {"NO_PAIRS", O::Shown, [](DocumentRecord& r) { r.SyncPairBlockCount = 0; }},
        {"ALL_PAIRS", O::Shown, [](DocumentRecord& r) { r.SyncPairBlockCount = 0xFFFFFFFFu; }},
        {"SUMS_NAN", O::Refused, [](DocumentRecord& r) { all_bins(r, NaN); }},
        {"SUMS_INF", O::Refused, [](DocumentRecord& r) { all_bins(r, -Inf); }},
        // The engine squares the sums in single precision: 1e20 overflows it.
        {"SUMS_HUGE", O::Refused, [](DocumentRecord& r) { all_bins(r, 3e38f); }},
        {"SUMS_E20", O::Refused, [](DocumentRecord& r) { all_bins(r, 1e20f); }},
        {"SUMS_E15", O::Shown, [](DocumentRecord& r) { all_bins(r, 1e15f); }},
        {"SUMS_ZERO", O::Shown, [](DocumentRecord& r) { all_bins(r, 0.0f); }},
        {"SPECTRUM_NAN", O::Refused, [](DocumentRecord& r) { r.Spectrum2[100] = {NaN, 1.0f}; }},
        // Texts without their terminators and a combination no pair has
        {"TEXTS_UNTERMINATED", O::Shown,
         [](DocumentRecord& r) {
             std::memset(r.DateText, 'D', sizeof r.DateText);
             std::memset(r.TimeText, 'T', sizeof r.TimeText);
             std::memset(r.Title, 'X', sizeof r.Title);
             std::memset(r.UserReference, 0xFF, sizeof r.UserReference);
             std::memset(r.ElapsedTimeText, '9', sizeof r.ElapsedTimeText);
         }},
        {"COMBINATION_GARBAGE", O::Shown, [](DocumentRecord& r) { r.SensorCombination = 0x7FFFFFFF; }},
        // The materials copy replaces the table in memory: a damaged one must not.
        {"MATERIALS_COPY_NAN", O::Refused,
         [](DocumentRecord& r) {
             std::memset(r.Materials, 0xFF, sizeof r.Materials);
         }},
    };
}

// "nan", "inf" or "infinity" as a word, as printf and Qt write them.
bool has_non_number(const std::string& text)
{
    static const std::regex word("(^|[^A-Za-z])(nan|inf|infinity)([^A-Za-z]|$)", std::regex::icase);
    return std::regex_search(text, word);
}

// Everything the view would draw from, for one case at one step.
void expect_sane_view(CVEX2App& app, CKorvinView& view, const std::string& where)
{
    CKorvinViewModel& m = view.Model();
    EXPECT_GE(m.m_nCurrentCursorPosition, 0) << where;
    EXPECT_LT(m.m_nCurrentCursorPosition, GRAPH_WIDTH) << where;
    EXPECT_TRUE(m.m_nPreviousCursorPosition == CURSOR_OFF_GRAPH ||
                (m.m_nPreviousCursorPosition >= 0 && m.m_nPreviousCursorPosition < GRAPH_WIDTH))
        << where << ": previous cursor " << m.m_nPreviousCursorPosition;
    EXPECT_GE(m.m_Bracket.nLeft, 0) << where;
    EXPECT_LE(m.m_Bracket.nLeft, m.m_Bracket.nRight) << where;
    EXPECT_LT(m.m_Bracket.nRight, GRAPH_WIDTH) << where;
    if (const auto marker = m.PeakMarkerColumn()) {
        EXPECT_GE(*marker, 0) << where;
        EXPECT_LT(*marker, GRAPH_WIDTH) << where;
    }
    const CorrelationResult& r = app.Session()->Engine().Result();
    EXPECT_TRUE(std::isfinite(r.TimeDelay)) << where;
    for (int c = 0; c < GRAPH_COLUMNS; ++c) {
        EXPECT_LE(r.GraphHeights[c], r.GraphHeight) << where << ": column " << c;
        EXPECT_TRUE(std::isfinite(r.GraphValues[c])) << where << ": column " << c;
        EXPECT_TRUE(std::isfinite(r.GraphPoints[c].Time)) << where << ": column " << c;
        if (r.GraphHeights[c] > r.GraphHeight || !std::isfinite(r.GraphValues[c]))
            break;
    }
    const ShownNumbers& shown = m.Shown();
    EXPECT_FALSE(has_non_number(shown.timeDelay.text)) << where << ": " << shown.timeDelay.text;
    EXPECT_FALSE(has_non_number(shown.ratio)) << where << ": " << shown.ratio;
    for (const auto& d : {shown.distance1, shown.distance2}) {
        if (d) {
            EXPECT_FALSE(has_non_number(d->text)) << where << ": " << d->text;
        }
    }
    if (const auto d = m.CursorDistances()) {
        EXPECT_TRUE(std::isfinite(d->flDistanceFromSensor1) && std::isfinite(d->flDistanceFromSensor2)) << where;
    }
}

// Keys and checks as steps of a timer that never waits inside a step: a step
// that waited would sit on top of a closing screen's loop and keep it from
// returning. A step is retried on every tick until it says it is done. A
// message in front is answered with Enter as soon as it appears, and its id is
// noted under the case being walked.
class Walk {
public:
    using Step = std::function<bool()>;

    void Key(std::uint32_t k)
    {
        m_Steps.push_back([k] {
            EXPECT_TRUE(TestUi().PostToActive(k)) << "no screen in front";
            return true;
        });
    }
    void Keys(std::initializer_list<std::uint32_t> keys)
    {
        for (std::uint32_t k : keys)
            Key(k);
    }
    void Until(std::function<bool()> condition) { m_Steps.push_back(std::move(condition)); }
    void Do(std::function<void()> action)
    {
        m_Steps.push_back([action = std::move(action)] {
            action();
            return true;
        });
    }
    void Case(const std::string& name)
    {
        Do([this, name] { m_strCase = name; });
    }
    // Ids of the messages answered, by case.
    std::map<std::string, std::vector<std::uint32_t>> messages;

    bool Run(int deadlineMs)
    {
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [this] {
            if (auto* message = Front<CErrorDialog>()) {
                if (message != m_pAnswered) {
                    m_pAnswered = message;
                    messages[m_strCase].push_back(message->StringId());
                    TestUi().PostToActive(ENTER);
                }
                return;
            }
            m_pAnswered = nullptr;
            if (!m_Steps.empty() && m_Steps.front()())
                m_Steps.pop_front();
        });
        tick.start(10);
        return PumpUntil([this] { return m_Steps.empty(); }, deadlineMs);
    }

private:
    std::deque<Step> m_Steps;
    std::string m_strCase;
    QPointer<CErrorDialog> m_pAnswered;
};

// Opens `name` from the file management screen (view key 4, select, key 1)
// and waits for the view to be back in front.
void open_from_file_screen(Walk& walk, CKorvinView& view, const std::string& name)
{
    walk.Key(K4);
    walk.Until([] { return Front<CFileManagementDlg>() != nullptr; });
    walk.Do([name] {
        auto* files = Front<CFileManagementDlg>();
        const auto& list = files->Files();
        const auto it = std::find(list.begin(), list.end(), name);
        ASSERT_NE(it, list.end()) << name << " is not listed";
        const int target = static_cast<int>(it - list.begin());
        const int from = std::max(files->Selection(), 0);
        for (int i = from; i < target; ++i)
            TestUi().PostToActive(DOWN);
        for (int i = from; i > target; --i)
            TestUi().PostToActive(UP);
        TestUi().PostToActive(K1);
    });
    walk.Until([&view] { return view.IsShownInFront() && !Front<CFileManagementDlg>(); });
}

TEST(HostileFiles, ResultsFilesWithOutOfRangeFieldsAreRefusedOrShownSanely)
{
    InstrumentRig rig("quiet-main", "hostile");
    ASSERT_TRUE(rig.Ready());
    const std::vector<HostileCase> cases = hostile_cases();
    std::map<std::string, std::vector<std::uint32_t>> messages;

    rig.Run([&] {
        const auto sound = sound_record(rig.instrument->Materials());
        for (const HostileCase& c : cases) {
            auto record = std::make_unique<DocumentRecord>(*sound);
            c.spoil(*record);
            ASSERT_EQ(SaveResultsFile(rig.folder / (std::string(c.name) + ".kcd"), *record), ResultsFileStatus::Ok);
        }
        CKorvinView& view = rig.instrument->View();
        Walk walk;
        walk.Key(K1);
        walk.Until([&] { return view.IsShownInFront(); });
        for (const HostileCase& c : cases) {
            const std::string name = std::string(c.name) + ".kcd";
            // Each case starts from the sound file, so that a refusal can be seen
            // to leave the shown result as it was.
            walk.Case("");
            open_from_file_screen(walk, view, "SOUND.kcd");
            walk.Case(c.name);
            open_from_file_screen(walk, view, name);
            // The walk runs after this loop: what the step needs is copied in.
            walk.Do([&, name, outcome = c.outcome] {
                expect_sane_view(rig.App(), view, name + " opened");
                const std::string shownPath = rig.App().Session()->m_strDocumentPath;
                if (outcome == Outcome::Refused)
                    EXPECT_EQ(shownPath, "\\NOR Flash\\SOUND.kcd") << name << ": the refused file replaced the shown one";
                else
                    EXPECT_EQ(shownPath, "\\NOR Flash\\" + name);
            });
            // Zoom in to the maximum and back, the cursor to both bracket ends,
            // beyond them and onto the leak.
            for (std::uint32_t k : {K5, UP, UP, UP, K1, ENTER, K8, K2, UP, UP, K1, DOWN, DOWN, K3, ENTER}) {
                walk.Key(k);
                walk.Until([&] { return view.IsShownInFront(); });
                walk.Do([&, name, k] { expect_sane_view(rig.App(), view, name + " after key " + std::to_string(k)); });
            }
        }
        walk.Key(ESC);
        ASSERT_TRUE(walk.Run(600000)) << "the walk did not finish; in front: " << FrontName();
        messages = walk.messages;
    });

    for (const HostileCase& c : cases) {
        const std::vector<std::uint32_t>& seen = messages[c.name];
        if (c.outcome == Outcome::Refused) {
            ASSERT_FALSE(seen.empty()) << c.name << " was opened without a word";
            EXPECT_EQ(seen.front(), static_cast<std::uint32_t>(E_FILE_OPEN_ERROR)) << c.name;
        } else {
            for (std::uint32_t id : seen)
                EXPECT_EQ(id, 63276u) << c.name << ": only the leak-beyond-the-sensors warning may appear";
        }
    }
}

// Three-station files opened from the three-station screen (key 8, the file
// chooser): a pair or a result no run could have written is refused with
// 62398 and the screen shows no number that is not one.
TEST(HostileFiles, ThreeStationFilesWithDamagedFieldsAreRefused)
{
    InstrumentRig rig("quiet-main", "hostile3");
    ASSERT_TRUE(rig.Ready());
    struct Case3 {
        const char* name;
        Outcome outcome;
        std::function<void(std::array<DocumentRecord, 3>&, ThreeStationResultBytes&, ThreeStationSetupVelocities&)>
            spoil;
    };
    auto put = [](ThreeStationResultBytes& r, std::size_t offset, auto value) {
        std::memcpy(r.data() + offset, &value, sizeof value);
    };
    const std::vector<Case3> cases = {
        {"SOUND3", Outcome::Shown, [](auto&, auto&, auto&) {}},
        {"PAIR_LENGTH_NAN", Outcome::Refused, [](auto& pairs, auto&, auto&) { pairs[2].Pipe[0].flLength = NaN; }},
        {"PAIR_DEPTH_9", Outcome::Refused, [](auto& pairs, auto&, auto&) { pairs[1].m_nDetectionRange = 9; }},
        {"RESULT_DEPTH_9", Outcome::Refused, [&](auto&, auto& result, auto&) { put(result, 4 + 20 + 12, 9); }},
        {"RESULT_VELOCITY_NAN", Outcome::Refused, [&](auto&, auto& result, auto&) { put(result, 64, NaN); }},
        {"RESULT_DISTANCE_INF", Outcome::Refused, [&](auto&, auto& result, auto&) { put(result, 4 + 8, Inf); }},
        {"SETUP_INF", Outcome::Refused, [](auto&, auto&, auto& setup) { setup.Highest = Inf; }},
    };
    std::map<std::string, std::vector<std::uint32_t>> messages;
    std::map<std::string, std::string> shown;

    rig.Run([&] {
        const auto sound = sound_record(rig.instrument->Materials());
        for (const Case3& c : cases) {
            auto pairs = std::make_unique<std::array<DocumentRecord, 3>>();
            for (auto& p : *pairs)
                p = *sound;
            ThreeStationResultBytes result{};
            put(result, 64, 1250.0f);
            ThreeStationSetupVelocities setup{900, 1500, 1200};
            c.spoil(*pairs, result, setup);
            ASSERT_EQ(SaveThreeStationFile(rig.folder / (std::string(c.name) + ".kc3"), (*pairs)[0], (*pairs)[1],
                                           (*pairs)[2], result, setup),
                      ThreeStationFileStatus::Ok);
        }
        Walk walk;
        walk.Keys({K2, K1});
        walk.Until([] { return Front<CThreeStationForm>() != nullptr; });
        for (const Case3& c : cases) {
            const std::string name = std::string(c.name) + ".kc3";
            walk.Case(name);
            walk.Key(K8);
            walk.Until([] { return Front<CFileChooserDlg>() != nullptr; });
            walk.Do([name] {
                auto* chooser = Front<CFileChooserDlg>();
                const auto& list = chooser->Files();
                const auto it = std::find(list.begin(), list.end(), name);
                ASSERT_NE(it, list.end()) << name << " is not listed";
                const int target = static_cast<int>(it - list.begin());
                const int from = std::max(chooser->Selection(), 0);
                for (int i = from; i < target; ++i)
                    TestUi().PostToActive(DOWN);
                for (int i = from; i > target; --i)
                    TestUi().PostToActive(UP);
                TestUi().PostToActive(ENTER);
            });
            walk.Until([] { return Front<CThreeStationForm>() != nullptr; });
            walk.Do([&, name] { shown[name] = Front<CThreeStationForm>()->DescribeControls().toStdString(); });
        }
        walk.Keys({ESC, K2});
        ASSERT_TRUE(walk.Run(120000)) << "the walk did not finish; in front: " << FrontName();
        messages = walk.messages;
    });

    for (const Case3& c : cases) {
        const std::string name = std::string(c.name) + ".kc3";
        const std::vector<std::uint32_t>& seen = messages[name];
        if (c.outcome == Outcome::Refused)
            EXPECT_EQ(seen, std::vector<std::uint32_t>{static_cast<std::uint32_t>(E_3ST_FILE_INVALID)}) << name;
        else
            EXPECT_TRUE(seen.empty()) << name << " said " << (seen.empty() ? 0 : seen.front());
        EXPECT_FALSE(has_non_number(shown[name])) << name << " shows:\n" << shown[name];
    }
}

// The flash folder made read-only under the running instrument (a bind mount of
// itself, remounted read-only: the tests run as root, which permission bits
// would not stop).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : m_Folder(folder)
    {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_bBound = true;
        m_bReadOnly = ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_bBound)
            ::umount2(m_Folder.c_str(), MNT_DETACH);
    }
    bool ReadOnly() const { return m_bReadOnly; }

private:
    fs::path m_Folder;
    bool m_bBound = false;
    bool m_bReadOnly = false;
};

std::vector<std::uint8_t> read_all(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SavesUnderFaults, AReadOnlyFlashFolderIsSaidAtTheResultsSaveAndThePowerSettings)
{
    const std::string startLeftover = ".OLD.kcd.AbC123.tmp";
    InstrumentRig rig("quiet-main", "readonly", [&](const fs::path& folder) {
        auto record = std::make_unique<DocumentRecord>();
        std::memset(record.get(), 0, sizeof(DocumentRecord));
        std::strcpy(record->Title, "KEPT");
        ASSERT_EQ(SaveResultsFile(folder / "OLD.kcd", *record), ResultsFileStatus::Ok);
        // What a save cut short by a crash leaves behind.
        std::ofstream(folder / startLeftover) << "half a file";
    });
    ASSERT_TRUE(rig.Ready());
    EXPECT_FALSE(fs::exists(rig.folder / startLeftover)) << "the start-up kept a leftover temporary";
    const auto oldBytes = read_all(rig.folder / "OLD.kcd");
    std::map<std::string, std::vector<std::uint32_t>> messages;
    bool readOnly = false;

    rig.Run([&] {
        // A leftover appearing while the instrument runs is never listed.
        std::ofstream(rig.folder / ".NEW.kcd.q1w2e3.tmp") << "half a file";
        auto folder = std::make_unique<ReadOnlyFolder>(rig.folder);
        readOnly = folder->ReadOnly();
        if (!readOnly)
            return;
        CKorvinView& view = rig.instrument->View();
        Walk walk;
        walk.Key(K1);
        walk.Until([&] { return view.IsShownInFront(); });
        open_from_file_screen(walk, view, "OLD.kcd");
        // Save: the opened file is rewritten without a name being asked.
        walk.Case("results save");
        walk.Key(K4);
        walk.Until([] { return Front<CFileManagementDlg>() != nullptr; });
        walk.Do([] {
            EXPECT_EQ(Front<CFileManagementDlg>()->Files(), std::vector<std::string>{"OLD.kcd"});
            TestUi().PostToActive(K2);
        });
        walk.Until([&] { return view.IsShownInFront() && !Front<CFileManagementDlg>(); });
        walk.Key(ESC);
        walk.Until([&] { return TestUi().ActiveDialog() == &rig.instrument->MainMenu(); });
        // The power settings: a period changed and accepted.
        walk.Case("power settings");
        walk.Keys({K5, K5, K1});
        walk.Until([] { return Front<CPowerSettingDialog>() != nullptr; });
        walk.Keys({UP, ENTER});
        walk.Until([] { return Front<CPowerSettingDialog>() == nullptr; });
        // Enter on the system settings menu, the settings menu and the main menu
        // each save the settings.
        walk.Case("menus");
        for (std::size_t said = 1; said <= 3; ++said) {
            walk.Key(ENTER);
            walk.Until([&walk, said] { return walk.messages["menus"].size() >= said; });
        }
        walk.Until([&] { return TestUi().ActiveDialog() == &rig.instrument->MainMenu(); });
        walk.Case("");
        // Writable again before the instrument leaves and saves.
        walk.Do([&] { folder.reset(); });
        ASSERT_TRUE(walk.Run(120000)) << "the walk did not finish; in front: " << FrontName();
        messages = walk.messages;
    });
    if (!readOnly)
        GTEST_SKIP() << "the flash folder cannot be made read-only here (needs root to mount)";

    EXPECT_EQ(messages["results save"], std::vector<std::uint32_t>{static_cast<std::uint32_t>(E_FILE_OPEN_ERROR)})
        << "the failed results save";
    EXPECT_EQ(messages["power settings"], std::vector<std::uint32_t>{62397u}) << "the failed settings save";
    EXPECT_EQ(messages["menus"], (std::vector<std::uint32_t>{62397u, 62397u, 62397u}))
        << "the menus' Enter, each a failed settings save";
    EXPECT_EQ(read_all(rig.folder / "OLD.kcd"), oldBytes) << "the previous results file changed";
    for (const auto& e : fs::directory_iterator(rig.folder)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".tmp") && name != ".NEW.kcd.q1w2e3.tmp") << "a failed save left " << name;
    }
}

}  // namespace
}  // namespace vex2::ui::test
