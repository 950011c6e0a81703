#pragma once
// A table of read-only texts shown by a QTableView: rows of cells, headings, and which columns
// hold figures (right-aligned). The view asks only for the rows it shows, so a table of
// thousands of rows costs what its visible rows cost; the columns get the width of their widest
// text, found without measuring every cell.

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class QTableView;

namespace veltra::forms {

class TextTable final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // New contents; figures: the columns that are right-aligned.
    void set(QStringList headings, std::vector<QStringList> rows, std::vector<int> figures);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role) const override;
    [[nodiscard]] QString text(int row, int column) const;

    // Sets each column of the view as wide as its widest text.
    void fitColumns(QTableView& view) const;

private:
    QStringList m_headings;
    std::vector<QStringList> m_rows;
    std::vector<int> m_figures;
};

} // namespace veltra::forms
