// A listing's rows kept in memory, all ticked as they come, and the same
// rows as a batch sees them: for tests that list and then run a batch over
// what they listed, without a window.
#pragma once

#include <string>
#include <vector>

#include "retrieval/BatchRun.h"
#include "session/ListingRun.h"

namespace testing_support {

class RowsView : public ListingView, public retrieval::BatchView {
  public:
    void ShowProgress(int, int) override {}
    bool StopRequested() const override { return false; }
    void TablesFetched(int) override {}
    void AddRow(MessageRow row) override {
        row.checked = true;
        rows.push_back(std::move(row));
    }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    MessageRow Row(int index) const override { return rows.at(static_cast<std::size_t>(index)); }
    void SetDate(int index, const std::string& date) override {
        rows.at(static_cast<std::size_t>(index)).date = date;
    }
    void SetChecked(int index, bool checked) override {
        rows.at(static_cast<std::size_t>(index)).checked = checked;
    }
    void ShowProgress(int, const std::string&) override {}
    bool UseTop() const override { return false; }
    bool EmergencyCopy() const override { return false; }
    bool NoPauses() const override { return noPauses; }

    std::vector<MessageRow> rows;
    bool noPauses = false;
};

}  // namespace testing_support
