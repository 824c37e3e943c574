#include "ui/mainwindow/QtReportSavePanel.h"

#include "report/ReportService.h"
#include "ui/mainwindow/MainWindowState.h"
#include "ui/widgets/AlertBox.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace tess {

namespace {

using ReportFormat = AppSettings::ReportFormat;

QString extensionOf(ReportFormat format)
{
    return QString::fromLatin1(ReportService::fileExtension(format));
}

QString filterOf(ReportFormat format)
{
    return QString::fromLatin1(format == ReportFormat::csv ? QtReportSavePanel::kCsvFilter
                                                           : QtReportSavePanel::kJsonFilter);
}

// The second entry of the pop-up is CSV; anything else means JSON.
ReportFormat formatOfFilter(const QString& filter)
{
    return filter == QLatin1String(QtReportSavePanel::kCsvFilter) ? ReportFormat::csv : ReportFormat::json;
}

// The report dialog keeps the request's default name, which a typed
// extension alone (".csv") is given so that no report becomes a hidden file.
class ReportFileDialog final : public QFileDialog {
public:
    ReportFileDialog(QWidget* parent, const ReportSaveRequest& request)
        : QFileDialog(parent, request.title)
        , m_defaultName(request.defaultName.toStdString())
    {
    }

    // Gives the name being typed the extension of `format`
    // (ReportService::nameWithExtension).
    void applyFormat(ReportFormat format)
    {
        setDefaultSuffix(extensionOf(format));
        if (QLineEdit* edit = nameEdit()) {
            edit->setText(
                QString::fromStdString(ReportService::nameWithExtension(edit->text().toStdString(), format, m_defaultName)));
        }
    }

protected:
    // The name and format agree before the dialog takes the name, so that
    // it asks about replacing the file that is really written; a name that
    // would hide the report is asked about first.
    void accept() override
    {
        agreeNameAndFormat();
        if (!m_hiddenNameConfirmed && askAboutHiddenName()) {
            return;
        }
        m_hiddenNameConfirmed = false;
        QFileDialog::accept();
    }

private:
    QLineEdit* nameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // Makes the typed name and the format agree (ReportService::
    // agreeingNameAndFormat); a name that is a folder is left for the dialog
    // to open.
    void agreeNameAndFormat()
    {
        QLineEdit* edit = nameEdit();
        if (!edit) {
            return;
        }
        const QString typed = edit->text();
        if (typed.isEmpty() || QFileInfo(QDir(directory()), typed).isDir()) {
            return;
        }
        const ReportService::NamedFormat agreed = ReportService::agreeingNameAndFormat(
            typed.toStdString(), formatOfFilter(selectedNameFilter()), m_defaultName);
        selectNameFilter(filterOf(agreed.format));
        edit->setText(QString::fromStdString(agreed.name));
    }

    // Asks, over the dialog, whether a name that begins with a dot is meant:
    // "Cancel" (the default) goes back to the name, "Save Hidden File"
    // saves it. False when the name needs no question.
    bool askAboutHiddenName()
    {
        QLineEdit* edit = nameEdit();
        if (edit == nullptr) {
            return false;
        }
        const std::optional<QString> question = MainWindowState::hiddenReportNameQuestion(QFileInfo(edit->text()).fileName());
        if (!question || QFileInfo(QDir(directory()), edit->text()).isDir()) {
            return false;
        }
        QMessageBox* box = AlertBox::make(this, QStringLiteral("Save a Hidden File?"), *question, QStringLiteral("hiddenReportNameAlert"),
            QMessageBox::Warning);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        box->addButton(QStringLiteral("Save Hidden File"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("saveHiddenButton"));
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        connect(box, &QMessageBox::finished, this, [this, box, edit] {
            if (box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole) {
                m_hiddenNameConfirmed = true;
                accept();
            } else {
                edit->setFocus(Qt::OtherFocusReason);
            }
        });
        box->open();
        return true;
    }

    std::string m_defaultName;
    bool m_hiddenNameConfirmed = false;
};

}  // namespace

QtReportSavePanel::QtReportSavePanel(QWidget* parent)
    : m_parent(parent)
    , m_startFolder(QDir::homePath())
{
}

void QtReportSavePanel::open(const ReportSaveRequest& request, ReportFormat storedFormat, Completion completion)
{
    auto* dialog = new ReportFileDialog(m_parent, request);
    dialog->setObjectName(QStringLiteral("reportSaveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Format:"));
    dialog->setNameFilters({QString::fromLatin1(kJsonFilter), QString::fromLatin1(kCsvFilter)});
    dialog->selectNameFilter(filterOf(storedFormat));
    dialog->setDefaultSuffix(extensionOf(storedFormat));
    dialog->setDirectory(m_startFolder);
    dialog->selectFile(request.defaultName + QLatin1Char('.') + extensionOf(storedFormat));

    // The pop-up's index changes before the dialog applies the new filter
    // (which would turn ".hidden" into ".json"), so the name is rewritten
    // first and the dialog then finds its extension already right.
    if (auto* formatPopup = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        connect(formatPopup, &QComboBox::currentIndexChanged, dialog, [dialog, formatPopup](int index) {
            dialog->applyFormat(formatOfFilter(formatPopup->itemText(index)));
        });
    }
    connect(dialog, &QDialog::finished, this, [this, dialog, completion = std::move(completion)](int result) {
        const QString path = dialog->selectedFiles().value(0);
        if (result != QDialog::Accepted || path.isEmpty()) {
            completion(std::nullopt);
            return;
        }
        m_startFolder = QFileInfo(path).absolutePath();
        completion(ReportSaveChoice {path, formatOfFilter(dialog->selectedNameFilter())});
    });
    m_dialog = dialog;
    dialog->open();
}

}  // namespace tess
