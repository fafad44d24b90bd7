// The string table: every text the instrument shows, by numeric id, in Chinese
// (the default) and English. Loaded once at start-up from a UTF-8 file of
// "id TAB chinese TAB english" lines (\n, \t and \\ escaped; lines starting
// with # ignored; a line without its English column is still read, and shows
// its Chinese text in English).
//
// Loading happens on the screens' thread before any screen opens. The language
// is chosen on the screens' thread (the settings menu, the start-up); the texts
// are read from any thread (the language is atomic, the texts never change
// after loading). One table is made where the instrument is assembled and
// handed by reference to the application and the screens' context.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vex2 {

// The settings file's language field; any other value reads as Chinese.
enum class Language : std::int32_t { Chinese = 0, English = 1 };
inline constexpr Language DEFAULT_LANGUAGE = Language::Chinese;
Language LanguageFromSetting(std::int32_t value);

class StringTable {
public:
    StringTable() = default;
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Replaces the table with the file's texts. On a malformed file the table is
    // left unchanged and `error` says which line is wrong.
    bool LoadFile(const std::filesystem::path& file, std::string* error = nullptr);
    bool LoadText(std::string_view text, std::string* error = nullptr);

    // The texts below are in the chosen language (Chinese until one is chosen).
    void SetLanguage(Language language) { m_Language.store(language); }
    Language CurrentLanguage() const { return m_Language.load(); }

    std::optional<std::string> Find(std::uint32_t id) const;
    // The text in `language` exactly as the file has it (no fall-back).
    std::optional<std::string> Find(std::uint32_t id, Language language) const;
    // The text, or empty when the id has none.
    std::string Get(std::uint32_t id) const;
    bool Has(std::uint32_t id) const { return m_Strings.count(id) != 0; }
    std::size_t Size() const { return m_Strings.size(); }
    std::vector<std::uint32_t> Ids() const;

    // The lowest id whose text in `language` is `text`. Screens write some
    // labels in the source in Chinese and find their translation through it.
    std::optional<std::uint32_t> IdOfText(std::string_view text, Language language) const;
    // `text` in the chosen language when it is a catalogue text in `from`;
    // nothing otherwise (a number, a file name, a text put together).
    std::optional<std::string> Translate(std::string_view text, Language from) const;

private:
    struct Texts {
        std::string chinese;
        std::string english;  // empty: not translated, Chinese is shown
    };
    const std::string& text_of(const Texts& texts, Language language) const;

    std::map<std::uint32_t, Texts> m_Strings;
    // Each language's texts to their lowest id.
    std::map<std::string, std::uint32_t, std::less<>> m_ChineseIds;
    std::map<std::string, std::uint32_t, std::less<>> m_EnglishIds;
    std::atomic<Language> m_Language{DEFAULT_LANGUAGE};
};

// $VEX2_STRINGS, else strings/strings.tsv beside the factory data folder.
std::filesystem::path DefaultStringTableFile();

// Fills the first "%d"/"%u" (or "%ld") of a catalogue text with a number and the
// first "%s" with a text. The filling is never used as a format, so a file name
// holding '%' is shown as it is.
std::string FillPlaceholder(const std::string& text, long long number);
std::string FillPlaceholder(const std::string& text, const std::string& value);

}  // namespace vex2
