/*
 * Fits a straight line of pipe length against time delay through up to ten points, stores the set
 * as a fixed-size file and prepares it for plotting. A results file's pipe is checked against the
 * reference segment, turned into an entry and appended. The fit stores its slope and intercept in
 * the set, and the plotted line reads them from there, so CalculateRegression has to run again
 * after entries change. The plot functions chain: the scale comes from the entries, the line's
 * ends from the scale, and pixels from both.
 */
#include "pipes/regression.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "pipes/pipe_model.h"
#include "platform/file_replace.h"
#include "pipes/pipes_messages.h"

namespace vex2 {

// The header and slots are written as the host lays them out.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr double FEET_PER_METRE = 3.2808399;

// The longest finite result, the largest float times 1000, needs 42 digits, a sign, a point and
// six decimals, so 64 bytes hold it.
std::string format(const char* fmt, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

// Bytes of `text` that fit `capacity` - 1 without splitting a UTF-8 character.
std::size_t utf8_prefix(std::string_view text, std::size_t capacity)
{
    std::size_t n = std::min(text.size(), capacity - 1);
    // text[n] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut lies
    // inside a character, so n steps back to that character's lead byte. With capacity 257 and a
    // two-byte character at bytes 255 and 256, n goes from 256 to 255.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

}  // namespace

bool RegressionDataSet::SaveDataFile(const std::filesystem::path& path)
{
    KrfHeader header{};
    header.nMagic = KRF_MAGIC;
    header.nVersion = KRF_VERSION;
    header.nSlots = MAX_REGRESSION_ENTRIES;
    header.nSlotSize = sizeof(RegressionEntry);
    header.nEntryCount = static_cast<std::uint8_t>(nEntryCount);
    header.nFixedSensor = static_cast<std::uint8_t>(nFixedSensor);
    // Copied field by field because the packed form is 15 bytes and PipeSegment is 20 with its
    // padding.
    header.ReferenceSegment.nMaterialIndex = ReferenceSegment.nMaterialIndex;
    header.ReferenceSegment.flLength = ReferenceSegment.flLength;
    header.ReferenceSegment.flDiameter = ReferenceSegment.flDiameter;
    header.ReferenceSegment.flVelocity = ReferenceSegment.flVelocity;
    header.ReferenceSegment.bInUse = ReferenceSegment.bInUse;

    // 27 header bytes plus 10 x 593 slot bytes give 5957, whatever the entry count.
    std::vector<std::uint8_t> bytes(KRF_FILE_SIZE);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, Entries, sizeof Entries);

    bool created = false;
    if (platform::WriteFileReplacing(path, bytes, {}, &created)) {
        nLastError = created ? pipe_msg::E_CANNOT_WRITE_FILE : pipe_msg::E_CANNOT_CREATE_FILE;
        return false;
    }
    nLastError = 0;
    return true;
}

// Reads at most one full file size and shrinks the buffer to what arrived, so a short file reaches
// LoadData with its true length and is refused there. Bytes after the last slot are not read.
bool RegressionDataSet::LoadDataFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        nLastError = pipe_msg::E_CANNOT_OPEN_FILE;
        return false;
    }
    std::vector<std::uint8_t> bytes(KRF_FILE_SIZE);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return LoadData(bytes);
}

bool RegressionDataSet::LoadData(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < sizeof(KrfHeader)) {
        nLastError = pipe_msg::E_CANNOT_READ_FILE;
        return false;
    }
    KrfHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // Tested before the full length, so a file of a newer version is reported as unsupported even
    // when its size differs.
    if (header.nVersion > KRF_VERSION) {
        nLastError = pipe_msg::E_KRF_NOT_SUPPORTED;
        return false;
    }
    // A count beyond the slots or an unknown fixed sensor would send the screen
    // past its tables; such a file is as unreadable as a short one.
    if (bytes.size() < KRF_FILE_SIZE || header.nEntryCount > MAX_REGRESSION_ENTRIES || header.nFixedSensor > 3) {
        nLastError = pipe_msg::E_CANNOT_READ_FILE;
        return false;
    }
    // The slots are staged here and checked before any member is written, which is what keeps the
    // set intact on failure. Only the entries in use are checked; the unused slots are copied as
    // they are.
    auto entries = std::make_unique<RegressionEntry[]>(MAX_REGRESSION_ENTRIES);
    std::memcpy(entries.get(), bytes.data() + sizeof header, sizeof Entries);
    for (int i = 0; i < header.nEntryCount; ++i) {
        const float t = entries[i].flTimeDelay;
        const float length = entries[i].flPipeLength;
        if (!std::isfinite(t) || !std::isfinite(length) || entries[i].nDetectionRange > 2) {
            nLastError = pipe_msg::E_CANNOT_READ_FILE;
            return false;
        }
    }
    std::memcpy(Entries, entries.get(), sizeof Entries);
    nEntryCount = header.nEntryCount;
    nFixedSensor = header.nFixedSensor;
    // Cleared first because the packed header has no bytes for the padding.
    ReferenceSegment = PipeSegment{};
    ReferenceSegment.nMaterialIndex = header.ReferenceSegment.nMaterialIndex;
    ReferenceSegment.flLength = header.ReferenceSegment.flLength;
    ReferenceSegment.flDiameter = header.ReferenceSegment.flDiameter;
    ReferenceSegment.flVelocity = header.ReferenceSegment.flVelocity;
    ReferenceSegment.bInUse = header.ReferenceSegment.bInUse;
    nLastError = 0;
    return true;
}

int RegressionDataSet::IncludedCount() const
{
    int n = 0;
    for (int i = 0; i < nEntryCount && i < MAX_REGRESSION_ENTRIES; ++i)
        if (Entries[i].bIncluded == 1)
            ++n;
    return n;
}

// The slope is the sum of (L - mean L)(t - mean t) over the sum of (t - mean t) squared. Points (0
// s, 100 m) and (0.1 s, 220 m) have means 0.05 and 160, sums 6 and 0.005, hence slope 1200 and
// intercept 160 - 1200 x 0.05 = 100.
bool RegressionDataSet::CalculateRegression()
{
    flMeanDelay = flMeanLength = flSumOfSquares = flSumOfProducts = flSlope = flIntercept = 0.0f;
    const int n = IncludedCount();
    if (n < 2)
        return false;
    const int count = std::min(nEntryCount, MAX_REGRESSION_ENTRIES);
    float sumT = 0.0f;
    float sumL = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (Entries[i].bIncluded != 1)
            continue;
        sumT += Entries[i].flTimeDelay;
        sumL += Entries[i].flPipeLength;
    }
    const float inverse = 1.0f / static_cast<float>(n);
    flMeanDelay = sumT * inverse;
    flMeanLength = sumL * inverse;
    for (int i = 0; i < count; ++i) {
        if (Entries[i].bIncluded != 1)
            continue;
        const float dt = Entries[i].flTimeDelay - flMeanDelay;
        flSumOfSquares += dt * dt;
        flSumOfProducts += (Entries[i].flPipeLength - flMeanLength) * dt;
    }
    // Equal delays make the sum of squares zero; the slope is then set to 0 and the intercept
    // becomes the mean length.
    flSlope = flSumOfSquares == 0.0f ? 0.0f : flSumOfProducts / flSumOfSquares;
    flIntercept = flMeanLength - flSlope * flMeanDelay;
    return true;
}

bool RegressionDataSet::AddEntry(const RegressionEntry& entry)
{
    if (nEntryCount >= MAX_REGRESSION_ENTRIES)
        return false;
    Entries[nEntryCount++] = entry;
    return true;
}

void RegressionDataSet::DeleteOrRestore(int index)
{
    if (index < 0 || index >= nEntryCount || index >= MAX_REGRESSION_ENTRIES)
        return;
    if (Entries[index].bIncluded != 1) {
        Entries[index].bIncluded = 1;
        return;
    }
    // Closing the gap keeps the remaining entries in order. The freed last slot is zeroed because
    // saving writes unused slots too.
    for (int i = index; i + 1 < nEntryCount; ++i)
        Entries[i] = Entries[i + 1];
    --nEntryCount;
    Entries[nEntryCount] = RegressionEntry{};
}

void RegressionDataSet::Clear()
{
    nEntryCount = 0;
}

// Without a segment in use the result is all zero, so its bInUse is 0.
PipeSegment FirstSegmentInUse(std::span<const PipeSegment> pipe)
{
    for (const PipeSegment& s : pipe)
        if (s.bInUse == 1)
            return s;
    return PipeSegment{};
}

std::uint32_t CheckRegressionPipe(std::span<const PipeSegment> pipe, bool entriesExist,
                                  const PipeSegment& reference)
{
    const int n = GetPipeSegmentCount(pipe);
    if (n == 0)
        return pipe_msg::E_NO_PIPE_IN_FILE;
    // Comparing each segment with the first is enough to show that all agree. Lengths and
    // velocities may differ; diameters must match exactly.
    for (int i = 1; i < n; ++i) {
        if (pipe[i].nMaterialIndex != pipe[0].nMaterialIndex || pipe[i].flDiameter != pipe[0].flDiameter)
            return pipe_msg::E_SEGMENTS_DIFFER;
    }
    if (entriesExist && (pipe[0].nMaterialIndex != reference.nMaterialIndex ||
                         pipe[0].flDiameter != reference.flDiameter))
        return pipe_msg::E_PIPE_DIFFERS_FROM_PREVIOUS;
    return 0;
}

RegressionEntry MakeRegressionEntry(float timeDelay, std::span<const PipeSegment> pipe, int detectionRange,
                                    std::span<const std::uint8_t> documentHead, const std::filesystem::path& file)
{
    RegressionEntry entry{};
    entry.flTimeDelay = timeDelay;
    entry.flPipeLength = GetTotalPipeLength(pipe);
    entry.bIncluded = 1;
    entry.nDetectionRange = static_cast<std::uint8_t>(detectionRange);
    // One copy fills DateText through UserReference: 13 + 13 + 60 + 180 + 60 = 326 bytes, ending
    // where FileName starts. A shorter head leaves the rest zero.
    std::memcpy(entry.DateText, documentHead.data(), std::min(documentHead.size(), DOCUMENT_DETAILS_BYTES));
    std::string name = file.stem().string();
    const auto first = name.find_first_not_of(' ');
    const auto last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    // At most 256 of the 257 bytes are filled, so the zeroed entry keeps a terminator.
    std::memcpy(entry.FileName, name.data(), utf8_prefix(name, sizeof entry.FileName));
    return entry;
}

// Excluded entries count towards the scale as well, so excluding a point does not rescale the
// plot.
RegressionPlotScale GetRegressionPlotScale(const RegressionDataSet& set)
{
    RegressionPlotScale scale;
    int range = 0;
    float longest = 0.0f;
    const int count = std::min(set.nEntryCount, MAX_REGRESSION_ENTRIES);
    for (int i = 0; i < count; ++i) {
        range = std::max<int>(range, set.Entries[i].nDetectionRange);
        const float length = set.Entries[i].flPipeLength;
        // A length from a damaged file must not make the scale infinite.
        if (std::isfinite(length) && length > longest)
            longest = length;
    }
    if (range == 0) {
        scale.flDelaySpan = 0.8f;
        scale.nDelayTickMs = 50;
        scale.nDelayEndLabelMs = 400;
    } else if (range == 1) {
        scale.flDelaySpan = 2.5f;
        scale.nDelayTickMs = 125;
        scale.nDelayEndLabelMs = 1300;
    } else {
        scale.flDelaySpan = 4.2f;
        scale.nDelayTickMs = 300;
        scale.nDelayEndLabelMs = 2100;
    }
    float R = longest;
    // The multiple must be strictly greater: 220 gives 300, and 300 gives 400. From 4900 upwards
    // no multiple tried is greater, and the longest length itself is the range.
    for (int multiple = 100; multiple < 5000; multiple += 100) {
        if (static_cast<float>(multiple) > longest) {
            R = static_cast<float>(multiple);
            break;
        }
    }
    scale.flLengthRange = std::max(R, 200.0f);
    scale.flLengthTick = scale.flLengthRange < 500.0f ? 50.0f
                         : scale.flLengthRange < 1000.0f ? 100.0f
                                                         : scale.flLengthRange / 10.0f;
    return scale;
}

std::optional<RegressionLine> GetRegressionLine(const RegressionDataSet& set, const RegressionPlotScale& scale)
{
    if (set.IncludedCount() < 2)
        return std::nullopt;
    const float slope = set.flSlope;
    const float intercept = set.flIntercept;
    const float R = scale.flLengthRange;
    // With slope 1200, intercept 100, span 0.8 and range 300, the left end at -0.4 s gives -380 m
    // and moves to L = 0 at about -0.083 s; the right end at 0.4 s gives 580 m and moves to L =
    // 300 at about 0.167 s.
    auto end = [&](float t, float& delay, float& length) {
        delay = t;
        length = slope * t + intercept;
        if (length > 0.0f && length < R)
            return;
        const float target = length <= 0.0f ? 0.0f : R;
        delay = slope != 0.0f ? (target - intercept) / slope : set.Entries[0].flTimeDelay;
        length = target;
    };
    RegressionLine line{};
    end(-scale.flDelaySpan / 2.0f, line.flDelay1, line.flLength1);
    end(scale.flDelaySpan / 2.0f, line.flDelay2, line.flLength2);
    return line;
}

std::optional<int> RegressionPlotColumn(float t, float delaySpan, int areaWidth, int margin)
{
    // Written as a negated comparison so that a NaN span is refused along with zero and negative
    // ones.
    if (!std::isfinite(t) || !(delaySpan > 0.0f))
        return std::nullopt;
    const double plotWidth = areaWidth - 2 * margin;
    // With width 500, margin 50 and span 0.8, a delay of 0.2 s lands at 400 / 800 x 200 + 250 =
    // 350.
    const double column = plotWidth / (delaySpan * 1000.0) * (t * 1000.0) + areaWidth / 2.0;
    // Clamped while still a double, because converting an out-of-range value to int is undefined.
    return static_cast<int>(std::clamp(column, -1.0 * areaWidth, 2.0 * areaWidth));
}

std::optional<int> RegressionPlotRow(float L, float lengthRange, int top, int bottom)
{
    if (!std::isfinite(L) || !(lengthRange > 0.0f))
        return std::nullopt;
    const double height = bottom - top;
    // Rows grow downwards, so L = 0 falls on `bottom` and L = lengthRange on `top`. Between 100
    // and 300 with range 200, a length of 50 falls on row 250.
    const double row = bottom - height / lengthRange * L;
    return static_cast<int>(std::clamp(row, top - 2 * height, bottom + 2 * height));
}

// The slope's sign is dropped. 1200 m/s shows as about 3937 in feet per second, or 3.937 per
// millisecond.
std::string FormatRegressionVelocity(float slope, bool imperial, bool milliseconds)
{
    double v = std::fabs(static_cast<double>(slope)) * (imperial ? FEET_PER_METRE : 1.0);
    if (milliseconds)
        v /= 1000.0;
    return format("%f", static_cast<float>(v));
}

// The intercept is twice the distance, hence the 0.5: 100 m shows as 50 m, or about 164 ft.
std::string FormatRegressionDistance(float intercept, bool imperial)
{
    return format("%f", static_cast<float>(intercept * 0.5 * (imperial ? FEET_PER_METRE : 1.0)));
}

std::string FormatEntryDelay(float timeDelay, bool milliseconds)
{
    return format("%f", milliseconds ? timeDelay * 1000.0 : timeDelay);
}

std::string FormatEntryLength(float pipeLength, bool imperial)
{
    return format("%0.2f", imperial ? pipeLength * FEET_PER_METRE : pipeLength);
}

// LoadData does not check that a name is terminated, so the scan also stops at the end of the
// field.
std::string EntryFileName(const RegressionEntry& entry)
{
    std::size_t n = 0;
    while (n < sizeof entry.FileName && entry.FileName[n] != 0)
        ++n;
    return std::string(entry.FileName, n);
}

}  // namespace vex2
