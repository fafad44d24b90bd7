// The string table: every text the instrument shows, by numeric id, in one
// language (this build Chinese). Loaded once at start-up from a UTF-8 file of
// "id TAB text" lines (\n, \t and \\ escaped; lines starting with # ignored).
//
// Loading happens on the screens' thread before any screen opens; afterwards the
// table is only read, from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vex2 {

class StringTable {
public:
    // Replaces the table with the file's texts. On a malformed file the table is
    // left unchanged and `error` says which line is wrong.
    bool LoadFile(const std::filesystem::path& file, std::string* error = nullptr);
    bool LoadText(std::string_view text, std::string* error = nullptr);

    std::optional<std::string> Find(std::uint32_t id) const;
    // The text, or empty when the id has none.
    std::string Get(std::uint32_t id) const;
    bool Has(std::uint32_t id) const { return m_Strings.count(id) != 0; }
    std::size_t Size() const { return m_Strings.size(); }

    // The process-wide table the screens and the core use.
    static StringTable& Instance();

private:
    std::map<std::uint32_t, std::string> m_Strings;
};

// $VEX2_STRINGS, else strings/strings.tsv beside the factory data folder.
std::filesystem::path DefaultStringTableFile();

// Loads the process-wide table from DefaultStringTableFile() once; later calls
// return the first outcome.
bool EnsureStringTableLoaded(std::string* error = nullptr);

// Shorthand for StringTable::Instance().Get(id).
std::string LoadString(std::uint32_t id);

// Fills the first "%d"/"%u" (or "%ld") of a catalogue text with a number and the
// first "%s" with a text. The filling is never used as a format, so a file name
// holding '%' is shown as it is.
std::string FillPlaceholder(const std::string& text, long long number);
std::string FillPlaceholder(const std::string& text, const std::string& value);

}  // namespace vex2
