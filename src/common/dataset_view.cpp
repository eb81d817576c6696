#include "dataset.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kivo {

// ------------------------------------------------------------------ view planning

// Chooses how the view holds its rows: the whole order, one key range of it (detail rows when the detail
// key leads the order and no filter is on), or a list of its own. That list is filled from the narrowest
// source at hand: the master's key range, an index on the filter's first key term, or every row.
void Dataset::rebuildView() {
    owned_.clear();
    const bool rangeOn = master_ != nullptr;
    const bool filterOn = filtered_ && (filterExpr_ || filterRecord_);
    bool prefix = rangeOn && detailColumns_.size() <= order_->parts().size();
    for (std::size_t i = 0; prefix && i < detailColumns_.size(); ++i)
        prefix = order_->parts()[i].column == detailColumns_[i] && !order_->parts()[i].noCase;
    rangeVersion_ = ~0ULL;
    if (!rangeOn && !filterOn) {
        mode_ = ViewMode::Whole;
        return;
    }
    if (rangeOn && !filterOn && prefix) {
        mode_ = ViewMode::Range;
        return;
    }
    mode_ = ViewMode::Owned;
    const auto& all = order_->rows();
    auto keepPassing = [&](auto begin, auto end, bool sorted) {
        const auto count = static_cast<std::size_t>(end - begin);
        if (filterOn && filterExpr_ && count > 0) {
            // The expression is tested for all candidates at once; range and callback row by row.
            std::vector<std::uint8_t> pass(count);
            filterExpr_->testMany(*table_, &*begin, count, pass.data());
            for (std::size_t i = 0; i < count; ++i) {
                RowData* r = begin[static_cast<std::ptrdiff_t>(i)];
                if (pass[i] && inRange(r->cur.get()) &&
                    (!filterRecord_ || filterRecord_(RowRef(table_.get(), r->cur.get(), r))))
                    owned_.push_back(r);
            }
        } else {
            for (auto it = begin; it != end; ++it)
                if (passes(*it)) owned_.push_back(*it);
        }
        if (!sorted) order_->sortRows(owned_);
    };
    if (rangeOn) {
        if (!masterHasRow_) return;
        if (prefix) {
            auto [lo, hi] = order_->equalRange(masterKey_.data(), masterKey_.size());
            keepPassing(all.begin() + static_cast<std::ptrdiff_t>(lo),
                        all.begin() + static_cast<std::ptrdiff_t>(hi), true);
        } else {
            std::vector<IndexPart> parts;
            for (int c : detailColumns_)
                parts.push_back({c});
            auto& idx = table_->index(parts);
            auto [lo, hi] = idx.equalRange(masterKey_.data(), masterKey_.size());
            keepPassing(idx.rows().begin() + static_cast<std::ptrdiff_t>(lo),
                        idx.rows().begin() + static_cast<std::ptrdiff_t>(hi), false);
        }
        return;
    }
    if (filterExpr_ && !filterExpr_->keyTerms().empty()) {
        const auto& term = filterExpr_->keyTerms().front();
        if (!order_->parts().empty() && order_->parts()[0].column == term.column &&
            !order_->parts()[0].noCase && term.values.size() == 1) {
            auto [lo, hi] = order_->equalRange(term.values.data(), 1);
            keepPassing(all.begin() + static_cast<std::ptrdiff_t>(lo),
                        all.begin() + static_cast<std::ptrdiff_t>(hi), true);
            return;
        }
        auto& idx = table_->index({IndexPart{term.column}});
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::size_t candidates = 0;
        for (const auto& v : term.values) {
            ranges.push_back(idx.equalRange(&v, 1));
            candidates += ranges.back().second - ranges.back().first;
        }
        // Sorting many candidates costs more than one pass over every row.
        if (candidates * 8 <= all.size()) {
            for (auto [lo, hi] : ranges)
                for (auto i = lo; i < hi; ++i)
                    if (passes(idx.rows()[i])) owned_.push_back(idx.rows()[i]);
            order_->sortRows(owned_);
            owned_.erase(std::unique(owned_.begin(), owned_.end()), owned_.end());
            return;
        }
    }
    keepPassing(all.begin(), all.end(), true);
}

} // namespace kivo
