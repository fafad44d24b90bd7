/*
 * Types key strings into the keypad's text entry and compares the text built and the messages the
 * host receives. Most tests go through KeypadRig: the mode is set first, Type takes a start time
 * and returns the time to go on from, and RunUntil moves past that time before anything is
 * compared. The last two use MultiTap directly with a RecordingHost, so key timing plays no part
 * in them.
 */
#include "device/keypad_rig.h"

#include <gtest/gtest.h>

namespace vex2::test {
namespace {

// Text-mode typing on the virtual clock: each key held 150 ms; "quick" presses
// 450 ms apart fall within the index poll, "slow" ones 2 s apart do not.
TEST(MultiTap, TextModeExamples)
{
    struct Case {
        std::vector<std::pair<std::string, std::uint32_t>> typing;  // keys, gap after each
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {{{"22", 300}}, "B", "a second press within the poll time takes the next letter"},
        {{{"2", 2000}, {"2", 300}}, "AA", "after the poll time the same key starts a new letter"},
        {{{"23", 300}}, "AD", "another key commits the pending letter"},
        {{{"0", 300}}, " ", "key 0's letter is the space"},
        {{{"00", 300}}, "0", "the key's own character follows its letters"},
        {{{"77777", 300}}, "7", "7 cycles P, Q, R, S, 7"},
        {{{"777777", 300}}, "P", "and a sixth press starts again at P"},
        {{{"23X", 300}}, "A", "Esc deletes the last character"},
        {{{"11", 300}}, "11", "key 1 has no letters: every press appends"},
        {{{"..", 300}}, "..", "nor has the point"},
        {{{"^v", 1000}}, "><", "Up and Down append their characters in text mode"},
    };
    for (const auto& c : cases) {
        KeypadRig rig;
        rig.text.m_nKeypadMode = KEYPAD_MODE_TEXT;
        rig.text.m_nMultiTapMode = MULTITAP_LETTERS;
        std::uint32_t t = 100;
        for (const auto& [keys, gap] : c.typing)
            t = rig.Type(keys, gap, t);
        // Three more seconds outlast the poll time, which a 2 s pause already exceeds, so the last
        // letter is settled before the comparison.
        rig.RunUntil(t + 3000);
        EXPECT_EQ(rig.text.m_strKeypadText, c.expected) << c.why;
        EXPECT_EQ(rig.text.m_nKeypadMode, KEYPAD_MODE_TEXT) << c.why;
    }
}

TEST(MultiTap, EnterInTextModeLeavesItBeforeTheScreenSeesEnter)
{
    KeypadRig rig;
    rig.text.m_nKeypadMode = KEYPAD_MODE_TEXT;
    rig.text.m_nMultiTapMode = MULTITAP_LETTERS;
    // The 2 s gap puts Enter after the poll time of key 2, so the A is already settled when Enter
    // arrives.
    rig.RunUntil(rig.Type("2E", 2000, 100) + 500);
    EXPECT_EQ(rig.text.m_strKeypadText, "A");
    EXPECT_EQ(rig.text.m_nKeypadMode, KEYPAD_MODE_ASSERT);
    const auto messages = rig.host.Messages();
    // Stops the test here on a short list: size() is unsigned, and size() - 2 would wrap round to
    // a huge index.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[messages.size() - 2], WM_KEY_ENTER);
    EXPECT_EQ(messages.back(), WM_TEXT_INPUT);
}

TEST(MultiTap, NumericMode)
{
    struct Case {
        std::string seed, keys, expected;
        std::vector<std::uint32_t> keyMessages;
        const char* why;
    };
    // The fourth value lists the key messages that reach the screen; it is empty where the field
    // uses the key itself. Esc can go either way: with "42" it leaves "4" and sends nothing, with
    // no text it is passed on.
    const Case cases[] = {
        {"", "12.5", "12.5", {}, "digits and the point extend the number"},
        {"", "X", "", {WM_KEY_ESC}, "Esc on an empty field reaches the screen"},
        {"42", "X", "4", {}, "Esc on a non-empty field deletes one character"},
        {"3", "E", "3", {WM_KEY_ENTER}, "Enter reaches the screen, the text stays"},
        {"7", "^", "7", {}, "Up only announces the unchanged text"},
    };
    for (const auto& c : cases) {
        KeypadRig rig;
        rig.text.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
        rig.text.m_strKeypadText = c.seed;
        rig.RunUntil(rig.Type(c.keys, 500, 100) + 500);
        EXPECT_EQ(rig.text.m_strKeypadText, c.expected) << c.why;
        EXPECT_EQ(rig.host.KeyMessages(), c.keyMessages) << c.why;
        // Holds for Esc and Enter too: the text is announced last, even when it has not changed.
        EXPECT_EQ(rig.host.Messages().back(), WM_TEXT_INPUT) << c.why;
    }
}

TEST(MultiTap, NumericModeNeverShowsLetters)
{
    KeypadText text;
    text.m_nKeypadMode = KEYPAD_MODE_NUMERIC;
    platform::VirtualClock clock;
    RecordingHost host(clock);
    MultiTap tap(text, host);
    // These are the first letters of keys 2 to 9 and the space of key 0. Numeric mode must store
    // the key's digit instead, A as 2, D as 3 and so on to W as 9 and the space as 0.
    for (char c : std::string("ADGJMPTW "))
        tap.Deliver(c);
    EXPECT_EQ(text.m_strKeypadText, "234567890");
    EXPECT_EQ(host.resets, 9);  // every character counts as activity
}

TEST(MultiTap, RemoveCharTakesAWholeCharacterOfASeededText)
{
    KeypadText text;
    text.m_nKeypadMode = KEYPAD_MODE_TEXT;
    // The Chinese character takes three bytes in UTF-8, so removing a single byte would leave a
    // broken one. The third removal below meets an empty text and must leave it empty.
    text.m_strKeypadText = "铜A";
    platform::VirtualClock clock;
    RecordingHost host(clock);
    MultiTap tap(text, host);
    tap.RemoveChar();
    EXPECT_EQ(text.m_strKeypadText, "铜");
    tap.RemoveChar();
    EXPECT_EQ(text.m_strKeypadText, "");
    tap.RemoveChar();
    EXPECT_EQ(text.m_strKeypadText, "");
}

}  // namespace
}  // namespace vex2::test
