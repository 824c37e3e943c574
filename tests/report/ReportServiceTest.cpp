/*
 * Checks ReportService's scan and rename report writers byte for byte, against golden files or
 * literal text, along with its date formatting and the save panel's name-and-format helpers. The
 * helpers row and scanRows build IndexedFile fixtures with fixed paths and times, so the generated
 * text never varies between runs. Each test calls ReportService's static functions directly and
 * keeps no state, so the tests can run in any order.
 */
#include "ReportTestSupport.h"

#include "report/ReportService.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess {
namespace {

using test::readGolden;
using test::utc;
using Status = SourceFileRenamer::RenameVerification::VerificationStatus;

// Builds one scan record under the root "/data/My Files". hasIssues follows from issueCount > 0
// and needsRename from whether a proposal is given, so a row with no proposal reads as needing no
// rename.
IndexedFile row(std::string relativePath, bool isDirectory, int issueCount, std::optional<std::string> issueTypes,
    std::optional<std::string> proposedRename)
{
    IndexedFile file;
    file.relativePath = std::move(relativePath);
    // The Full Path column comes from this field, so a name that is not UTF-8 shows its \xhh form
    // in both columns, as the test on such paths checks.
    file.path = "/data/My Files/" + file.relativePath;
    file.isDirectory = isDirectory;
    file.issueCount = issueCount;
    file.hasIssues = issueCount > 0;
    file.issueTypes = std::move(issueTypes);
    file.proposedRename = std::move(proposedRename);
    file.needsRename = file.proposedRename.has_value();
    // The 750 milliseconds here are dropped in the output, because dates are written in whole
    // seconds (see DatesAreUtcWholeSeconds).
    file.firstSeen = utc(2026, 12, 9, 9, 30, 0, 750);
    file.lastScanned = utc(2026, 12, 10, 18, 5, 9);
    file.scanRoot = "/data/My Files";
    return file;
}

// Four rows that cover the quoting and the optional fields: a name with a
// double quote, a comma and a line break; a folder without issue types or
// proposal; entries with details in parentheses; a name that is not UTF-8.
std::vector<IndexedFile> scanRows()
{
    // The golden files hold these rows in this order, so adding, removing or reordering a row
    // means regenerating both scan-report files.
    return {
        row("notes/say \"hi\", then\nleave.txt", false, 1, "illegalCharacters", "notes/say _hi_, then_leave.txt"),
        row("Archive", true, 0, std::nullopt, std::nullopt),
        row("long/name.txt", false, 2,
            "filenameTooLong(300/255),filenameUnresolvable(No character fits in 3-byte base budget)", std::nullopt),
        row("caf\xe9 menu.txt", false, 1, "encodingTransformed", "caf\xc3\xa9 menu.txt"),
    };
}

TEST(ScanReport, CsvIsByteExact)
{
    const std::string csv = ReportService::generateCSVReport(scanRows());
    EXPECT_EQ(csv, readGolden("scan-report.csv"));
    // The output holds valid UTF-8 even though the last row's name does not, because each invalid
    // byte is written as the text \xhh.
    EXPECT_TRUE(text::isValidUtf8(csv));
}

TEST(ScanReport, JsonIsByteExact)
{
    // The scan root is passed apart from the rows, and the 999 ms in generatedAt are cut off like
    // every other date.
    const std::string json
        = ReportService::generateJSONReport(scanRows(), "/data/My Files", utc(2026, 12, 10, 18, 6, 0, 999));
    EXPECT_EQ(json, readGolden("scan-report.json"));
    EXPECT_TRUE(text::isValidUtf8(json));
}

TEST(ScanReport, NoRowsGiveTheHeaderAloneAndAnEmptyIssueList)
{
    // With no rows, the CSV is just the nine quoted header cells, with no newline after them.
    EXPECT_EQ(ReportService::generateCSVReport({}),
        R"("Path","Full Path","Is Directory","Issue Count","Issue Types","Needs Rename",)"
        R"("Proposed Rename","First Seen","Last Scanned")");
    // This literal shows the JSON style that every report here shares: keys in alphabetical order,
    // a two-space indent, " : " between key and value, and each "/" escaped as "\/".
    EXPECT_EQ(ReportService::generateJSONReport({}, "/r", utc(2026, 1, 2, 3, 4, 5)),
        "{\n  \"generatedAt\" : \"2026-01-02T03:04:05Z\",\n  \"issues\" : [],\n  \"scanRoot\" : \"\\/r\",\n"
        "  \"totalIssues\" : 0\n}");
}

TEST(RenameReportWriters, TwoRenamedPairsGiveFourCsvLines)
{
    RenameReport report;
    report.renamed = {{"a:b.txt", "a_b.txt"}, {"dir/x?.txt", "dir/x_.txt"}};
    // Each line starts a section with a "# Renamed Files" title and its header, and every field is
    // quoted. Lines are joined with "\n", and the last line has no newline after it.
    EXPECT_EQ(ReportService::generateRenameReportCSV(report),
        "# Renamed Files\n"
        "\"Original Path\",\"New Path\"\n"
        "\"a:b.txt\",\"a_b.txt\"\n"
        "\"dir/x?.txt\",\"dir/x_.txt\"");
}

TEST(RenameReportWriters, EveryEmptyListStillHasItsKeyAndZeroCount)
{
    RenameReport report;
    report.timestamp = utc(2026, 12, 9, 9, 30, 0);
    report.scanRoot = "/data";
    // historyPath is set but appears nowhere in the expected JSON, so this field is never written
    // to a report.
    report.historyPath = "/never/written.tshistory";
    EXPECT_EQ(ReportService::generateRenameReportJSON(report),
        "{\n"
        "  \"failed\" : [],\n"
        "  \"failedVerifications\" : [],\n"
        "  \"removedDirectories\" : [],\n"
        "  \"renamed\" : [],\n"
        "  \"scanRoot\" : \"\\/data\",\n"
        "  \"summary\" : {\n"
        "    \"failed\" : 0,\n"
        "    \"failedVerification\" : 0,\n"
        "    \"removedDirectories\" : 0,\n"
        "    \"renamed\" : 0\n"
        "  },\n"
        "  \"timestamp\" : \"2026-12-09T09:30:00Z\"\n"
        "}");
    // In the CSV an empty report keeps only the Renamed section. Later sections appear only when
    // they have records, as the next test shows.
    EXPECT_EQ(ReportService::generateRenameReportCSV(report), "# Renamed Files\n\"Original Path\",\"New Path\"");
}

TEST(RenameReportWriters, BothExistIsWrittenWithItsTokenAndDescription)
{
    RenameReport report;
    report.timestamp = utc(2026, 12, 9, 9, 30, 0);
    report.scanRoot = "/data";
    // Status::both is written as the token "bothExist" with a fixed description. The em dash in
    // that description passes through unescaped in both formats.
    report.failedVerifications = {{"Old.txt", "old.txt", Status::both}};
    const std::string description = "Both original and target exist — the original was not removed. Manually "
                                    "delete the original if the target is correct.";

    // An empty line comes before each later section, which gives the "\n\n" before "# Failed
    // Verifications".
    EXPECT_EQ(ReportService::generateRenameReportCSV(report),
        "# Renamed Files\n\"Original Path\",\"New Path\"\n\n# Failed Verifications\n"
        "\"Original Path\",\"Target Path\",\"Status\",\"Description\"\n"
        "\"Old.txt\",\"old.txt\",\"bothExist\",\""
            + description + "\"");
    const std::string json = ReportService::generateRenameReportJSON(report);
    // Keys inside each record are sorted too: description, originalPath, status, targetPath.
    EXPECT_NE(json.find("    {\n      \"description\" : \"" + description
                  + "\",\n      \"originalPath\" : \"Old.txt\",\n      \"status\" : \"bothExist\",\n"
                    "      \"targetPath\" : \"old.txt\"\n    }"),
        std::string::npos)
        << json;
    // The summary count is named "failedVerification", while the list key is
    // "failedVerifications". Both names have to stay exactly as written.
    EXPECT_NE(json.find("\"failedVerification\" : 1,"), std::string::npos) << json;
}

// Every section, hostile names and a name that is not UTF-8, in both formats.
TEST(RenameReportWriters, FullReportIsByteExact)
{
    RenameReport report;
    report.timestamp = utc(2026, 12, 9, 9, 30, 0, 500);
    // The quotes in the root test JSON escaping. The golden files hold the exact bytes, so any
    // change to how text is escaped fails here.
    report.scanRoot = "/data/\"quoted\" root";
    report.renamed = {{"a:b.txt", "a_b.txt"}, {"r\xe9sum\xe9.pdf", "r\xc3\xa9sum\xc3\xa9.pdf"}};
    report.failed = {{"locked, really.txt", "Permission denied: \"locked, really.txt\""}};
    report.failedVerifications = {{"gone.txt", "gone_.txt", Status::targetMissing},
        {"stuck.txt", "stuck_.txt", Status::sourceStillExists}};
    report.removedDirectories = {"empty\tdir", "old/empty"};
    EXPECT_EQ(ReportService::generateRenameReportCSV(report), readGolden("rename-report.csv"));
    EXPECT_EQ(ReportService::generateRenameReportJSON(report), readGolden("rename-report.json"));
}

// A name that is not UTF-8 is written with \xhh for each invalid byte: it
// never reads as its valid twin beside it, and its re-encoding never reads
// as a rename to the same name.
TEST(RenameReportWriters, PathsThatAreNotUtf8NeverReadAsAnotherPath)
{
    RenameReport report;
    report.timestamp = utc(2026, 12, 9, 9, 30, 0);
    report.scanRoot = "/data";
    // Both originals hold the same invalid byte. One maps to a new name and one to the same name
    // spelled in valid UTF-8, so an unescaped byte would make them look like a collision or a
    // rename to itself.
    report.renamed = {{"twin/caf\xe9.txt", "twin/caf\u00E9_1.txt"}, {"legacy/caf\xe9.txt", "legacy/caf\u00E9.txt"}};
    EXPECT_EQ(ReportService::generateRenameReportCSV(report),
        "# Renamed Files\n\"Original Path\",\"New Path\"\n"
        "\"twin/caf\\xe9.txt\",\"twin/caf\u00E9_1.txt\"\n"
        "\"legacy/caf\\xe9.txt\",\"legacy/caf\u00E9.txt\"");
    const std::string json = ReportService::generateRenameReportJSON(report);
    // JSON escapes the backslash of \xhh again, so the decoded string is the four characters \xe9
    // and not the byte.
    EXPECT_NE(json.find("      \"newPath\" : \"twin\\/caf\u00E9_1.txt\",\n      \"originalPath\" : \"twin\\/caf\\\\xe9.txt\"\n"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find("      \"newPath\" : \"legacy\\/caf\u00E9.txt\",\n      \"originalPath\" : \"legacy\\/caf\\\\xe9.txt\"\n"),
        std::string::npos)
        << json;

    // In the scan report, beside the valid twin.
    const std::vector<IndexedFile> rows {row("twin/caf\u00E9.txt", false, 1, "collision", std::nullopt),
        row("twin/caf\xe9.txt", false, 2, "encodingTransformed,collision", "twin/caf\u00E9_1.txt")};
    const std::string csv = ReportService::generateCSVReport(rows);
    // Only text is quoted in the scan CSV. The booleans and counts stay bare, as the unquoted
    // false,1 shows.
    EXPECT_NE(csv.find("\n\"twin/caf\u00E9.txt\",\"/data/My Files/twin/caf\u00E9.txt\",false,1,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n\"twin/caf\\xe9.txt\",\"/data/My Files/twin/caf\\xe9.txt\",false,2,"), std::string::npos) << csv;
}

TEST(ReportService, JsonErrorDocumentIsTheFixedText)
{
    EXPECT_EQ(ReportService::kJsonErrorDocument, "{\"error\": \"Failed to generate JSON\"}");
    // The size check makes sure the fallback text has no extra bytes, such as a trailing newline.
    EXPECT_EQ(ReportService::kJsonErrorDocument.size(), 36u);
}

TEST(ReportService, DatesAreUtcWholeSeconds)
{
    struct Case {
        std::chrono::system_clock::time_point time;
        const char* expected;
    };
    // Fractions are dropped and never rounded: 23:59:59.999 stays on :59. The pre-epoch case
    // floors to the earlier second, so 23:59:59.400 in 1969 gives 23:59:59 and not
    // 1970-01-01T00:00:00.
    const Case cases[] = {
        {utc(2026, 12, 9, 9, 30, 0), "2026-12-09T09:30:00Z"},
        {utc(2026, 12, 31, 23, 59, 59, 999), "2026-12-31T23:59:59Z"},
        {utc(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
        {utc(1969, 12, 31, 23, 59, 59, 400), "1969-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ReportService::formatDate(c.time), c.expected);
    }
}

// The format pop-up gives the typed name the new format's extension: only a
// ".json" or ".csv" at its end is replaced, any other ending is part of the
// name, and an extension alone takes the default name before it.
TEST(ReportService, AFormatChangeGivesTheNameItsExtension)
{
    using Format = AppSettings::ReportFormat;
    struct Case {
        const char* name;
        Format format;
        const char* expected;
    };
    // Extensions match without regard to case and only in the last path component. "REP1.CSV" with
    // csv is left as it is, but with json it becomes "REP1.json". "dir.csv/name" only gains
    // ".json". An empty name and "dir/" stay unchanged.
    const Case cases[] = {
        {"my.report.csv", Format::json, "my.report.json"},
        {"rename-report.json", Format::csv, "rename-report.csv"},
        {"scan-2026.12.12", Format::json, "scan-2026.12.12.json"},
        {"scan-2026.12.12.csv", Format::json, "scan-2026.12.12.json"},
        {"2026.12 export", Format::csv, "2026.12 export.csv"},
        {"rep1.txt", Format::csv, "rep1.txt.csv"},
        {"rep1.jsonl", Format::json, "rep1.jsonl.json"},
        {"rep1.csv.json", Format::csv, "rep1.csv.csv"},
        {"name", Format::csv, "name.csv"},
        {"name.", Format::json, "name.json"},
        {"REP1.CSV", Format::csv, "REP1.CSV"},
        {"REP1.CSV", Format::json, "REP1.json"},
        {".csv", Format::json, "rename-report.json"},
        {".CSV", Format::csv, "rename-report.csv"},
        {"dir/.json", Format::json, "dir/rename-report.json"},
        {".hidden", Format::csv, ".hidden.csv"},
        {"dir.v2/name", Format::json, "dir.v2/name.json"},
        {"dir.csv/name", Format::json, "dir.csv/name.json"},
        {"", Format::csv, ""},
        {"dir/", Format::csv, "dir/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the default name, used when the last component is an extension
        // alone, as with ".csv" becoming "rename-report.json".
        EXPECT_EQ(ReportService::nameWithExtension(c.name, c.format, "rename-report"), c.expected);
    }
}

// The save panel's name and format always agree: a typed ".json" or ".csv"
// picks its format, any other name is kept whole and takes the extension of
// the format shown, and an extension alone names a visible file.
TEST(ReportService, TheSavedNameAndFormatAgree)
{
    using Format = AppSettings::ReportFormat;
    struct Case {
        const char* name;
        Format shown;
        const char* saved;
        Format written;
    };
    // A typed extension wins over the format shown: "rep1.csv" with json shown is saved as is and
    // written as CSV. An unknown ending such as ".jsonl" is kept as part of the name and gains the
    // shown extension.
    const Case cases[] = {
        {"scan-2026.12.12", Format::json, "scan-2026.12.12.json", Format::json},
        {"scan-2026.12.12", Format::csv, "scan-2026.12.12.csv", Format::csv},
        {"rep1.csv", Format::json, "rep1.csv", Format::csv},
        {"rep1.json", Format::csv, "rep1.json", Format::json},
        {"REP1.CSV", Format::json, "REP1.CSV", Format::csv},
        {"rep1.Json", Format::csv, "rep1.Json", Format::json},
        {"my.report.json", Format::json, "my.report.json", Format::json},
        {"rep1", Format::json, "rep1.json", Format::json},
        {"rep1.txt", Format::csv, "rep1.txt.csv", Format::csv},
        {"rep1.csv.txt", Format::json, "rep1.csv.txt.json", Format::json},
        {"rep1.", Format::json, "rep1.json", Format::json},
        {"rep1.jsonl", Format::json, "rep1.jsonl.json", Format::json},
        {".csv", Format::json, "tessaline-report.csv", Format::csv},
        {".JSON", Format::csv, "tessaline-report.json", Format::json},
        {"/home/me/Reports/.csv", Format::json, "/home/me/Reports/tessaline-report.csv", Format::csv},
        {"dir.csv/rep1", Format::json, "dir.csv/rep1.json", Format::json},
        {"/home/me/Reports/rep1.CSV", Format::json, "/home/me/Reports/rep1.CSV", Format::csv},
        {"", Format::csv, "", Format::csv},
        {"2026.12 export", Format::csv, "2026.12 export.csv", Format::csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // NamedFormat is compared as a whole, so each case fails if either the saved name or the
        // written format differs.
        EXPECT_EQ(ReportService::agreeingNameAndFormat(c.name, c.shown, "tessaline-report"),
            (ReportService::NamedFormat {c.saved, c.written}));
    }
}

}  // namespace
}  // namespace tess
