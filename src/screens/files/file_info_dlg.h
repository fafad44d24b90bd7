// The file information screen ("文件信息"): the title, three comments and the
// user reference of a results record, each typed in with the keypad's text
// entry after keys 1..5; the creation date and time are shown only. Enter
// leaves a field, then accepts the screen; Esc cancels. Screens' thread only.
#pragma once

#include <array>
#include <string>

#include "files/document_record.h"
#include "ui/vex_dialog.h"

namespace vex2 {
class CCorrelationSession;
class IAppScreens;
}  // namespace vex2

namespace vex2::ui {

inline constexpr int IDC_INFO_TITLE = 1101;      // then 1102..1105: comments 1-3, user reference
inline constexpr int IDC_INFO_DATE = 1106;
inline constexpr int IDC_INFO_TIME = 1107;

inline constexpr int INFO_TITLE_MAX_CHARS = 59;
inline constexpr int INFO_USER_REFERENCE_MAX_CHARS = 19;

// `text` cut to at most `maxChars` characters and `maxBytes` UTF-8 bytes, at a
// whole character; the text must already be valid UTF-8.
std::string CutInfoText(const std::string& text, std::size_t maxChars, std::size_t maxBytes);

class CFileInfoDlg : public CVexDialog {
    Q_OBJECT
public:
    enum Field { TITLE = 0, COMMENT1, COMMENT2, COMMENT3, USER_REFERENCE, FIELD_COUNT };
    static constexpr int BROWSING = -1;

    explicit CFileInfoDlg(UiContext& ui, const DocumentRecord& record, QWidget* parent = nullptr);

    // The editable fields as the screen holds them (UTF-8).
    const std::string& Text(Field field) const { return m_Texts[field]; }
    // BROWSING, or the Field being edited.
    int EditState() const { return m_nEditing; }

    // The edited texts into `record`'s fields (each cut to its 60 bytes at a whole
    // character). Fields left as they came are not rewritten, and the date and
    // time are never touched, so their bytes stay exactly as they were.
    void CopyTextsTo(DocumentRecord& record) const;

    void On1() override { edit(TITLE); }
    void On2() override { edit(COMMENT1); }
    void On3() override { edit(COMMENT2); }
    void On4() override { edit(COMMENT3); }
    void On5() override { edit(USER_REFERENCE); }
    void OnTextInput() override;
    void OnEnter() override;
    void OnEsc() override;

protected:
    void OnInitDialog() override;

private:
    void edit(Field field);
    void show_field(int field);

    std::array<std::string, FIELD_COUNT> m_Texts;
    std::array<std::string, FIELD_COUNT> m_Original;
    int m_nEditing = BROWSING;
};

// The information menu's key 1: the screen on the current document; accepted,
// the texts go into the document, a document that already has its file is saved
// (a new one keeps them until it is saved), and the view is told FILE_DETAILS.
void RunFileInformation(UiContext& ui, CCorrelationSession& session, IAppScreens& screens);

}  // namespace vex2::ui
