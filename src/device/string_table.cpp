/*
 * Reads the text catalogue and answers look-ups by id and by text. LoadFile passes the whole file
 * to LoadText, which checks and unescapes each line into a local map and replaces the table only
 * when all lines are good. Two reverse maps, rebuilt at each load, lead from a text back to its
 * id, and Translate joins them with the look-up by id. Loading must be finished before other
 * threads read, because the maps have no lock. The place-holder functions at the end work on any
 * text and need no table.
 */
#include "device/string_table.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/flash_folder.h"

namespace vex2 {

namespace {

bool valid_utf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of bytes that must follow: E7 shifted right by 4 is 14,
        // so two. A continuation byte in lead position gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The test for a negative count comes first, before the value is added to an unsigned
        // index. The second test catches a character cut off at the end: E7 9B alone gives 0 + 2
        // >= 2.
        if (extra < 0 || i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// A backslash before any other character, or at the very end, is kept as it stands. An escaped
// backslash is consumed as a pair, so two backslashes and an n give one backslash and the letter
// n, not a line break.
std::string unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
                ++i;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

Language LanguageFromSetting(std::int32_t value)
{
    return value == static_cast<std::int32_t>(Language::English) ? Language::English : Language::Chinese;
}

// Works on a local map, so that any failing line leaves the current table untouched. A text
// without entries is accepted and gives an empty table.
bool StringTable::LoadText(std::string_view text, std::string* error)
{
    std::map<std::uint32_t, Texts> strings;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // For a last line without a line break this goes one past the size, which ends the loop.
        pos = end + 1;
        ++lineNo;
        // Files with CR LF line ends are read too; the CR would otherwise become part of the last
        // text.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            return fail("no tab between id and text");
        const std::string_view idText = line.substr(0, tab);
        // Nine digits at most, so the largest id is 999999999: it fits 32 bits, and std::stoul
        // cannot throw.
        if (idText.empty() || idText.size() > 9 || idText.find_first_not_of("0123456789") != std::string_view::npos)
            return fail("the id is not a number");
        const auto id = static_cast<std::uint32_t>(std::stoul(std::string(idText)));
        std::string_view chinese = line.substr(tab + 1);
        std::string_view english;
        if (const std::size_t second = chinese.find('\t'); second != std::string_view::npos) {
            english = chinese.substr(second + 1);
            chinese = chinese.substr(0, second);
            if (english.find('\t') != std::string_view::npos)
                return fail("more than two texts");
        }
        if (!valid_utf8(chinese) || !valid_utf8(english))
            return fail("the text is not UTF-8");
        // Ids are compared as numbers, so "7" and "007" count as the same id and the load fails.
        if (!strings.emplace(id, Texts{unescape(chinese), unescape(english)}).second)
            return fail("id " + std::string(idText) + " appears twice");
    }
    m_Strings = std::move(strings);
    m_ChineseIds.clear();
    m_EnglishIds.clear();
    // Ids ascend, so the first one seen for a text is its lowest.
    for (const auto& [id, texts] : m_Strings) {
        // emplace leaves an existing key alone, which is what keeps the lowest id. If ids 12 and
        // 40 have the same text, it leads to 12.
        m_ChineseIds.emplace(texts.chinese, id);
        // Untranslated entries are left out, as they would all share the empty text; Translate
        // finds them through their Chinese text.
        if (!texts.english.empty())
            m_EnglishIds.emplace(texts.english, id);
    }
    return true;
}

bool StringTable::LoadFile(const std::filesystem::path& file, std::string* error)
{
    // Binary mode hands the bytes over unchanged; LoadText deals with the line ends itself.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot open " + file.string();
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    std::string lineError;
    if (!LoadText(all.str(), &lineError)) {
        if (error)
            *error = file.string() + ": " + lineError;
        return false;
    }
    return true;
}

const std::string& StringTable::text_of(const Texts& texts, Language language) const
{
    return language == Language::English && !texts.english.empty() ? texts.english : texts.chinese;
}

// Falls back to Chinese for an untranslated entry, through text_of.
std::optional<std::string> StringTable::Find(std::uint32_t id) const
{
    auto it = m_Strings.find(id);
    if (it == m_Strings.end())
        return std::nullopt;
    return text_of(it->second, CurrentLanguage());
}

// An untranslated entry gives an empty string in English, not nullopt; nullopt means that the id
// is unknown.
std::optional<std::string> StringTable::Find(std::uint32_t id, Language language) const
{
    auto it = m_Strings.find(id);
    if (it == m_Strings.end())
        return std::nullopt;
    return language == Language::English ? it->second.english : it->second.chinese;
}

// An unknown id and an entry with an empty text look the same here; use Has or Find to tell them
// apart.
std::string StringTable::Get(std::uint32_t id) const
{
    return Find(id).value_or(std::string());
}

std::vector<std::uint32_t> StringTable::Ids() const
{
    std::vector<std::uint32_t> ids;
    ids.reserve(m_Strings.size());
    for (const auto& entry : m_Strings)
        ids.push_back(entry.first);
    return ids;
}

// Texts are compared in their unescaped form, so a label with a line break must be passed with the
// real character.
std::optional<std::uint32_t> StringTable::IdOfText(std::string_view text, Language language) const
{
    const auto& ids = language == Language::English ? m_EnglishIds : m_ChineseIds;
    auto it = ids.find(text);
    if (it == ids.end())
        return std::nullopt;
    return it->second;
}

// Goes from text to id and back to a text in the chosen language. When entries share a text in
// `from`, the one with the lowest id supplies the translation.
std::optional<std::string> StringTable::Translate(std::string_view text, Language from) const
{
    auto id = IdOfText(text, from);
    // An untranslated entry reads the same in both languages.
    if (!id && from == Language::English)
        id = IdOfText(text, Language::Chinese);
    if (!id)
        return std::nullopt;
    return Get(*id);
}

std::filesystem::path DefaultStringTableFile()
{
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("VEX2_STRINGS"); env && *env)
        return env;
    return platform::FactoryDataFolder().parent_path() / "strings" / "strings.tsv";
}

namespace {

// Position and length of the first place holder among `specs`, or npos.
std::pair<std::size_t, std::size_t> find_placeholder(const std::string& text, std::initializer_list<std::string_view> specs)
{
    std::size_t best = std::string::npos, length = 0;
    for (auto spec : specs) {
        const std::size_t at = text.find(spec);
        // A specifier that does not occur gives npos, which is never below `best`, so the earliest
        // real match wins whatever the order of `specs`.
        if (at < best) {
            best = at;
            length = spec.size();
        }
    }
    return {best, length};
}

}  // namespace

// Fills one place per call: "%d / %d" with 3 becomes "3 / %d", and a second call fills the rest. A
// text without a place holder is returned unchanged.
std::string FillPlaceholder(const std::string& text, long long number)
{
    auto [at, length] = find_placeholder(text, {"%ld", "%lu", "%d", "%u"});
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + std::to_string(number) + text.substr(at + length);
}

// In a text with both kinds, fill the number first: a value that itself holds "%d" would be found
// by a later number call.
std::string FillPlaceholder(const std::string& text, const std::string& value)
{
    auto [at, length] = find_placeholder(text, {"%s"});
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + value + text.substr(at + length);
}

}  // namespace vex2
