// What a decoded key press does to the text being typed: post a key message,
// extend a number, or extend a text with letters chosen by pressing a key again
// (multi-tap). The keypad scanner calls it from the keypad timer on the screens'
// thread; screens read and set the shared KeypadText between key messages.
#pragma once

#include <cstdint>
#include <string>

namespace vex2 {

inline constexpr std::int32_t KEYPAD_MODE_ASSERT = 0;   // every key posts its key message
inline constexpr std::int32_t KEYPAD_MODE_NUMERIC = 1;  // digits and the point extend the text
inline constexpr std::int32_t KEYPAD_MODE_TEXT = 2;     // every character extends the text
inline constexpr std::int32_t MULTITAP_LETTERS = 2;

// One cell of the key table: the key's own character, then its letters.
struct KeyTableEntry {
    char chars[8] = {};
    std::int32_t letters = 0;
    std::int32_t repeats = 0;  // 1: the key repeats while held (Up, Down)
};

inline constexpr char KEY_CHAR_ENTER = 13;
inline constexpr char KEY_CHAR_ESC = 27;
inline constexpr char KEY_CHAR_UP = '>';
inline constexpr char KEY_CHAR_DOWN = '<';

// Three decoded rows of five columns.
extern const KeyTableEntry KEY_TABLE[3][5];

// The application-wide text entry state, one set for the whole application.
struct KeypadText {
    std::int32_t m_nKeypadMode = KEYPAD_MODE_ASSERT;
    std::int32_t m_nMultiTapMode = 0;
    std::string m_strKeypadText;  // UTF-8; a screen may seed it with any text
};

// Where key messages go and who counts idle time.
class IKeypadHost {
public:
    virtual ~IKeypadHost() = default;
    // Queues a key message for the screen in front.
    virtual void PostToActiveWindow(std::uint32_t message) = 0;
    // A key was used: both power-saving counters start again.
    virtual void ResetPowerSavingCounters() = 0;
};

// The key message of a character in KEYPAD_MODE_ASSERT, 0 for none ('.').
// A letter gives the message of the digit key that carries it.
std::uint32_t KeyMessageOf(char c);
// The digit of the key that carries a letter (or the character itself).
char DigitKeyOf(char c);

class MultiTap {
public:
    MultiTap(KeypadText& text, IKeypadHost& host) : m_Text(text), m_Host(host) {}

    // Step 3 of the debounce state: a key press has been decoded as `entry`.
    void OnKeyDecoded(const KeyTableEntry& entry);
    // Repeat train of a held repeating key.
    void OnKeyRepeated(const KeyTableEntry& entry) { Deliver(entry.chars[0]); }
    // The index poll found a new press: a further press may change the letter.
    void MarkLetterPending() { m_bLetterPending = true; }
    // The index poll ran out: the letter typed last is final.
    void CommitOnTimeout(const KeyTableEntry& current);

    bool LetterPending() const { return m_bLetterPending; }
    int LetterIndex() const { return m_nLetterIndex; }

    // The key-character step, then the text step.
    void Deliver(char c);
    void writeBuffer(char c);
    void writeString(char c);
    void RemoveChar();

private:
    void post(std::uint32_t message) { m_Host.PostToActiveWindow(message); }

    KeypadText& m_Text;
    IKeypadHost& m_Host;
    KeyTableEntry m_LastEntry{};
    int m_nLetterIndex = 0;
    bool m_bLetterPending = false;
};

}  // namespace vex2
