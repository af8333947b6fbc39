// The rows of ListView1: one MessageRow each, six columns, a check box in
// the first. A model keeps the list fast with tens of thousands of rows.
//
// Interface thread only.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <vector>

#include "session/MessageRow.h"

class MessageListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { ColNumber = 0, ColDate, ColSize, ColSender, ColSubject, ColKnown, ColumnCount };

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void Clear();
    // Appends a row and returns its index.
    int AddRow(const MessageRow& row);
    // Appends rows in one insertion; a hidden list takes tens of thousands
    // of rows this way without one layout pass per row.
    void AddRows(std::vector<MessageRow> rows);
    // Room for `rows` rows in all, made at once: growing by doubling moves
    // every row so far, tens of megabytes for a hundred thousand.
    void Reserve(std::size_t rows) { rows_.reserve(rows); }
    int Count() const { return static_cast<int>(rows_.size()); }
    const MessageRow& Row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    void SetChecked(int index, bool checked);
    // Rows ticked now.
    int CheckedCount() const { return checkedCount_; }
    void SetDate(int index, const std::string& date);

    // "既知" for accounts, "既存" for local mailboxes.
    void SetKnownCaption(const QString& caption);

    // Row colours by known mark (grey background, red text); off: the
    // list's default look.
    void SetColouring(bool on);
    bool Colouring() const { return colouring_; }

    // Characters of the longest message number now in the list; 0 when empty.
    std::size_t LongestCaption() const { return longestCaption_; }

    // The column captions, widths and alignment as designed.
    static QString ColumnCaption(int column);
    static int ColumnWidth(int column);

  private:
    std::vector<MessageRow> rows_;
    QString knownCaption_;
    bool colouring_ = false;
    std::size_t longestCaption_ = 0;
    int checkedCount_ = 0;
};
