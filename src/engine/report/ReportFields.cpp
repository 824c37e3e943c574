/*
 * Turns raw report text into fields that can be shown and written to CSV. Paths that are not valid
 * UTF-8 are replaced by a display form. Text whose first character a spreadsheet reads as a
 * formula, or that already starts with an apostrophe, gets an apostrophe in front.
 */
#include "report/ReportFields.h"

#include "text/Text.h"

#include <ctime>

namespace tess {

std::string_view ReportFields::shown(std::string_view text, std::string& storage)
{
    if (text::isValidUtf8(text)) {
        return text;
    }
    // The returned view points into `storage`, so it stays valid only while `storage` is alive and
    // unchanged.
    storage = text::displayPath(text);
    return storage;
}

bool ReportFields::readsAsFormula(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool ReportFields::needsApostrophe(std::string_view text)
{
    // A leading apostrophe is doubled as well; otherwise the spreadsheet would take the text's own
    // apostrophe as the prefix and hide it.
    return readsAsFormula(text) || (!text.empty() && text.front() == '\'');
}

void ReportFields::appendCsvText(std::string& out, std::string_view field, std::string& storage)
{
    const std::string_view text = shown(field, storage);
    out += '"';
    if (needsApostrophe(text)) {
        out += '\'';
    }
    std::size_t start = 0;
    // Each quote is copied, then written again to double it. For example, `a"b` becomes `"a""b"`,
    // and `=x` becomes `"'=x"`.
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', start)) {
        out.append(text, start, quote + 1 - start);
        out += '"';
        start = quote + 1;
    }
    out.append(text, start, text.size() - start);
    out += '"';
}

ReportFields::Date::Date(TimePoint time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    // `strftime` returns 0 when the text does not fit, so `m_length` is 0 in that case.
    m_length = std::strftime(m_text, sizeof m_text, "%Y-%m-%dT%H:%M:%SZ", &tm);
}

}  // namespace tess
