/*
 * Turns a decoded key into posted key messages or into changes of the shared text. A press enters
 * at OnKeyDecoded, which picks the key's own character or one of its letters and hands it to
 * Deliver; from there writeBuffer serves the message and number modes and writeString the text
 * mode. The mode is read from the shared KeypadText at each step, so a screen's change takes
 * effect with the next character. Letter cycling relies on MarkLetterPending being called between
 * two presses of the same key.
 */
#include "device/multi_tap.h"

#include "device/keypad_messages.h"
#include "platform/trace.h"

namespace vex2 {

// The letter count leaves out the first character: "2ABC" has 3, at indexes 1 to 3, and the space
// of "0 " counts as one letter. DigitKeyOf and OnKeyDecoded index by this count, so it must agree
// with the string.
const KeyTableEntry KEY_TABLE[3][5] = {
    {{"1", 0, 0}, {"2ABC", 3, 0}, {"3DEF", 3, 0}, {{KEY_CHAR_ESC}, 0, 0}, {{KEY_CHAR_UP}, 0, 1}},
    {{"4GHI", 3, 0}, {"5JKL", 3, 0}, {"6MNO", 3, 0}, {".", 0, 0}, {{KEY_CHAR_ENTER}, 0, 0}},
    {{"7PQRS", 4, 0}, {"8TUV", 3, 0}, {"9WXYZ", 4, 0}, {"0 ", 1, 0}, {{KEY_CHAR_DOWN}, 0, 1}},
};

// The search starts at index 1, so only letters are mapped: 'B' gives '2' and a space gives '0'. A
// character that is no key's letter comes back unchanged.
char DigitKeyOf(char c)
{
    for (const auto& row : KEY_TABLE)
        for (const auto& cell : row)
            for (int i = 1; i <= cell.letters; ++i)
                if (cell.chars[i] == c)
                    return cell.chars[0];
    return c;
}

std::uint32_t KeyMessageOf(char c)
{
    c = DigitKeyOf(c);
    // Needs WM_KEY_1 to WM_KEY_9 to be consecutive: 'E' becomes '3' and gives WM_KEY_1 + 2.
    if (c >= '1' && c <= '9')
        return WM_KEY_1 + static_cast<std::uint32_t>(c - '1');
    switch (c) {
    case '0': return WM_KEY_0;
    case KEY_CHAR_ENTER: return WM_KEY_ENTER;
    case KEY_CHAR_ESC: return WM_KEY_ESC;
    case KEY_CHAR_UP: return WM_KEY_UP;
    case KEY_CHAR_DOWN: return WM_KEY_DOWN;
    default: return 0;
    }
}

void MultiTap::OnKeyDecoded(const KeyTableEntry& entry)
{
    const bool sameKey = entry.chars[0] == m_LastEntry.chars[0];
    if (!sameKey && m_bLetterPending && !m_Text.m_strKeypadText.empty()) {
        // Re-deliver the pending letter so the screen sees it once more as final.
        RemoveChar();
        Deliver(m_LastEntry.chars[m_nLetterIndex]);
    }
    // Another key ends the letter choice, even a repeating one: after 2, Up, 2 the second 2 starts
    // again at 'A', although m_LastEntry still holds key 2.
    if (!sameKey)
        m_bLetterPending = false;

    if (entry.repeats) {
        Deliver(entry.chars[0]);
        return;  // a repeating key never becomes the last entry
    }
    if (m_Text.m_nMultiTapMode == MULTITAP_LETTERS && entry.letters > 0) {
        int index = 1;
        if (sameKey && m_bLetterPending && !m_Text.m_strKeypadText.empty()) {
            RemoveChar();
            // The cycle has letters + 1 places, with the key's own character at index 0: key 2
            // gives A, B, C, 2 and then A again.
            index = (m_nLetterIndex + 1) % (entry.letters + 1);
        }
        m_nLetterIndex = index;
        // Without a new MarkLetterPending the next press of this key adds a letter instead of
        // replacing this one.
        m_bLetterPending = false;
        Deliver(entry.chars[index]);
    } else {
        m_nLetterIndex = 0;
        Deliver(entry.chars[0]);
    }
    m_LastEntry = entry;
}

// Calls writeBuffer alone, not Deliver: in KEYPAD_MODE_TEXT writeBuffer does nothing, so the
// letter already in the text is not added twice and only the pending mark is cleared.
void MultiTap::CommitOnTimeout(const KeyTableEntry& current)
{
    platform::Trace("Second writebuffer");
    writeBuffer(current.chars[m_nLetterIndex]);
    m_bLetterPending = false;
}

// The order matters for Enter in text mode: writeString switches to KEYPAD_MODE_ASSERT, and a
// writeBuffer running after it would post WM_KEY_ENTER a second time.
void MultiTap::Deliver(char c)
{
    writeBuffer(c);
    writeString(c);
}

void MultiTap::writeBuffer(char c)
{
    switch (m_Text.m_nKeypadMode) {
    case KEYPAD_MODE_ASSERT:
        if (auto message = KeyMessageOf(c))
            post(message);
        break;
    case KEYPAD_MODE_NUMERIC: {
        const char digit = DigitKeyOf(c);
        if (c == KEY_CHAR_ENTER) {
            post(WM_KEY_ENTER);
        } else if (c == KEY_CHAR_ESC) {
            // Esc works as a backspace while there is text, and reaches the screen as a key only
            // once the text is empty.
            if (m_Text.m_strKeypadText.empty())
                post(WM_KEY_ESC);
            else
                RemoveChar();
        } else if ((digit >= '0' && digit <= '9') || c == '.') {
            m_Text.m_strKeypadText.push_back(c == '.' ? '.' : digit);
        }
        platform::TraceF("Numeric string- %s", m_Text.m_strKeypadText.c_str());
        post(WM_TEXT_INPUT);
        break;
    }
    default:
        break;
    }
}

void MultiTap::writeString(char c)
{
    // Stands before the mode check so that a key delivered in any mode restarts the idle time.
    m_Host.ResetPowerSavingCounters();
    if (m_Text.m_nKeypadMode != KEYPAD_MODE_TEXT)
        return;
    if (c == KEY_CHAR_ENTER) {
        // Leave text entry before the screen sees Enter.
        m_Text.m_nKeypadMode = KEYPAD_MODE_ASSERT;
        post(WM_KEY_ENTER);
        post(WM_TEXT_INPUT);
    } else if (c == KEY_CHAR_ESC) {
        if (m_Text.m_strKeypadText.empty()) {
            post(WM_KEY_ESC);
        } else {
            RemoveChar();
            post(WM_TEXT_INPUT);
        }
    } else if (c != 0) {
        m_Text.m_strKeypadText.push_back(c);
        platform::TraceF("String Concat end - %s", m_Text.m_strKeypadText.c_str());
        post(WM_TEXT_INPUT);
    }
}

void MultiTap::RemoveChar()
{
    auto& s = m_Text.m_strKeypadText;
    if (s.empty())
        return;
    // A screen may seed the text with any UTF-8; remove a whole character.
    std::size_t n = s.size() - 1;
    // Bytes of the form 10xxxxxx continue a character: for the three bytes E7 9B B8, n goes from 2
    // to 0 and all three are erased.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.erase(n);
}

}  // namespace vex2
