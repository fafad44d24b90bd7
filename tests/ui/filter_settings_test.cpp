/*
 * Drives the filter settings screen with keys and taps and checks its controls, its working data,
 * the keypad state and the record handed back. Each test queues keys, text and checks on a
 * FilterRig, and nothing queued runs until Run opens the screen, so inputs such as r.filters must
 * be set before Run and results such as r.accepted read after it. Inside the screen
 * m_EditFilterInfo follows the edit in progress, m_FilterInfo takes a value once it is accepted,
 * and the caller's record changes only when the screen itself is closed with Enter. A script
 * therefore needs one Enter for an open edit and another for the screen; Run cancels a screen
 * still in front and sets leftOpen.
 */
#include "screens/pipes/filter_settings_dlg.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "pipes/filters.h"
#include "pipes/pipes_messages.h"
#include "platform/trace.h"
#include "ui/error_dialog.h"
#include "ui/screen_window.h"
#include "ui/filter_rig.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Compares bytes, not chosen fields, so a leftover value in an unused Notch entry or in
// bAutoFilter makes two records differ even when their cut-offs match.
bool SameRecord(const FilterInfo& a, const FilterInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Builds a manual-mode record: the bands fill Notch from entry 0 and whatever is not given stays
// 0, which the screen treats as not set. The count is not checked, so pass no more bands than
// Notch has entries; the longest list used here has five.
FilterInfo Record(float low, float high, std::initializer_list<NotchBand> bands = {})
{
    FilterInfo f{};
    f.flLowCutoff = low;
    f.flHighCutoff = high;
    int i = 0;
    for (const NotchBand& b : bands)
        f.Notch[i++] = b;
    return f;
}

// Key 4 opens the low edit on the frequency under the cursor. 103 presses of two columns reach
// column 206, and 206 x 1220 / 503 = 499.64, shown as 499: after key moves the fraction is
// dropped.
TEST(FilterSettingsScreen, Key4AtColumn206StartsTheLowEditWithTheCursorFrequency)
{
    FilterRig r;
    r.Repeat(WM_KEY_UP, 103);  // two columns a press
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nCursorPos, 206);
        EXPECT_EQ(d.GetDlgItemText(IDC_CURSOR_FREQUENCY), "499") << "206 x 1220 / 503";
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_ESC), Str(TestStrings(), 63210));
    });
    r.feeder.Key(WM_KEY_4);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_FILTER_LCUTOFF);
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "499");
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER_LOW)->isEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_FILTER_HIGH)->isEnabled());
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_NUMERIC);
        EXPECT_EQ(TestUi().Keypad().m_strKeypadText, "499") << "typing continues the shown text";
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_ESC), Str(TestStrings(), 63209)) << "Esc cancels the edit";
    });
    // This Enter ends the edit only: the value goes into m_FilterInfo, the screen stays open and
    // the keypad leaves numeric mode. The second Enter below closes the screen and hands the
    // record back.
    r.feeder.Key(WM_KEY_ENTER);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT);
        EXPECT_EQ(d.m_FilterInfo.flLowCutoff, 499.0f) << "stored at once";
        // The added 1 makes up for the fraction dropped from the frequency: 499 x 0.412295073 =
        // 205.7 would put the cursor on column 205, one to the left of where it was, while 500 x
        // 0.412295073 = 206.1 keeps it on 206.
        EXPECT_EQ(d.m_nCursorPos, 206) << "(499 + 1) x 0.412295073";
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_ASSERT);
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, Record(499, 0)));
}

// The limit is applied while typing, not at Enter, and to the shown text, the edited record and
// the keypad buffer together. If the buffer kept 1500 while the edit showed 1220, the next key
// would work on text the user does not see.
TEST(FilterSettingsScreen, TypedValuesAreClampedTo1220)
{
    FilterRig r;
    r.feeder.Key(WM_KEY_5);
    r.Type("1500");
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_HIGH), "1220");
        EXPECT_EQ(d.m_EditFilterInfo.flHighCutoff, 1220.0f);
        EXPECT_EQ(TestUi().Keypad().m_strKeypadText, "1220") << "Esc deletes from what is shown";
    });
    // Type replaces the whole text: after 1220 the edit shows 12, not 122012.
    r.Type("12");  // within range: kept as typed
    r.Check([](CFilterSettingsDlg& d) { EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_HIGH), "12"); });
    r.Type("9999");
    r.feeder.Keys({WM_KEY_ENTER, WM_KEY_ENTER});
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, Record(0, 1220)));
}

// Key 8 counts and selects the new band at once, but m_FilterInfo gets it only when both edges are
// in and valid. One Enter moves from the lower edge to the upper, the next one stores the pair.
TEST(FilterSettingsScreen, ABandAddedByKeysIsStoredOnceBothEdgesAreGiven)
{
    FilterRig r;
    r.feeder.Key(WM_KEY_8);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_FILTER_NOTCH_LCUTOFF);
        EXPECT_TRUE(d.m_bAddingNotch);
        EXPECT_EQ(d.m_nNotchFilterCount, 1);
        EXPECT_EQ(d.m_nSelectedNotch, 0);
        EXPECT_TRUE(d.GetDlgItem(IDC_NOTCH_1)->isEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_NOTCH_1 + 1)->isEnabled());
        EXPECT_EQ(d.GetDlgItemText(IDC_NOTCH_LOW), "0") << "the cursor frequency";
    });
    r.Type("600");
    r.feeder.Key(WM_KEY_ENTER);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_FILTER_NOTCH_HCUTOFF) << "the upper edge follows";
        EXPECT_EQ(d.m_FilterInfo.Notch[0].flNotchLow, 0.0f) << "nothing stored yet";
    });
    r.Type("300");  // below the lower edge: refused
    r.feeder.Key(WM_KEY_ENTER);
    // The refusal keeps the user on the upper edge with the typed 300 still shown, so only that
    // edge has to be typed again. A failed ASSERT here leaves this lambda, not the test; the keys
    // queued after it still run.
    r.Check([&r](CFilterSettingsDlg& d) {
        ASSERT_EQ(r.messages.shown.size(), 1u);
        EXPECT_EQ(r.messages.shown[0].first, 62198u);
        EXPECT_EQ(r.messages.shown[0].second, IPipesMessageSink::WARNING);
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_FILTER_NOTCH_HCUTOFF);
        EXPECT_TRUE(d.m_bAddingNotch);
        EXPECT_EQ(d.GetDlgItemText(IDC_NOTCH_HIGH), "300");
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_NUMERIC) << "editing again";
        EXPECT_EQ(d.m_FilterInfo.Notch[0].flNotchHigh, 0.0f);
    });
    r.Type("700");
    r.feeder.Key(WM_KEY_ENTER);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_FALSE(d.m_bAddingNotch);
        // The cursor goes to the edge entered last, again with 1 added: 701 x 0.412295073 =
        // 289.02, so column 289.
        EXPECT_EQ(d.m_nCursorPos, static_cast<int>(701 * 0.412295073));
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, Record(0, 0, {{600, 700}})));
}

// A band given up halfway must leave no trace. The record starts with one band, so the new one is
// entry 1; after Esc the count falls from 2 to 1 and the selection returns to entry 0. Both edges
// are tried because at the upper one a lower edge has already been entered.
TEST(FilterSettingsScreen, EscOnTheEmptyEdgeOfANewBandRemovesIt)
{
    struct Case {
        bool onUpperEdge;
        const char* why;
    };
    for (const Case c : {Case{false, "lower edge emptied"}, Case{true, "upper edge emptied"}}) {
        FilterRig r;
        r.filters = Record(100, 1000, {{200, 300}});
        r.feeder.Key(WM_KEY_8);
        if (c.onUpperEdge) {
            r.Type("500");
            r.feeder.Key(WM_KEY_ENTER);
        }
        // Empties the text the edit opened with; Esc on an empty edge of a new band is what
        // removes the band.
        r.Type("");
        r.feeder.Key(WM_KEY_ESC);
        r.Check([&c](CFilterSettingsDlg& d) {
            EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT) << c.why;
            EXPECT_EQ(d.m_nNotchFilterCount, 1) << c.why;
            EXPECT_EQ(d.m_nSelectedNotch, 0) << c.why;
            EXPECT_FALSE(d.m_bAddingNotch) << c.why;
            EXPECT_FALSE(d.GetDlgItem(IDC_NOTCH_1 + 1)->isEnabled()) << c.why;
            // In the upper edge case 500 was already entered as the lower edge, so this shows that
            // the edited copy is wiped too, not just the count.
            EXPECT_EQ(d.m_EditFilterInfo.Notch[1].flNotchLow, 0.0f) << c.why;
            EXPECT_EQ(d.GetDlgItemText(IDC_NOTCH_LOW), "200") << c.why << ": band 1 shown again";
        });
        r.feeder.Key(WM_KEY_ENTER);
        r.Run();
        ASSERT_TRUE(r.accepted) << c.why;
        EXPECT_TRUE(SameRecord(r.filters, Record(100, 1000, {{200, 300}}))) << c.why;
        EXPECT_TRUE(r.messages.shown.empty()) << c.why;
    }
}

// The Notch places are full, so the add button is disabled and key 8 must be ignored as well: the
// key goes to the screen and does not depend on the button.
TEST(FilterSettingsScreen, WithFiveBandsKey8DoesNothing)
{
    FilterRig r;
    r.filters = Record(0, 0, {{100, 110}, {200, 210}, {300, 310}, {400, 410}, {500, 510}});
    r.Check([](CFilterSettingsDlg& d) { EXPECT_FALSE(d.GetDlgItem(IDC_FILTER_ADD_NOTCH)->isEnabled()); });
    r.feeder.Key(WM_KEY_8);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT);
        EXPECT_EQ(d.m_nNotchFilterCount, 5);
        EXPECT_FALSE(d.m_bAddingNotch);
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_ASSERT);
    });
    r.feeder.Key(WM_KEY_9);  // deleting band 1 frees a place
    // The remaining bands close up: the one at 200 Hz moves from entry 1 to entry 0 and the last
    // entry is zeroed, so the bands in use stay at the front of Notch.
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nNotchFilterCount, 4);
        EXPECT_EQ(d.m_nSelectedNotch, 0) << "band 1 stays selected when band 1 was deleted";
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER_ADD_NOTCH)->isEnabled());
        EXPECT_FALSE(d.GetDlgItem(IDC_NOTCH_1 + 4)->isEnabled());
        EXPECT_EQ(d.m_FilterInfo.Notch[0].flNotchLow, 200.0f) << "stored at once";
        EXPECT_EQ(d.m_FilterInfo.Notch[4].flNotchHigh, 0.0f);
    });
    // The deletion is already in m_FilterInfo at this point, so Esc has to drop it by not copying
    // that record back to the caller.
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.filters.Notch[4].flNotchHigh, 510.0f) << "cancelled: the caller's record is untouched";
}

// Automatic mode hides the manual values without forgetting them while the screen is open, as the
// count of 2 shows, but the record returned holds the flag alone, with cut-offs and bands at 0.
TEST(FilterSettingsScreen, AutomaticModeIgnoresTheEditKeysAndStoresOnlyTheFlag)
{
    FilterRig r;
    r.filters = Record(100, 800, {{200, 300}, {400, 500}});
    r.feeder.Key(WM_KEY_2);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_TRUE(d.Item<QCheckBox>(IDC_FILTER_AUTO)->isChecked());
        for (int id : {IDC_FILTER_LOW, IDC_FILTER_HIGH, IDC_NOTCH_LOW, IDC_NOTCH_HIGH})
            EXPECT_EQ(d.GetDlgItemText(id), Str(TestStrings(), 62418));
        for (int id : {IDC_FILTER_KEY_LOW, IDC_FILTER_KEY_HIGH, IDC_FILTER_DELETE_NOTCH, IDC_FILTER_KEY_NOTCH_LOW,
                       IDC_FILTER_CHOOSE_NOTCH, IDC_NOTCH_1, IDC_NOTCH_1 + 1})
            EXPECT_FALSE(d.GetDlgItem(id)->isEnabled()) << id;
        EXPECT_EQ(d.m_nSelectedNotch, -1);
    });
    // The keys that add, delete, choose or edit must be refused by the key handling itself, since
    // a disabled control does not stop a key. Key 9 is the telling one: no band is selected here,
    // yet the warning it gives in manual mode when there is no band must not appear.
    r.feeder.Keys({WM_KEY_4, WM_KEY_5, WM_KEY_8, WM_KEY_9, WM_KEY_6, WM_KEY_7, WM_KEY_0});
    r.Check([&r](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT);
        EXPECT_EQ(d.m_nNotchFilterCount, 2);
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_ASSERT);
        EXPECT_TRUE(r.messages.shown.empty()) << "key 9 in automatic mode says nothing";
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    FilterInfo automatic{};
    automatic.bAutoFilter = 1;
    EXPECT_TRUE(SameRecord(r.filters, automatic));
}

// Key 2 works as a switch in both directions. The record came with no manual values, so going back
// leaves the fields empty, and Enter returns the flag as 0 as well.
TEST(FilterSettingsScreen, AnAutomaticRecordOpensInAutomaticModeAndKey2GoesBackToManual)
{
    FilterRig r;
    r.filters.bAutoFilter = 1;
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_TRUE(d.m_bAutoMode);
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), Str(TestStrings(), 62418));
    });
    r.feeder.Key(WM_KEY_2);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_FALSE(d.Item<QCheckBox>(IDC_FILTER_AUTO)->isChecked());
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "") << "0 shows empty";
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER_KEY_LOW)->isEnabled());
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, FilterInfo{})) << "manual with nothing set: no filter";
}

// The starting record has cut-offs, a band and the automatic flag together, and the cursor is
// first moved to column 4, so that each thing key 1 resets has something other than its cleared
// value beforehand.
TEST(FilterSettingsScreen, Key1ThenEnterGivesAnAllZeroRecord)
{
    FilterRig r;
    r.filters = Record(100, 800, {{200, 300}});
    r.filters.bAutoFilter = 1;
    r.feeder.Keys({WM_KEY_UP, WM_KEY_UP, WM_KEY_1});
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nCursorPos, 0);
        EXPECT_EQ(d.m_nSelectedNotch, -1);
        EXPECT_FALSE(d.GetDlgItem(IDC_NOTCH_1)->isEnabled());
        EXPECT_FALSE(d.Item<QCheckBox>(IDC_FILTER_AUTO)->isChecked());
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, FilterInfo{}));
}

// The low cut-off may not lie above the high one: 500 against 400 is refused at Enter. The typed
// text and the numeric keypad stay for correction, while m_FilterInfo keeps the last valid pair.
TEST(FilterSettingsScreen, ARefusedValueKeepsTheEditAndTheStoredRecord)
{
    FilterRig r;
    r.filters = Record(0, 400);
    r.feeder.Key(WM_KEY_4);
    r.Type("500");
    r.feeder.Key(WM_KEY_ENTER);
    r.Check([&r](CFilterSettingsDlg& d) {
        ASSERT_EQ(r.messages.shown.size(), 1u);
        EXPECT_EQ(r.messages.shown[0], std::make_pair(std::uint32_t{63182}, IPipesMessageSink::WARNING));
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_FILTER_LCUTOFF);
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "500");
        EXPECT_EQ(TestUi().Keypad().m_strKeypadText, "500");
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_NUMERIC);
        EXPECT_TRUE(SameRecord(d.m_FilterInfo, Record(0, 400)));
    });
    // The low cut-off was 0 before the edit, which shows as empty, so Esc brings back an empty
    // field and puts the edited copy back to 0. Without that the refused 500 would still be there
    // for the next Enter.
    r.feeder.Key(WM_KEY_ESC);  // back to the text before the edit: empty
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT);
        EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), "");
        EXPECT_EQ(d.m_EditFilterInfo.flLowCutoff, 0.0f);
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, Record(0, 400)));
}

// The boundary of the rule above: only a low value greater than the high one is refused, so 400
// with 400 passes without a message.
TEST(FilterSettingsScreen, EqualLowAndHighCutoffsAreAccepted)
{
    FilterRig r;
    r.filters = Record(0, 400);
    r.feeder.Key(WM_KEY_4);
    r.Type("400");
    r.feeder.Keys({WM_KEY_ENTER, WM_KEY_ENTER});
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(r.messages.shown.empty());
    EXPECT_TRUE(SameRecord(r.filters, Record(400, 400)));
}

// With realMessages set, Run passes no recorder and the screen opens its own message dialog. That
// dialog is then the one in front and takes the next Enter, so the script needs a key more than
// with recorded warnings.
TEST(FilterSettingsScreen, TheRefusalIsShownInTheMessageDialog)
{
    FilterRig r;
    r.realMessages = true;
    r.filters = Record(0, 400);
    QString shown;
    // Starts as true so that the check after Run fails if no CErrorDialog was in front to
    // overwrite it.
    bool critical = true;
    r.feeder.Key(WM_KEY_4);
    r.Type("500");
    r.feeder.Key(WM_KEY_ENTER);
    r.feeder.Do([&] {
        if (auto* e = dynamic_cast<CErrorDialog*>(TestUi().ActiveDialog())) {
            shown = e->Message();
            critical = e->IsCritical();
        }
    });
    r.feeder.Key(WM_KEY_ENTER);  // closes the warning
    // Check also requires the filter screen to be in front again, so this shows that the Enter
    // closed the warning alone and left the edit open.
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_FILTER_LCUTOFF);
        EXPECT_EQ(TestUi().Keypad().m_nKeypadMode, KEYPAD_MODE_NUMERIC);
    });
    // The first Esc ends the edit, the second closes the screen.
    r.feeder.Keys({WM_KEY_ESC, WM_KEY_ESC});
    r.Run();
    EXPECT_EQ(shown, MessageText(TestStrings(), 63182));
    EXPECT_FALSE(critical) << "a warning";
    EXPECT_FALSE(r.accepted);
    EXPECT_FALSE(r.leftOpen);
}

// Both a changed cut-off and a deleted band have reached m_FilterInfo by the time Esc is pressed,
// so comparing with the copy taken beforehand shows that the screen works on its own record and
// not on the caller's.
TEST(FilterSettingsScreen, EscWithoutAnEditCancelsAndLeavesTheRecord)
{
    FilterRig r;
    r.filters = Record(50, 900, {{300, 350}});
    const FilterInfo before = r.filters;
    r.feeder.Key(WM_KEY_5);
    r.Type("800");
    r.feeder.Key(WM_KEY_ENTER);
    r.Check([](CFilterSettingsDlg& d) { EXPECT_EQ(d.m_FilterInfo.flHighCutoff, 800.0f); });
    r.feeder.Key(WM_KEY_9);  // delete the band too
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
    EXPECT_FALSE(r.accepted);
    EXPECT_FALSE(r.leftOpen);
    EXPECT_TRUE(SameRecord(r.filters, before));
}

// Esc goes back to the text from before the key, not to what the edit opened with. The cursor is
// moved to column 2, about 4.9 Hz, so a cursor frequency left in the field could not pass for the
// band's 300.
TEST(FilterSettingsScreen, EscInAnEditRestoresItsEarlierText)
{
    FilterRig r;
    r.filters = Record(50, 900, {{300, 350}});
    r.feeder.Keys({WM_KEY_UP, WM_KEY_6});
    r.Type("320");
    r.feeder.Key(WM_KEY_ESC);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_NOTCH_LOW), "300");
        EXPECT_EQ(d.m_EditFilterInfo.Notch[0].flNotchLow, 300.0f);
        EXPECT_EQ(d.m_nNotchFilterCount, 1) << "an existing band is not removed by Esc";
    });
    r.feeder.Key(WM_KEY_ENTER);
    r.Run();
    ASSERT_TRUE(r.accepted);
    EXPECT_TRUE(SameRecord(r.filters, Record(50, 900, {{300, 350}})));
}

// With nothing to delete key 9 gives a warning and changes no mode, so the single Esc that follows
// closes the screen.
TEST(FilterSettingsScreen, Key9WithoutABandAsksForOne)
{
    FilterRig r;
    r.feeder.Keys({WM_KEY_9, WM_KEY_ESC});
    r.Run();
    ASSERT_EQ(r.messages.shown.size(), 1u);
    EXPECT_EQ(r.messages.shown[0], std::make_pair(std::uint32_t{63273}, IPipesMessageSink::WARNING));
}

// Key 0 selects the next band and wraps: the three presses go from entry 0 to 1, 2 and back to 0.
TEST(FilterSettingsScreen, Key0StepsThroughTheBandsAndMovesTheCursor)
{
    FilterRig r;
    r.filters = Record(0, 0, {{200, 300}, {600, 650}, {900, 950}});
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nSelectedNotch, 0);
        EXPECT_TRUE(d.Item<QPushButton>(IDC_NOTCH_1)->isChecked());
        EXPECT_TRUE(d.GetDlgItem(IDC_FILTER_CHOOSE_NOTCH)->isEnabled());
    });
    r.feeder.Key(WM_KEY_0);
    r.Check([](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nSelectedNotch, 1);
        // The cursor goes to the lower edge of the chosen band, here without the added 1 used
        // after an edit: 600 x 0.412295073 = 247.4, column 247.
        EXPECT_EQ(d.m_nCursorPos, static_cast<int>(600 * 0.412295073));
        EXPECT_EQ(d.GetDlgItemText(IDC_NOTCH_LOW), "600");
        EXPECT_EQ(d.GetDlgItemText(IDC_NOTCH_HIGH), "650");
        EXPECT_TRUE(d.Item<QPushButton>(IDC_NOTCH_1 + 1)->isChecked());
    });
    r.feeder.Keys({WM_KEY_0, WM_KEY_0});
    r.Check([](CFilterSettingsDlg& d) { EXPECT_EQ(d.m_nSelectedNotch, 0) << "after the last, band 1"; });
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
}

// Columns outside the cut-offs or inside a band are grey, while the columns of the limits
// themselves keep the unit's colour. The probes therefore sit in pairs around a limit, such as 247
// and 248 at the band's lower edge.
TEST(FilterSettingsScreen, StoppedBandsAreDrawnGreyAndTheCursorBlack)
{
    FilterRig r;
    // The two units get different heights so that they can be told apart: row y2 lies above a
    // column of 50, so the lower area would be white there if it drew heights1.
    r.heights1.fill(50);
    r.heights2.fill(100);
    // Low 500 Hz: column 206; high 1000 Hz: column 412; band 600..700 Hz: columns 247..289.
    r.filters = Record(500, 1000, {{600, 700}});
    const QColor grey(128, 128, 128), blue(0, 0, 255), red(255, 0, 0), black(0, 0, 0), white(255, 255, 255);
    // Rows count from the top, so a height is subtracted from the bottom row, SPECTRUM_AREA_HEIGHT
    // - 1.
    const int y1 = SPECTRUM_AREA_HEIGHT - 50 - 1, y2 = SPECTRUM_AREA_HEIGHT - 100 - 1;
    r.Check([&](CFilterSettingsDlg& d) {
        const QImage& upper = d.AreaImage(0);
        const QImage& lower = d.AreaImage(1);
        ASSERT_EQ(upper.size(), QSize(504, 156));
        struct Column {
            int x;
            QColor colour;
            const char* why;
        };
        const Column columns[] = {
            {100, grey, "below the low cut-off"},   {206, blue, "the low cut-off's own column passes"},
            {248, grey, "inside the notch band"},   {247, blue, "the band's lower edge column passes"},
            {290, blue, "just above the band"},     {412, blue, "the high cut-off's own column passes"},
            {414, grey, "above the high cut-off"},
        };
        for (const Column& c : columns)
            EXPECT_EQ(upper.pixelColor(c.x, y1), c.colour) << c.x << ": " << c.why;
        EXPECT_EQ(lower.pixelColor(300, y2), red) << "Red is the lower area of Red-Blue";
        EXPECT_EQ(lower.pixelColor(100, y2), grey);
        EXPECT_EQ(upper.pixelColor(300, 10), white) << "nothing above the curve";
        EXPECT_EQ(upper.pixelColor(0, 10), black) << "the cursor at column 0";
    });
    // A tap moves the cursor; its frequency is rounded.
    r.feeder.Do([] {
        CFilterSettingsDlg* d = FilterRig::Front();
        ASSERT_NE(d, nullptr);
        // The click goes to the lower area, but both areas share one cursor, so the check after it
        // looks for the black line in each and for the old line at column 0 to be gone.
        QTest::mouseClick(d->GetDlgItem(IDC_SPECTRUM_LOWER), Qt::LeftButton, {}, QPoint(300, 40));
    });
    r.Check([&](CFilterSettingsDlg& d) {
        EXPECT_EQ(d.m_nCursorPos, 300);
        // Unlike after key moves, where 499.64 shows as 499, a tap rounds to the nearest: 727.6
        // shows as 728.
        EXPECT_EQ(d.GetDlgItemText(IDC_CURSOR_FREQUENCY), "728") << "300 x 1220 / 503 = 727.6";
        EXPECT_EQ(d.AreaImage(0).pixelColor(300, 10), black);
        EXPECT_EQ(d.AreaImage(1).pixelColor(300, 10), black);
        EXPECT_EQ(d.AreaImage(0).pixelColor(0, 10), white);
    });
    r.feeder.Key(WM_KEY_1);  // cleared: nothing is grey any more
    // Clearing also sends the cursor back to column 0, so it does not cover the probed column 100.
    r.Check([&](CFilterSettingsDlg& d) { EXPECT_EQ(d.AreaImage(0).pixelColor(100, y1), blue); });
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
}

// The combination decides which unit is drawn on top. In this table red is always the lower one,
// black is above any other colour, and 7 gives black in both areas. The combination is handed over
// when the screen opens, hence a new rig for each case.
TEST(FilterSettingsScreen, UnitColoursFollowTheSensorCombination)
{
    struct Case {
        std::int32_t combination;
        QColor upper, lower;
    };
    const QColor blue(0, 0, 255), red(255, 0, 0), yellow(255, 204, 0), black(0, 0, 0);
    const Case cases[] = {{6, blue, red},   {10, yellow, red},  {12, yellow, blue}, {3, black, red},
                          {5, black, blue}, {9, black, yellow}, {7, black, black}};
    for (const Case& c : cases) {
        FilterRig r;
        r.combination = c.combination;
        r.Check([&c](CFilterSettingsDlg& d) {
            // A height of 0 still colours the bottom row, so no spectrum is needed. Column 100 is
            // clear of the cursor at 0, and with no filter set nothing is grey.
            const int y = SPECTRUM_AREA_HEIGHT - 1;  // all heights 0
            EXPECT_EQ(d.AreaImage(0).pixelColor(100, y), c.upper) << c.combination;
            EXPECT_EQ(d.AreaImage(1).pixelColor(100, y), c.lower) << c.combination;
        });
        r.feeder.Key(WM_KEY_ESC);
        r.Run();
    }
}

// Walks through an edit ended by Enter, a new band dropped by Esc and the switch to automatic,
// then looks for one trace line from each stage in that order.
TEST(FilterSettingsScreen, TheStepsLeaveTheirTraceLines)
{
    platform::SetTraceCapture(400);
    FilterRig r;
    r.filters = Record(0, 0, {{200, 300}});
    r.feeder.Key(WM_KEY_4);
    r.feeder.Key(WM_KEY_ENTER);
    r.feeder.Key(WM_KEY_8);
    r.Type("");
    r.feeder.Keys({WM_KEY_ESC, WM_KEY_2, WM_KEY_ENTER});
    r.Run();
    // The lines are fetched first and capture is switched off before the ASSERT, which would
    // otherwise leave the test with capture still on for the tests after it.
    const auto lines = platform::CapturedTraceLines();
    platform::SetTraceCapture(0);
    ASSERT_TRUE(r.accepted);
    const char* const expected[] = {
        "IDC_NOTCH_LOW setting to true", "m_DlgMode-EDIT_FILTER_LCUTOFF", "OnEnter-EDIT_FILTER_LCUTOFF",
        "StoreFilterInfo-Calling ValidateFilterInfo", "OnEsc-IDC_NOTCH_1 Enabled", "IDC_NOTCH_LOW setting to false",
        "CFilterSettingsDlg::OnEnter",
    };
    // Each search begins where the last one matched, so other lines may lie between but the order
    // must hold. The position is not moved past a match, so the expected texts have to differ from
    // one another. Once a text is missing the position is at the end and the later ones are
    // reported too.
    auto at = lines.begin();
    for (const char* line : expected) {
        at = std::find(at, lines.end(), line);
        EXPECT_NE(at, lines.end()) << "missing or out of order: " << line;
    }
}

// Saves one picture with an edit open and one in automatic mode. The pictures are not compared
// with anything; the test checks that saving works and that the script closes the screen.
TEST(FilterSettingsScreen, Screenshot)
{
    FilterRig r;
    for (int k = 0; k < SPECTRUM_COLUMNS; ++k) {
        // A bell-shaped peak on a flat base with a small ripple from the remainder, so the picture
        // is the same on each run. At k = 60 this gives 20 + 60 + 2 = 82; the second curve reaches
        // 15 + 120 + 11 = 146 at k = 62, which still fits the area's 156 rows.
        r.heights1[k] = static_cast<std::uint32_t>(20 + 60 * std::exp(-std::pow((k - 60) / 12.0, 2)) + (k * 7 % 11));
        r.heights2[k] = static_cast<std::uint32_t>(15 + 120 * std::exp(-std::pow((k - 62) / 10.0, 2)) + (k * 5 % 13));
    }
    r.filters = Record(100, 1000, {{280, 340}, {700, 720}});
    // 62 presses put the cursor on column 124, about 301 Hz, inside the first band of 280 to 340
    // Hz.
    r.Repeat(WM_KEY_UP, 62);
    r.feeder.Key(WM_KEY_7);
    r.feeder.Do([] {
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(), QString::fromStdString(ScreenshotPath("filter_settings.png"))));
    });
    // Esc has to end the open edit first, so that key 2 reaches the screen as the automatic switch
    // and not as a typed digit.
    r.feeder.Keys({WM_KEY_ESC, WM_KEY_2});
    r.feeder.Do([] {
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(),
                                         QString::fromStdString(ScreenshotPath("filter_settings_auto.png"))));
    });
    r.feeder.Key(WM_KEY_ESC);
    r.Run();
    EXPECT_FALSE(r.leftOpen);
}

}  // namespace
}  // namespace vex2::ui::test
