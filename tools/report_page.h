// The report's page drawn as a PDF (Qt's PDF writer), and the command that
// makes it: kcdtool report FILE.kcd|FILE.kc3 --pdf OUT.pdf [--lang zh|en].
//
// The only part of kcdtool that uses Qt (Gui). Text goes into the PDF as text
// in an embedded subset of the instrument's CJK font, so that Chinese can be
// searched and copied. Works without a display: a QGuiApplication is made for
// the command only, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise. Called from kcdtool's main thread, once per run.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report.h"

namespace vex2::tools {

// The whole PDF of `page`, or an error text (the font cannot be loaded). Needs
// a QGuiApplication.
std::optional<std::string> RenderReportPdf(const ReportPage& page, std::vector<std::uint8_t>& pdf);

// `args` as RunKcdtool takes them, starting with "report". Exit statuses and
// messages as the other commands; nothing goes to `out` (the PDF is the answer).
int RunReport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vex2::tools
