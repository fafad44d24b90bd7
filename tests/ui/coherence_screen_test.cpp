// Key 3 of the filter screen: the coherence under the spectra and the band it
// suggests, accepted with Enter or ignored with Esc. Without a coherence the
// screen is as it always was.
#include <QTest>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "pipes/pipes_messages.h"
#include "screens/pipes/filter_settings_dlg.h"
#include "ui/filter_rig.h"
#include "ui/screen_window.h"
#include "ui/ui_fixture.h"

namespace vex2::ui::test {
namespace {

// Catalogue id of the warning expected when key 3 finds no band to suggest.
constexpr std::uint32_t E_NO_SUGGESTED_BAND = 66402;

CoherenceOffer Offer(bool withBand)
{
    CoherenceValues c{};
    for (int k = 0; k < SPECTRUM_BINS; ++k)
        c[k] = withBand && k >= 160 && k <= 700 ? 0.7f + 0.2f * std::sin(k / 9.0f) : 0.03f;
    return CoherenceOffer{CoherenceColumns(c), SuggestBand(c, 40)};
}

TEST(CoherenceScreen, Key3ShowsTheCoherenceAndOffersItsBand)
{
    const CoherenceOffer withBand = Offer(true);
    ASSERT_TRUE(withBand.Band.Found);
    // The limits are read from the offer, so the test follows what SuggestBand decides and fixes
    // no frequencies of its own.
    const float bandLow = withBand.Band.LowHz;
    const float bandHigh = withBand.Band.HighHz;
    // A column inside the band, low on the area where no spectrum is drawn.
    const int inside = FilterFrequencyColumn((withBand.Band.LowBin + withBand.Band.HighBin) / 2 / 0.8388608f);
    const int low = SPECTRUM_AREA_HEIGHT - 3;

    struct Case {
        const char* why;
        std::optional<CoherenceOffer> offer;
        bool automatic;
        std::vector<std::uint32_t> keysAfter3;  // after key 3, before the screen is left
        bool shown;                             // the coherence drawn
        bool accepted;                          // the screen's result
        float low, high;                        // the result's cut-offs (automatic: not looked at)
        bool warned;
    };
    // With a band on show the first key only answers the suggestion and a second one leaves the
    // screen. Where no band is offered for editing, a single Enter leaves.
    const Case cases[] = {
        {"no coherence: key 3 does nothing", std::nullopt, false, {WM_KEY_ENTER}, false, true, 100, 1000, false},
        {"Enter takes the band, Enter leaves", withBand, false, {WM_KEY_ENTER, WM_KEY_ENTER}, true, true, bandLow,
         bandHigh, false},
        {"Esc ignores it, Enter leaves", withBand, false, {WM_KEY_ESC, WM_KEY_ENTER}, true, true, 100, 1000, false},
        {"Esc ignores it, Esc leaves", withBand, false, {WM_KEY_ESC, WM_KEY_ESC}, true, false, 100, 1000, false},
        {"no band above the threshold: a warning", Offer(false), false, {WM_KEY_ENTER}, true, true, 100, 1000, true},
        {"automatic filter: key 3 does nothing", withBand, true, {WM_KEY_ENTER}, false, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FilterRig r;
        r.filters.flLowCutoff = 100;
        r.filters.flHighCutoff = 1000;
        r.filters.bAutoFilter = c.automatic ? 1 : 0;
        r.offer = c.offer;
        // Kept outside the checks because the check after key 3 compares with it; the copy does
        // not change when the screen draws again.
        QImage before;
        r.Check([&](CFilterSettingsDlg& d) {
            before = d.AreaImage(0).copy();
            // The legend depends on the offer alone: with the automatic filter it is there
            // although key 3 does nothing.
            EXPECT_EQ(d.GetDlgItem(IDC_FILTER_KEY_SUGGEST) != nullptr, c.offer.has_value()) << "the key's legend";
        });
        r.feeder.Key(WM_KEY_3);
        r.Check([&](CFilterSettingsDlg& d) {
            EXPECT_EQ(d.CoherenceShown(), c.shown);
            if (!c.shown) {
                EXPECT_EQ(d.AreaImage(0), before) << "nothing drawn";
                EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::NO_EDIT);
                return;
            }
            // Holds without a suggested band too: the low coherence is still drawn, only the
            // warning comes with it.
            EXPECT_NE(d.AreaImage(0).pixelColor(inside, low), QColor(Qt::white));
            if (c.offer->Band.Found) {
                EXPECT_EQ(d.AreaImage(0).pixelColor(inside, low), QColor(150, 214, 150)) << "deeper inside the band";
                EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_SUGGESTED_BAND);
                // The fields show whole hertz, while the accepted cut-offs are compared below with
                // the exact limits of the offer.
                EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_LOW), QString::number(bandLow, 'f', 0));
                EXPECT_EQ(d.GetDlgItemText(IDC_FILTER_HIGH), QString::number(bandHigh, 'f', 0));
            }
        });
        // While the suggestion is shown the other keys wait.
        if (c.offer && c.offer->Band.Found && !c.automatic) {
            r.feeder.Keys({WM_KEY_1, WM_KEY_4, WM_KEY_8});
            r.Check([](CFilterSettingsDlg& d) { EXPECT_EQ(d.m_DlgMode, CFilterSettingsDlg::EDIT_SUGGESTED_BAND); });
        }
        for (std::uint32_t key : c.keysAfter3)
            r.feeder.Key(key);
        r.Run();
        // The keys of the case must have been enough to close the screen.
        EXPECT_FALSE(r.leftOpen);
        EXPECT_EQ(r.accepted, c.accepted);
        // After Esc, or with the automatic filter, the cut-offs are not compared.
        if (r.accepted && !c.automatic) {
            EXPECT_EQ(r.filters.flLowCutoff, c.low);
            EXPECT_EQ(r.filters.flHighCutoff, c.high);
        }
        // The other cases must raise no message at all.
        EXPECT_EQ(!r.messages.shown.empty(), c.warned);
        if (c.warned) {
            EXPECT_EQ(r.messages.shown.front().first, E_NO_SUGGESTED_BAND);
        }
    }
}

TEST(CoherenceScreen, Screenshot)
{
    FilterRig r;
    for (int k = 0; k < SPECTRUM_COLUMNS; ++k) {
        // A bell around column 60 with a small ripple from the remainder. Nothing is random, so
        // the picture comes out the same on each run.
        r.heights1[k] = static_cast<std::uint32_t>(20 + 60 * std::exp(-std::pow((k - 60) / 12.0, 2)) + (k * 7 % 11));
        // The second peak is higher and two columns further on, which keeps the two spectra apart
        // in the picture.
        r.heights2[k] = static_cast<std::uint32_t>(15 + 120 * std::exp(-std::pow((k - 62) / 10.0, 2)) + (k * 5 % 13));
    }
    r.filters.flLowCutoff = 100;
    r.filters.flHighCutoff = 1000;
    r.offer = Offer(true);
    r.feeder.Key(WM_KEY_3);
    r.feeder.Do([] {
        EXPECT_TRUE(SaveWidgetScreenshot(ScreenWindow::Surface(),
                                         QString::fromStdString(ScreenshotPath("filter_settings_coherence.png"))));
    });
    // The first Esc drops the suggestion, the second leaves the screen.
    r.feeder.Keys({WM_KEY_ESC, WM_KEY_ESC});
    r.Run();
    EXPECT_FALSE(r.leftOpen);
}

}  // namespace
}  // namespace vex2::ui::test
