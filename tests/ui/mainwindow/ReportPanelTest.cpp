/*
 * These tests drive QtReportSavePanel through the Qt file dialog it opens, acting as a user would:
 * typing into the name field, pressing keys in the format combo, and pressing Save, Return or
 * Cancel. The fixture shows a parent window in the light palette and sends every callback answer
 * into a counter and an optional choice, so a test can wait for the answer and then inspect it.
 * The cases cover the opening title, name and filter, the extension rewrite when the format
 * changes, how a typed name and the format are reconciled on Save, the question about hidden
 * names, the remembered export folder, and silence once the panel is destroyed.
 */
#include "TempDir.h"
#include "TestEnvironment.h"
#include "WidgetTestSupport.h"

#include "ui/mainwindow/QtReportSavePanel.h"
#include "ui/widgets/AlertBox.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <memory>
#include <optional>

namespace tess {
namespace {

using ReportFormat = AppSettings::ReportFormat;

// Members are built in declaration order, so m_window exists before m_panel takes its address, and
// m_panel is destroyed before its parent window.
class ReportSavePanelTest : public ::testing::Test {
protected:
    // The panel is reviewed in the light palette; the program's stays as it was.
    ReportSavePanelTest()
        : m_palette(QApplication::palette())
    {
        QApplication::setPalette(theme::lightPalette());
        m_window.resize(900, 600);
        m_window.show();
    }
    // Puts back the palette captured at construction, because setPalette is application-wide and
    // would otherwise leak into later tests.
    ~ReportSavePanelTest() override { QApplication::setPalette(m_palette); }

    // Opens the panel in the temporary folder; the answer lands in m_answer.
    QFileDialog* open(const ReportSaveRequest& request, ReportFormat stored)
    {
        // Every answer, including a cancel that arrives as an empty optional, bumps m_answers;
        // tests wait on that count because the answer can come after accept() or reject() returns.
        m_panel.open(request, stored, [this](const std::optional<ReportSaveChoice>& choice) {
            ++m_answers;
            m_answer = choice;
        });
        QFileDialog* dialog = m_panel.dialog();
        EXPECT_NE(dialog, nullptr);
        // The suggested name is read before the move to the temporary folder and written back
        // afterwards, so the name stays as the panel set it and saved paths land in m_dir.
        const QString name = nameEdit(dialog)->text();
        dialog->setDirectory(QString::fromStdString(m_dir.path()));
        nameEdit(dialog)->setText(name);
        return dialog;
    }

    static QLineEdit* nameEdit(QFileDialog* dialog)
    {
        // The object name belongs to Qt's own widget-based dialog, so this lookup depends on the
        // panel using DontUseNativeDialog, which the first test checks.
        return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    // Picks the other format the way a user does, from the keyboard.
    static void chooseFormat(QFileDialog* dialog, ReportFormat format)
    {
        auto* popup = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(popup, nullptr);
        // The filters are ordered JSON then CSV, so Down moves to CSV at index 1 and Up moves to
        // JSON at index 0; the assertion confirms the combo really changed.
        QTest::keyClick(popup, format == ReportFormat::csv ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(popup->currentIndex(), format == ReportFormat::csv ? 1 : 0);
    }

    QPalette m_palette;
    test::TempDir m_dir;
    QWidget m_window;
    QtReportSavePanel m_panel {&m_window};
    int m_answers = 0;
    std::optional<ReportSaveChoice> m_answer;
};

TEST_F(ReportSavePanelTest, OpensOnTheStoredFormatWithTheRequestedTitleAndName)
{
    struct Case {
        ReportSaveRequest request;
        ReportFormat stored;
        const char* title;
        const char* name;
        const char* filter;
    };
    // In each case the selected filter and the name's extension both follow the stored format, not
    // the kind of report.
    const Case cases[] = {
        {ReportSaveRequest::renameReport(), ReportFormat::csv, "Export Rename Report", "rename-report.csv",
            "CSV (*.csv)"},
        {ReportSaveRequest::scanReport(), ReportFormat::json, "Export Report", "tessaline-report.json",
            "JSON (*.json)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_panel.open(c.request, c.stored, [](const std::optional<ReportSaveChoice>&) {});
        QFileDialog* dialog = m_panel.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog->labelText(QFileDialog::FileType), QStringLiteral("Format:"));
        EXPECT_EQ(dialog->nameFilters(), (QStringList {"JSON (*.json)", "CSV (*.csv)"}));
        EXPECT_EQ(dialog->selectedNameFilter(), QString::fromUtf8(c.filter));
        EXPECT_EQ(nameEdit(dialog)->text(), QString::fromUtf8(c.name));
        // Closes this dialog before the next case opens another one from the same panel.
        dialog->reject();
    }
}

TEST_F(ReportSavePanelTest, SwitchingTheFormatRewritesOnlyTheExtension)
{
    struct Case {
        const char* typed;
        ReportFormat from;
        ReportFormat to;
        const char* expected;
    };
    // Only the last extension is replaced, and a name with none gets one appended, as with "name"
    // becoming "name.json". A name that is only ".csv" has no base left, so the request's default
    // name "rename-report" is used.
    const Case cases[] = {
        {"my.report.csv", ReportFormat::csv, ReportFormat::json, "my.report.json"},
        {"my.report.json", ReportFormat::json, ReportFormat::csv, "my.report.csv"},
        {"name", ReportFormat::csv, ReportFormat::json, "name.json"},
        {".hidden", ReportFormat::json, ReportFormat::csv, ".hidden.csv"},
        {"scan-2026.12.12", ReportFormat::json, ReportFormat::csv, "scan-2026.12.12.csv"},
        {".csv", ReportFormat::csv, ReportFormat::json, "rename-report.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QFileDialog* dialog = open(ReportSaveRequest::renameReport(), c.from);
        nameEdit(dialog)->clear();
        QTest::keyClicks(nameEdit(dialog), QString::fromUtf8(c.typed));
        chooseFormat(dialog, c.to);
        EXPECT_EQ(nameEdit(dialog)->text(), QString::fromUtf8(c.expected));
        dialog->reject();
    }
}

TEST_F(ReportSavePanelTest, AnswersWithThePathAndTheFormatShownOrNothingWhenCancelled)
{
    QFileDialog* dialog = open(ReportSaveRequest::scanReport(), ReportFormat::csv);
    chooseFormat(dialog, ReportFormat::json);
    EXPECT_EQ(m_answers, 0);
    static_cast<QDialog*>(dialog)->accept();  // the Save button
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_answers == 1; }));
    ASSERT_TRUE(m_answer);
    EXPECT_EQ(m_answer->filePath, QString::fromStdString(m_dir / "tessaline-report.json"));
    // The same path is checked both as a QString and in byte form.
    EXPECT_EQ(m_answer->filePathBytes(), m_dir / "tessaline-report.json");
    EXPECT_EQ(m_answer->format, ReportFormat::json);

    // A name typed without extension gets the chosen format's.
    dialog = open(ReportSaveRequest::renameReport(), ReportFormat::json);
    chooseFormat(dialog, ReportFormat::csv);
    nameEdit(dialog)->setText(QStringLiteral("plain"));
    static_cast<QDialog*>(dialog)->accept();  // the Save button
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_answers == 2; }));
    ASSERT_TRUE(m_answer);
    EXPECT_EQ(m_answer->filePath, QString::fromStdString(m_dir / "plain.csv"));
    EXPECT_EQ(m_answer->format, ReportFormat::csv);

    // A cancel still produces an answer, which raises the count to 3 while leaving m_answer empty.
    dialog = open(ReportSaveRequest::renameReport(), ReportFormat::json);
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_answers == 3; }));
    EXPECT_FALSE(m_answer);
}

// On Save the typed name and the format agree: a typed ".csv" or ".json"
// picks its format, any other name is kept whole and gets the extension of
// the format shown, an extension alone names a visible file; a folder's name
// still opens the folder.
TEST_F(ReportSavePanelTest, SavingMakesTheNameAndTheFormatAgree)
{
    struct Case {
        const char* typed;
        ReportFormat shown;
        const char* saved;
        ReportFormat written;
    };
    // Traces: "rep3.txt" shown as CSV keeps ".txt" and gains ".csv" because txt is neither format.
    // In "a.csv.json" only the last extension counts, so JSON is written. "a." gains "csv" without
    // a second dot. The match is case-insensitive, so ".JSON" and ".CSV" are kept as typed.
    const Case cases[] = {
        {"rep1.csv", ReportFormat::json, "rep1.csv", ReportFormat::csv},
        {"rep2.JSON", ReportFormat::csv, "rep2.JSON", ReportFormat::json},
        {"rep3.txt", ReportFormat::csv, "rep3.txt.csv", ReportFormat::csv},
        {"scan-2026.12.12", ReportFormat::json, "scan-2026.12.12.json", ReportFormat::json},
        {".csv", ReportFormat::json, "rename-report.csv", ReportFormat::csv},
        {".json", ReportFormat::csv, "rename-report.json", ReportFormat::json},
        {"a.csv.json", ReportFormat::csv, "a.csv.json", ReportFormat::json},
        {"a.", ReportFormat::csv, "a.csv", ReportFormat::csv},
        {"my report 2026.12", ReportFormat::json, "my report 2026.12.json", ReportFormat::json},
        {" two  spaces .CSV", ReportFormat::json, " two  spaces .CSV", ReportFormat::csv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int answers = m_answers;
        QFileDialog* dialog = open(ReportSaveRequest::renameReport(), c.shown);
        nameEdit(dialog)->clear();
        QTest::keyClicks(nameEdit(dialog), QString::fromUtf8(c.typed));
        // Return in the name field takes the same path as the Save button.
        QTest::keyClick(nameEdit(dialog), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_answers == answers + 1; }));
        ASSERT_TRUE(m_answer);
        EXPECT_EQ(m_answer->filePath, QString::fromStdString(m_dir / c.saved));
        EXPECT_EQ(m_answer->format, c.written);
    }

    // A folder named like a CSV report: Save enters that folder instead of answering, so the
    // dialog stays open and its directory changes.
    m_dir.makeDir("old.csv");
    QFileDialog* dialog = open(ReportSaveRequest::renameReport(), ReportFormat::json);
    nameEdit(dialog)->setText(QStringLiteral("old.csv"));
    static_cast<QDialog*>(dialog)->accept();
    // Lets the dialog handle the navigation before its state is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QString::fromStdString(m_dir / "old.csv"));
    dialog->reject();
}

// A name that would save the report as a hidden file is asked about first:
// Return takes the harmless answer, back to the name; "Save Hidden File"
// saves it as typed.
TEST_F(ReportSavePanelTest, ANameThatWouldHideTheReportIsAskedAbout)
{
    struct Case {
        const char* typed;
        const char* saved;
    };
    // "..json" already ends in a format's extension and is kept whole, but its leading dot would
    // still make the file hidden.
    const Case cases[] = {
        {"...", "...json"},
        {".hidden", ".hidden.json"},
        {"..json", "..json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int answers = m_answers;
        QFileDialog* dialog = open(ReportSaveRequest::renameReport(), ReportFormat::json);
        const auto typeAndSave = [&] {
            nameEdit(dialog)->clear();
            QTest::keyClicks(nameEdit(dialog), QString::fromUtf8(c.typed));
            QTest::keyClick(nameEdit(dialog), Qt::Key_Return);
        };
        // Polls for the alert by object name and returns null if it never becomes visible, so the
        // ASSERT that follows fails cleanly instead of dereferencing null.
        const auto question = [&]() -> QMessageBox* {
            QMessageBox* box = nullptr;
            const bool shown = QTest::qWaitFor([&] {
                box = dialog->findChild<QMessageBox*>(QStringLiteral("hiddenReportNameAlert"));
                return box != nullptr && box->isVisible();
            });
            return shown ? box : nullptr;
        };
        typeAndSave();
        QMessageBox* asked = question();
        ASSERT_NE(asked, nullptr);
        // The question names the file that would actually be saved, extension included.
        EXPECT_TRUE(AlertBox::messageLabel(*asked)->text().contains(QString::fromUtf8(c.saved)));
        // Cancel is the default button, which is why Return in the next step goes back to the name
        // instead of saving.
        EXPECT_EQ(asked->defaultButton()->objectName(), QStringLiteral("cancelButton"));
        // The answer count keeps the screenshot names distinct from one case to the next.
        asked->grab().save(test::screenshotPath(QStringLiteral("reports"), QStringLiteral("hidden-name-question-%1").arg(m_answers)));
        QTest::keyClick(asked, Qt::Key_Return);
        // Waits until the alert is deleted, so the next round cannot find the old box.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChild<QMessageBox*>(QStringLiteral("hiddenReportNameAlert")) == nullptr; }));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(m_answers, answers) << "nothing chosen yet";

        typeAndSave();
        asked = question();
        ASSERT_NE(asked, nullptr);
        asked->findChild<QPushButton*>(QStringLiteral("saveHiddenButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_answers == answers + 1; }));
        ASSERT_TRUE(m_answer);
        EXPECT_EQ(m_answer->filePath, QString::fromStdString(m_dir / c.saved));
    }
    // A visible name is saved without a question.
    QFileDialog* dialog = open(ReportSaveRequest::renameReport(), ReportFormat::json);
    nameEdit(dialog)->setText(QStringLiteral("a...b"));
    QTest::keyClick(nameEdit(dialog), Qt::Key_Return);
    // "a...b" contains dots but does not start with one, so no alert appears and the answer
    // arrives directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_answer && m_answer->filePath.endsWith(QStringLiteral("/a...b.json")); }));
}

// The panel opens in the home folder, then in the folder of the last report
// saved; a cancelled panel leaves that folder as it was.
TEST_F(ReportSavePanelTest, OpensInTheFolderOfTheLastExport)
{
    // Before any save, the start folder is the home directory.
    EXPECT_EQ(m_panel.startFolder(), QDir::homePath());
    m_panel.open(ReportSaveRequest::scanReport(), ReportFormat::json, [](const std::optional<ReportSaveChoice>&) {});
    QFileDialog* first = m_panel.dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QDir(first->directory()).absolutePath(), QDir::homePath());
    EXPECT_EQ(nameEdit(first)->text(), QStringLiteral("tessaline-report.json"));
    first->reject();

    // A folder name with two spaces checks that the remembered path is kept exactly as it is.
    m_dir.makeDir("reports  2026");
    const QString folder = QString::fromStdString(m_dir / "reports  2026");
    QFileDialog* dialog = open(ReportSaveRequest::scanReport(), ReportFormat::json);
    dialog->setDirectory(folder);
    nameEdit(dialog)->setText(QStringLiteral("first.json"));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_answers == 1; }));
    // Saving moves the start folder to the folder the report was saved in.
    EXPECT_EQ(m_panel.startFolder(), folder);

    // The cancelled pass runs first, so the saved pass that follows also proves that saving again
    // to the same folder leaves it unchanged.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "saved again" : "cancelled");
        m_panel.open(ReportSaveRequest::historyReport(), ReportFormat::csv, [](const std::optional<ReportSaveChoice>&) {});
        QFileDialog* again = m_panel.dialog();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(QDir(again->directory()).absolutePath(), folder);
        EXPECT_EQ(nameEdit(again)->text(), QStringLiteral("history-report.csv"));
        if (accept) {
            static_cast<QDialog*>(again)->accept();
        } else {
            again->reject();
        }
        QApplication::processEvents();
        EXPECT_EQ(m_panel.startFolder(), folder);
    }
}

TEST_F(ReportSavePanelTest, NoAnswerAfterThePanelIsGone)
{
    bool answered = false;
    // QPointer goes null if the dialog is deleted, so the ASSERT below checks that the dialog
    // outlives its panel.
    QPointer<QFileDialog> dialog;
    {
        QtReportSavePanel panel(&m_window);
        panel.open(ReportSaveRequest::scanReport(), ReportFormat::json,
            [&answered](const std::optional<ReportSaveChoice>&) { answered = true; });
        dialog = panel.dialog();
    }
    ASSERT_TRUE(dialog);
    // Rejecting a dialog whose panel is gone must not run the callback, which captures a local
    // variable by reference.
    dialog->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(ReportSavePanelTest, Screenshot)
{
    // TESSALINE_BINARY_DIR comes from the build and puts the screenshots under the build tree.
    const QString folder = QStringLiteral(TESSALINE_BINARY_DIR "/screenshots/reports");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (bool dark : {false, true}) {
        // Each pass captures the same dialog under one palette; the fixture's open() moves it into
        // the temporary folder so the images do not list the home directory.
        QApplication::setPalette(dark ? theme::darkPalette() : theme::lightPalette());
        QFileDialog* dialog = open(ReportSaveRequest::renameReport(), ReportFormat::csv);
        dialog->resize(760, 460);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(folder + (dark ? "/save-panel-dark.png" : "/save-panel-light.png")));
        dialog->reject();
    }
    // Restores the light palette set by the constructor, so the last state does not stay dark.
    QApplication::setPalette(theme::lightPalette());
}

}  // namespace
}  // namespace tess
