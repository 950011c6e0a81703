#include "forms/text_table.h"

#include <QHeaderView>
#include <QSet>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace veltra::forms {

void TextTable::set(QStringList headings, std::vector<QStringList> rows, std::vector<int> figures) {
    beginResetModel();
    m_headings = std::move(headings);
    m_rows = std::move(rows);
    m_figures = std::move(figures);
    endResetModel();
}

int TextTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TextTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QString TextTable::text(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 ||
        column >= m_rows[static_cast<std::size_t>(row)].size()) {
        return {};
    }
    return m_rows[static_cast<std::size_t>(row)][column];
}

QVariant TextTable::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole) {
        return text(index.row(), index.column());
    }
    if (role == Qt::TextAlignmentRole) {
        const bool figure =
            std::find(m_figures.begin(), m_figures.end(), index.column()) != m_figures.end();
        return QVariant::fromValue(Qt::Alignment(figure ? Qt::AlignRight | Qt::AlignVCenter
                                                        : Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

QVariant TextTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_headings.size()) {
        return m_headings[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TextTable::fitColumns(QTableView& view) const {
    const QFontMetrics cells(view.font());
    const QFontMetrics heading(view.horizontalHeader()->font());
    // The cell's text margin on each side, as the style draws it, and a little air.
    const int margin =
        2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1) + 6;
    for (int c = 0; c < columnCount(); ++c) {
        // Only the longest texts can be the widest: the different texts within a character of
        // the longest are measured, the first few dozen of them (figures and dates, whose
        // digits are as wide as each other, differ little).
        qsizetype longest = 0;
        for (const QStringList& row : m_rows) {
            longest = std::max(longest, row.value(c).size());
        }
        int width = heading.horizontalAdvance(m_headings[c]) + margin + 8;
        QSet<QString> measured;
        for (const QStringList& row : m_rows) {
            const QString& text = row[c];
            if (text.size() + 1 >= longest && measured.size() < 64 && !measured.contains(text)) {
                measured.insert(text);
                width = std::max(width, cells.horizontalAdvance(text) + margin);
            }
        }
        view.setColumnWidth(c, width);
    }
}

} // namespace veltra::forms
