// What ListView1 shows of the MessageListModel: its rows sorted by a column
// and narrowed by a filter text. The model keeps the rows in listed order;
// the batch and every tick go to the model's rows, so sorting and filtering
// never change which messages a batch acts on nor the order it visits them.
//
// Interface thread only.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "settings/AddonSettings.h"

class MessageListModel;

class MessageListProxy : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit MessageListProxy(MessageListModel* source, QObject* parent = nullptr);

    // The text a row's sender or subject must contain to be shown; empty:
    // every row. Case, full-width/half-width forms and the variant forms of
    // kanji common in names (髙/高, 﨑/崎, 邊/邉/辺 …) do not count.
    void SetFilterText(const QString& text);
    bool Filtering() const { return !needle_.isEmpty(); }
    // Whether the model's row `sourceRow` passes the filter.
    bool Shows(int sourceRow) const { return filterAcceptsRow(sourceRow, QModelIndex()); }

    // The model's row of a view row, and back; -1 when there is none.
    int SourceRow(int viewRow) const;
    int ViewRow(int sourceRow) const;

    // The form in which texts are compared by the filter: NFKC, case folded,
    // variant kanji of names in their common form (髙 as 高).
    static QString FilterForm(const QString& text);

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    // A row's collation key of a collated column, made once: a sort
    // compares each row many times, and a row's texts never change once
    // listed.
    const QCollatorSortKey& CollationKey(int column, int row) const;
    // A row's filtered columns in FilterForm, joined by a line break (which
    // no filter text holds), made once: every keystroke in the filter field
    // goes through every row.
    const QString& FilterFormOf(int row) const;
    void ForgetKeys();

    MessageListModel* source_;
    mutable std::array<std::vector<std::optional<QCollatorSortKey>>, kListColumnCount>
        collationKeys_;
    mutable std::vector<std::optional<QString>> filterForms_;
    QString needle_;  // in FilterForm
    QCollator collator_;
};
