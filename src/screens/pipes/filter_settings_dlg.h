// The filter screen: both sensors' spectra with a frequency cursor, the low and
// high cut-off, up to five notch bands, or the automatic filter. The cursor gives
// the starting value of each edit, so the operator points at a noise peak and
// cuts it out. Opened by the correlation view (and the three-station form)
// through RunFilterSettings; screens' thread only.
//
// Two records: the working record (what has been stored so far, the screen's
// result) and the edit record (what the edits change). Every accepted edit is
// checked and stored by StoreFilterInfo; a refused one keeps the edit open with
// its text and leaves the working record as it was.
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "correlation/coherence.h"
#include "correlation/correlation_result.h"
#include "pipes/filter_info.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class IPipesMessageSink;
}

namespace vex2::ui {

inline constexpr int IDD_FILTER_SETTINGS = 319;
inline constexpr int IDC_SPECTRUM_UPPER = 1068;
inline constexpr int IDC_SPECTRUM_LOWER = 1069;
inline constexpr int IDC_FILTER_AUTO = 1040;
inline constexpr int IDC_FILTER_LOW = 1074;
inline constexpr int IDC_FILTER_HIGH = 1075;
inline constexpr int IDC_NOTCH_LOW = 1081;
inline constexpr int IDC_NOTCH_HIGH = 1082;
inline constexpr int IDC_NOTCH_1 = 1083;  // ..1087 for band 5
inline constexpr int IDC_FILTER_ADD_NOTCH = 1089;     // key 8
inline constexpr int IDC_FILTER_DELETE_NOTCH = 1090;  // key 9
inline constexpr int IDC_FILTER_PRESET_LABEL = 1093;  // hidden
inline constexpr int IDC_FILTER_KEY_LOW = 1096;       // key 4
inline constexpr int IDC_FILTER_KEY_HIGH = 1097;      // key 5
inline constexpr int IDC_FILTER_KEY_NOTCH_LOW = 1098;   // key 6
inline constexpr int IDC_FILTER_KEY_NOTCH_HIGH = 1099;  // key 7
inline constexpr int IDC_FILTER_CHOOSE_NOTCH = 1100;  // key 0
inline constexpr int IDC_CURSOR_CAPTION = 1101;
inline constexpr int IDC_CURSOR_FREQUENCY = 1102;
inline constexpr int IDC_FILTER_ESC = 2219;
inline constexpr int IDC_FILTER_KEY_SUGGEST = 1103;  // key 3, only with a coherence

// The coherence of the result and the band it suggests, for key 3. Without it
// the screen is as it always was.
struct CoherenceOffer {
    std::array<float, COHERENCE_COLUMNS> Columns{};  // 0..1, the spectrum's columns
    SuggestedBand Band;
};

// The filter choice list of the view's key 9 (none, user setting, default,
// presets ...), which the screen steps through from a PC keyboard's numeric
// pad 3. `Apply` puts the entry at a position into a record.
struct FilterChoiceOffer {
    std::vector<std::uint32_t> Entries;  // string ids, in order
    int Selection = -1;                  // the entry chosen, -1 none
    std::function<void(int position, FilterInfo& record)> Apply;
};

// A spectrum area is 504 pixel columns (two per spectrum value) and one pixel
// taller than the tallest spectrum.
inline constexpr int SPECTRUM_AREA_WIDTH = 2 * SPECTRUM_COLUMNS;
inline constexpr int SPECTRUM_AREA_HEIGHT = SPECTRUM_HEIGHT + 1;
inline constexpr int FILTER_MAX_HZ = 1220;

// Frequency of pixel column x, as the cursor text shows it.
inline int FilterColumnFrequency(int x) { return x * FILTER_MAX_HZ / (SPECTRUM_AREA_WIDTH - 1); }
// Column of a frequency in Hz (rounded), as the stopped bands are drawn.
inline int FilterFrequencyColumn(float hz) { return static_cast<int>(hz * 0.412295073 + 0.5); }

class CFilterSettingsDlg : public CVexDialog {
    Q_OBJECT
public:
    // Edit states (m_DlgMode); kept in the class, other screens have their own.
    static constexpr int EDIT_FILTER_LCUTOFF = 12;
    static constexpr int EDIT_FILTER_HCUTOFF = 13;
    static constexpr int EDIT_FILTER_NOTCH_LCUTOFF = 14;
    static constexpr int EDIT_FILTER_NOTCH_HCUTOFF = 15;
    static constexpr int NO_EDIT = 18;
    // Key 3: the suggested cut-offs shown in both edits; Enter takes them, Esc not.
    static constexpr int EDIT_SUGGESTED_BAND = 19;

    // `messages` shows the checks' warnings; null shows them with the
    // application's message dialog.
    CFilterSettingsDlg(UiContext& ui, const FilterInfo& filters, std::int32_t sensorCombination,
                       std::span<const std::uint32_t> heights1, std::span<const std::uint32_t> heights2,
                       QWidget* parent = nullptr, IPipesMessageSink* messages = nullptr,
                       const CoherenceOffer* coherence = nullptr, const FilterChoiceOffer* choices = nullptr);
    ~CFilterSettingsDlg() override;

    // The working record: the screen's result once accepted.
    FilterInfo m_FilterInfo{};
    FilterInfo m_EditFilterInfo{};
    int m_DlgMode = NO_EDIT;
    bool m_bAutoMode = false;
    int m_nNotchFilterCount = 0;
    int m_nSelectedNotch = -1;
    bool m_bAddingNotch = false;
    int m_nCursorPos = 0;  // pixel column 0..503

    // The drawn spectrum areas (0 upper, 1 lower), white where nothing is drawn.
    const QImage& AreaImage(int area) const { return m_Area[area]; }
    // Moves the cursor to a tapped column of a spectrum area.
    void TapSpectrum(int column);

    void On1() override;
    void On2() override;
    void On3() override;
    void On4() override { begin_key_edit(EDIT_FILTER_LCUTOFF); }
    bool CoherenceShown() const { return m_bShowCoherence; }
    void On5() override { begin_key_edit(EDIT_FILTER_HCUTOFF); }
    void On6() override;
    void On7() override;
    void On8() override;
    void On9() override;
    void On0() override;
    void OnUpArr() override { set_cursor(m_nCursorPos + 2); }
    void OnDnArr() override { set_cursor(m_nCursorPos - 2); }
    void OnTextInput() override;
    void OnEnter() override;
    void OnEsc() override;
    // A PC keyboard, while no edit is open: 1 and 2 move the cursor right and
    // left; on the numeric pad 0, 1, 2, 8 and 9 act as those keys, 3 steps the
    // filter choice, 4 to 7 open their edit on its present value. Other keys,
    // and every key while an edit is open, are the keypad's.
    bool OnDesktopKey(int qtKey, bool numericPad) override;
    // The next entry of the filter choice list into the working record.
    void NextFilterChoice();
    int FilterChoice() const { return m_Choices ? m_Choices->Selection : -1; }

protected:
    void OnInitDialog() override;

private:
    void show_mode();
    void update_controls();
    void show_selected_band();
    void begin_key_edit(int state);
    void begin_desktop_edit(int state);
    bool can_edit(int state) const;
    void end_suggestion(bool accept);
    void draw_coherence(QImage& image) const;
    void begin_edit(int state, const QString& text);
    void enter_no_edit();
    void delete_selected_band();
    bool store();
    void end_numeric_entry();
    void set_cursor(int column);
    void cursor_to_value(float value);
    void redraw();
    void draw_area(int area);
    QColor column_colour(int area, int x) const;
    int edit_of(int state) const;
    float* field_of(int state);
    float parse_edit(int state) const;

    std::int32_t m_nSensorCombination;
    std::array<std::uint32_t, SPECTRUM_COLUMNS> m_Heights[2]{};
    QImage m_Area[2];
    QString m_strEditStart;  // the edit's text when its editing began (Esc restores it)
    IPipesMessageSink* m_pMessages;
    std::unique_ptr<IPipesMessageSink> m_pOwnSink;
    std::optional<CoherenceOffer> m_Coherence;
    std::optional<FilterChoiceOffer> m_Choices;
    bool m_bShowCoherence = false;  // from the first key 3 until the screen closes
    QString m_strSuggestHighStart;  // the high edit's text before a suggestion
};

// The application's OnFilterSettings without telling the view: the screen on a
// copy of `filters` with the two spectrum curves of the current result (upper:
// the unit filed as sensor 1). True when accepted; `filters` then holds the
// screen's working record and is otherwise left alone. With `coherence`, key 3
// draws it under the spectra and offers its band. With `choices`, the PC's
// numeric pad 3 steps through them; accepted, `choices->Selection` is the
// entry last chosen.
bool RunFilterSettings(UiContext& ui, FilterInfo& filters, std::int32_t sensorCombination, std::span<const std::uint32_t> heights1,
                       std::span<const std::uint32_t> heights2, QWidget* parent,
                       IPipesMessageSink* messages = nullptr, const CoherenceOffer* coherence = nullptr,
                       FilterChoiceOffer* choices = nullptr);

}  // namespace vex2::ui
