/*
 * Builds the scan and rename reports as JSON or CSV and saves them to disk. Every report is
 * written into a ReportOutput. The in-memory generators use a default ReportOutput and return its
 * collected text. The file writers instead build the ReportOutput on the descriptor that
 * AtomicFile::write hands to their fill function. Rename reports go through writeRenameReport,
 * which picks writeRenameCsv or RenameJson. Scan reports go through ScanReportWriter: one add per
 * file, then finish. writeFile chooses the new file's mode before AtomicFile::write runs.
 */
#include "report/ReportService.h"

#include "core/AtomicFile.h"
#include "report/JsonWriter.h"
#include "report/ReportFields.h"
#include "report/ScanReportWriter.h"
#include "report/VerificationStatusText.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>

namespace tess {

namespace {

using Verification = SourceFileRenamer::RenameVerification;
using ReportFormat = AppSettings::ReportFormat;

// Only A-Z in `text` is folded, so `lower` must already be lowercase: "JSON" matches "json", but
// "json" never matches "JSON". Other bytes, non-ASCII included, must match exactly.
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The report format whose extension ends `component`, with its dot.
std::optional<ReportFormat> formatOfExtension(std::string_view component)
{
    // Tries json, then csv. For "Report.CSV" with "csv": 10-3-1 = 6, component[6] is '.', and
    // "CSV" folds to "csv", so the result is csv. The size must exceed the extension's, so ".csv"
    // still matches while "csv" alone does not.
    for (const ReportFormat known : {ReportFormat::json, ReportFormat::csv}) {
        const std::string_view extension = ReportService::fileExtension(known);
        if (component.size() > extension.size() && component[component.size() - extension.size() - 1] == '.'
            && equalsIgnoringAsciiCase(component.substr(component.size() - extension.size()), extension)) {
            return known;
        }
    }
    return std::nullopt;
}

// The rename report as JSON: seven keys in ascending order.
class RenameJson {
public:
    explicit RenameJson(ReportOutput& out)
        : m_out(out)
        , m_json(out.buffer())
    {
    }

    // Writes the seven keys in ascending order, and calls recordDone once after each array entry
    // closes. The summary counts are the sizes of the same four lists.
    void write(const RenameReport& report)
    {
        m_json.beginObject();
        m_json.key("failed");
        m_json.beginArray();
        for (const auto& failure : report.failed) {
            m_json.beginObject();
            member("error", failure.error);
            member("path", failure.path);
            m_json.endObject();
            m_out.recordDone();
        }
        m_json.endArray();
        m_json.key("failedVerifications");
        m_json.beginArray();
        for (const Verification& verification : report.failedVerifications) {
            m_json.beginObject();
            member("description", VerificationStatusText::text(verification));
            member("originalPath", verification.originalPath);
            member("status", VerificationStatusText::token(verification.status));
            member("targetPath", verification.targetPath);
            m_json.endObject();
            m_out.recordDone();
        }
        m_json.endArray();
        m_json.key("removedDirectories");
        m_json.beginArray();
        for (const std::string& folder : report.removedDirectories) {
            m_json.string(ReportFields::shown(folder, m_storage));
            m_out.recordDone();
        }
        m_json.endArray();
        m_json.key("renamed");
        m_json.beginArray();
        for (const auto& pair : report.renamed) {
            m_json.beginObject();
            member("newPath", pair.newPath);
            member("originalPath", pair.originalPath);
            m_json.endObject();
            m_out.recordDone();
        }
        m_json.endArray();
        member("scanRoot", report.scanRoot);
        m_json.key("summary");
        m_json.beginObject();
        count("failed", report.failed.size());
        count("failedVerification", report.failedVerifications.size());
        count("removedDirectories", report.removedDirectories.size());
        count("renamed", report.renamed.size());
        m_json.endObject();
        m_json.key("timestamp");
        m_json.string(ReportFields::Date(report.timestamp).view());
        m_json.endObject();
        // When the writer reports the document incomplete, the output is restarted and
        // kJsonErrorDocument is written in place of the partial text.
        if (!m_json.complete()) {
            m_out.restart();
            m_out.buffer() += ReportService::kJsonErrorDocument;
        }
    }

private:
    // Passes each value through shown, so text that is not UTF-8 is written in its display form.
    // m_storage backs that view and is overwritten by the next member call, which is why the view
    // is written at once.
    void member(std::string_view key, std::string_view value)
    {
        m_json.key(key);
        m_json.string(ReportFields::shown(value, m_storage));
    }
    // Sizes are cast to int64 because that is the type JsonWriter::number takes.
    void count(std::string_view key, std::size_t value)
    {
        m_json.key(key);
        m_json.number(static_cast<std::int64_t>(value));
    }

    ReportOutput& m_out;
    JsonWriter m_json;
    std::string m_storage;
};

// The rename report as sectioned CSV.
void writeRenameCsv(const RenameReport& report, ReportOutput& output)
{
    // `storage` is reused by every field. Each row begins with '\n' and sections are separated by
    // "\n\n", so no newline follows the last line. The Renamed header is written even when the
    // report has no renamed entries.
    std::string storage;
    std::string& out = output.buffer();
    const auto field = [&](std::string_view text) { ReportFields::appendCsvText(out, text, storage); };
    out += "# Renamed Files\n\"Original Path\",\"New Path\"";
    for (const auto& pair : report.renamed) {
        out += '\n';
        field(pair.originalPath);
        out += ',';
        field(pair.newPath);
        output.recordDone();
    }
    if (!report.failed.empty()) {
        out += "\n\n# Failed Renames\n\"Path\",\"Error\"";
        for (const auto& failure : report.failed) {
            out += '\n';
            field(failure.path);
            out += ',';
            field(failure.error);
            output.recordDone();
        }
    }
    if (!report.failedVerifications.empty()) {
        out += "\n\n# Failed Verifications\n\"Original Path\",\"Target Path\",\"Status\",\"Description\"";
        for (const Verification& verification : report.failedVerifications) {
            out += '\n';
            field(verification.originalPath);
            out += ',';
            field(verification.targetPath);
            out += ',';
            field(VerificationStatusText::token(verification.status));
            out += ',';
            field(VerificationStatusText::text(verification));
            output.recordDone();
        }
    }
    if (!report.removedDirectories.empty()) {
        out += "\n\n# Removed Directories\n\"Path\"";
        for (const std::string& folder : report.removedDirectories) {
            out += '\n';
            field(folder);
            output.recordDone();
        }
    }
}

// Any format other than csv produces JSON.
void writeRenameReport(const RenameReport& report, ReportFormat format, ReportOutput& out)
{
    if (format == ReportFormat::csv) {
        writeRenameCsv(report, out);
    } else {
        RenameJson(out).write(report);
    }
}

// Calls finish before takeText, so that whatever the output still holds is included in the
// returned text.
std::string collected(ReportOutput& out)
{
    out.finish();
    return out.takeText();
}

// The umask, read without changing it (umask(2) can only set it).
mode_t currentUmask()
{
    // Reads the "Umask:" line as octal. For example, "Umask:\t0022" leaves "\t0022" after
    // substr(6); stoul skips the tab and gives 022. A missing file, a missing line or an
    // unparsable value all fall back to 022.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (...) {
                break;
            }
        }
    }
    return 022;
}

}  // namespace

std::string ReportService::formatDate(TimePoint time)
{
    // Copies the Date's view, which points into a temporary, into an owned string.
    return std::string(ReportFields::Date(time).view());
}

std::string_view ReportService::fileExtension(ReportFormat format)
{
    // Every format other than csv maps to "json".
    return format == ReportFormat::csv ? "csv" : "json";
}

std::string ReportService::nameWithExtension(std::string_view name, ReportFormat format, std::string_view defaultName)
{
    // A non-empty name that does not end in '/' has a non-empty last component, so base.back()
    // further down is valid.
    if (name.empty() || name.back() == '/') {
        return std::string(name);
    }
    const std::size_t slash = name.rfind('/');
    const std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = name.substr(componentStart);
    const std::string_view extension = fileExtension(format);
    std::string_view base = component;
    // Some traces. "out/scan.JSON" with json: base is "scan" and the format matches, so the name
    // is returned as typed. With csv it becomes "out/scan.csv". "scan." with csv drops the dot and
    // gives "scan.csv".
    if (const std::optional<ReportFormat> typed = formatOfExtension(component)) {
        base.remove_suffix(fileExtension(*typed).size() + 1);
        if (*typed == format && !base.empty()) {
            return std::string(name);
        }
    } else if (base.back() == '.') {
        base.remove_suffix(1);
    }
    // Reached for a component such as ".json" or ".", whose base is empty. For example, ".csv"
    // with json gives defaultName + ".json".
    if (base.empty()) {
        base = defaultName;
    }
    std::string out(name.substr(0, componentStart));
    out += base;
    out += '.';
    out += extension;
    return out;
}

ReportService::NamedFormat ReportService::agreeingNameAndFormat(std::string_view name, ReportFormat shown,
    std::string_view defaultName)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view component = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // "notes.CSV" with shown json yields csv and keeps "notes.CSV". "notes" with shown csv keeps
    // csv and gives "notes.csv".
    const ReportFormat format = formatOfExtension(component).value_or(shown);
    return {nameWithExtension(name, format, defaultName), format};
}

std::string ReportService::generateJSONReport(const std::vector<IndexedFile>& files, std::string_view scanRoot,
    TimePoint generatedAt)
{
    ReportOutput out;
    ScanReportWriter writer(ReportFormat::json, out, scanRoot, generatedAt);
    for (const IndexedFile& file : files) {
        writer.add(file);
    }
    writer.finish();
    return collected(out);
}

std::string ReportService::generateCSVReport(const std::vector<IndexedFile>& files)
{
    ReportOutput out;
    // Reserves about 256 bytes per file plus 128 for the header. This only sets capacity and does
    // not limit the size. The CSV writer gets an empty scanRoot and a default TimePoint, which the
    // CSV format does not use.
    out.buffer().reserve(files.size() * 256 + 128);
    ScanReportWriter writer(ReportFormat::csv, out, {}, {});
    for (const IndexedFile& file : files) {
        writer.add(file);
    }
    writer.finish();
    return collected(out);
}

std::string ReportService::generateRenameReportJSON(const RenameReport& report)
{
    ReportOutput out;
    writeRenameReport(report, ReportFormat::json, out);
    return collected(out);
}

std::string ReportService::generateRenameReportCSV(const RenameReport& report)
{
    ReportOutput out;
    writeRenameReport(report, ReportFormat::csv, out);
    return collected(out);
}

Status ReportService::writeReportFile(const std::string& path, std::string_view text)
{
    return writeFile(path, [text](int fd) { return AtomicFile::writeAll(fd, text); });
}

Status ReportService::writeScanReportFile(const std::string& path, ReportFormat format, std::string_view scanRoot,
    const FileSource& forEachFile, TimePoint generatedAt)
{
    return writeFile(path, [&](int fd) {
        ReportOutput out(fd);
        ScanReportWriter writer(format, out, scanRoot, generatedAt);
        // Returning the error from the fill skips writer.finish and out.finish, and the error
        // becomes writeFile's result.
        if (!forEachFile([&writer](const IndexedFile& file) { writer.add(file); })) {
            return Status(Error {kAppErrorDomain, -1, "the items of the index could not all be read"});
        }
        writer.finish();
        return out.finish();
    });
}

Status ReportService::writeRenameReportFile(const std::string& path, ReportFormat format, const RenameReport& report)
{
    return writeFile(path, [&](int fd) {
        ReportOutput out(fd);
        writeRenameReport(report, format, out);
        return out.finish();
    });
}

Status ReportService::writeFile(const std::string& path, const std::function<Status(int fd)>& fill)
{
    // Resolves a symbolic link first, so that the link's target is replaced while the link itself
    // stays.
    const std::string target = AtomicFile::followLink(path);
    struct stat info { };
    // Default mode: 0666 less the umask, so a umask of 022 gives 0644. An existing regular file
    // keeps all 07777 bits, including setuid, setgid and sticky. If stat fails, or the path is not
    // a regular file, the default is used.
    mode_t mode = 0666 & ~currentUmask();
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        mode = info.st_mode & 07777;
    }
    return AtomicFile::write(target, fill, mode);
}

}  // namespace tess
