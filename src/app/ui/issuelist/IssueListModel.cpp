/*
 * Presents the view model's filtered issue list as a flat Qt list model without copying it: each
 * row is looked up in the view model by its filtered position, and this model keeps only the row
 * count and a cache of path differences. The count changes only inside a reset, so rowCount, index
 * and fileAt agree with the list the view shows. Selection lives in the view model: setData writes
 * a changed id set back, and onSelectionChanged repaints the selection roles of every row. diffAt
 * computes a renameable item's difference once and shares it with the data roles and the
 * delegates.
 */
#include "ui/issuelist/IssueListModel.h"
#include "ui/widgets/ViewText.h"

#include "model/MonitorViewModel.h"
#include "ui/issuelist/IssueTypePresentation.h"
#include "ui/issuelist/RowPresentation.h"

#include <QTextDocument>

namespace tess {
namespace {

}  // namespace

IssueListModel::IssueListModel(MonitorViewModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // The count is read here and afterwards only in onFilteredIssuesChanged; every row bound check
    // in this class uses it.
    m_rowCount = static_cast<int>(m_model.filteredIssueCount());
    connect(&m_model, &MonitorViewModel::issueFilesChanged, this, &IssueListModel::onIssueFilesChanged);
    connect(&m_model, &MonitorViewModel::filteredIssuesChanged, this, &IssueListModel::onFilteredIssuesChanged);
    connect(&m_model, &MonitorViewModel::selectedFileIDsChanged, this, &IssueListModel::onSelectionChanged);
}

int IssueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

QModelIndex IssueListModel::index(int row, int column, const QModelIndex& parent) const
{
    // Rows outside the stored count, any column but 0 and any child index give an invalid index,
    // so views never hold an index that fileAt would reject.
    if (row < 0 || row >= m_rowCount || column != 0 || parent.isValid()) {
        return {};
    }
    return createIndex(row, column);
}

const IndexedFile* IssueListModel::fileAt(int row) const
{
    if (row < 0 || row >= m_rowCount) {
        return nullptr;
    }
    // Row numbers are positions in the filtered list, not in the view model's full issue list.
    return &m_model.filteredIssue(static_cast<std::size_t>(row));
}

bool IssueListModel::isSelected(int row) const
{
    const IndexedFile* file = fileAt(row);
    // Selection is kept by item id rather than by row; rows outside the list count as unselected.
    return file != nullptr && m_model.selectedFileIDs().contains(file->id);
}

std::shared_ptr<const RowDiff> IssueListModel::diffAt(int row) const
{
    const IndexedFile* file = fileAt(row);
    if (file == nullptr) {
        // Out-of-range rows get a fresh empty difference that is never cached.
        return std::make_shared<const RowDiff>();
    }
    // The key is the item's position in the full issue list, not its filtered row, so a cached
    // difference stays valid across filter passes: an item at position 120 keeps that key whether
    // it is filtered row 3 or row 0.
    const std::uint32_t position = m_model.filteredIssueRows()[static_cast<std::size_t>(row)];
    if (const auto found = m_diffCache.find(position); found != m_diffCache.end()) {
        return found->second;
    }
    // Items that are not renameable still cache an empty difference, so the check is not repeated
    // for them.
    auto diff = std::make_shared<RowDiff>();
    if (isRenameable(*file)) {
        diff->diff = PathDiff::compute(file->relativePath, *file->proposedRename);
        diff->originalRanges = diff->diff->ranges(DiffSide::original);
        diff->proposedRanges = diff->diff->ranges(DiffSide::proposed);
        diff->changeDescription = diff->diff->changeDescription();
    }
    // The whole cache is dropped rather than one entry; at 4096 entries the next miss starts an
    // empty map. Callers already holding a shared pointer keep their difference alive.
    if (m_diffCache.size() >= kDiffCacheLimit) {
        m_diffCache.clear();
    }
    m_diffCache.emplace(position, diff);
    return diff;
}

QVariant IssueListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // checkIndex with IndexIsValid rejects rows outside m_rowCount, so fileAt cannot return null
    // here.
    const IndexedFile& file = *fileAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case RelativePathRole:
        return viewText(file.relativePath);
    case Qt::AccessibleTextRole:
        return viewText(rowAccessibleName(file));
    case Qt::AccessibleDescriptionRole:
        return viewText(rowAccessibleDescription(file, isSelected(index.row())));
    case Qt::CheckStateRole:
        // Rows that need no rename return an invalid variant, so the view draws no check box for
        // them.
        return file.needsRename ? QVariant(static_cast<int>(isSelected(index.row()) ? Qt::Checked : Qt::Unchecked)) : QVariant();
    case Qt::ToolTipRole:
        // Converted to rich text so that characters such as < or & in a path show literally;
        // PathToolTipRole gives the same text plain.
        return Qt::convertFromPlainText(viewText(rowPathToolTip(file, diffAt(index.row())->changeDescription)));
    case PathToolTipRole:
        return viewText(rowPathToolTip(file, diffAt(index.row())->changeDescription));
    case IdRole:
        return QVariant::fromValue<qint64>(file.id);
    case AbsolutePathRole:
        return viewText(file.path);
    case ProposedPathRole:
        return file.proposedRename ? viewText(*file.proposedRename) : QString();
    case IsDirectoryRole:
        return file.isDirectory;
    case HasIssuesRole:
        return file.hasIssues;
    case NeedsRenameRole:
        return file.needsRename;
    case IsRenameableRole:
        return isRenameable(file);
    case IsSelectedRole:
        return isSelected(index.row());
    case IssueTypesRole:
        return file.issueTypes ? viewText(*file.issueTypes) : QString();
    case IssueSummaryRole:
        return viewText(issueSummary(file.issueTypes));
    default:
        return {};
    }
}

Qt::ItemFlags IssueListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Editable only so that the row's text can be opened read-only for
    // selecting and copying; nothing is ever written back. Selectable so
    // that a screen reader takes the row for one the keyboard can be on
    // (the list's selection mode keeps anything from being selected).
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
    if (const IndexedFile* file = fileAt(index.row()); file != nullptr && file->needsRename) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool IssueListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const IndexedFile* file = checkIndex(index, CheckIndexOption::IndexIsValid) ? fileAt(index.row()) : nullptr;
    if (role != Qt::CheckStateRole || file == nullptr || !file->needsRename) {
        return false;
    }
    // The set is copied, changed and handed back whole; any value other than Qt::Checked,
    // partially checked included, removes the id. No dataChanged is sent here: rows repaint when
    // the view model signals selectedFileIDsChanged.
    ItemIdSet ids = m_model.selectedFileIDs();
    if (value.toInt() == Qt::Checked) {
        ids.insert(file->id);
    } else {
        ids.erase(file->id);
    }
    m_model.setSelectedFileIDs(std::move(ids));
    return true;
}

QHash<int, QByteArray> IssueListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(AbsolutePathRole, "path");
    names.insert(RelativePathRole, "relativePath");
    names.insert(ProposedPathRole, "proposedRename");
    names.insert(IsDirectoryRole, "isDirectory");
    names.insert(HasIssuesRole, "hasIssues");
    names.insert(NeedsRenameRole, "needsRename");
    names.insert(IsRenameableRole, "isRenameable");
    names.insert(IsSelectedRole, "isSelected");
    names.insert(IssueTypesRole, "issueTypes");
    names.insert(IssueSummaryRole, "issueSummary");
    names.insert(PathToolTipRole, "pathToolTip");
    return names;
}

void IssueListModel::onIssueFilesChanged()
{
    // The cache is by list position; the new list's first filter pass, which
    // follows at once, resets the rows.
    m_diffCache.clear();
}

void IssueListModel::onFilteredIssuesChanged()
{
    // The new count must only become visible between begin and end of the reset.
    beginResetModel();
    m_rowCount = static_cast<int>(m_model.filteredIssueCount());
    endResetModel();
}

void IssueListModel::onSelectionChanged()
{
    // With no rows index(0) would be invalid, so nothing is emitted; otherwise one range covers
    // every row, since any row's selection may have changed.
    if (m_rowCount > 0) {
        emit dataChanged(index(0), index(m_rowCount - 1), {IsSelectedRole, Qt::CheckStateRole, Qt::AccessibleDescriptionRole});
    }
}

}  // namespace tess
