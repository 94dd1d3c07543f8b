/*
 * Reduces repeated measurements to order statistics and combines two series pairwise. summarise
 * sorts its own copy of the values and reads the quartiles from it through percentile, while
 * ratios and differences match elements by index and ignore the tail of the longer series.
 */
#include "startup/statistics.h"

#include <algorithm>
#include <cmath>

namespace tessaryn::bench {

namespace {

// `sorted` is not empty; `fraction` in [0, 1].
double percentile(const std::vector<double>& sorted, double fraction) {
    const double rank = fraction * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // At fraction 1, or with a single value, below is already the last index, so the upper
    // neighbour is clamped to it.
    const auto above = std::min(below + 1, sorted.size() - 1);
    // For 10, 20, 30, 40 at 0.25 the rank is 0.75, giving 10 + 10 * 0.75 = 17.5.
    const double weight = rank - static_cast<double>(below);
    return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

}  // namespace

std::optional<Summary> summarise(std::vector<double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    return Summary{values.size(),           values.front(),           percentile(values, 0.25),
                   percentile(values, 0.5), percentile(values, 0.75), values.back()};
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> result;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // A skipped pair leaves no gap, so later results move to lower indexes than their inputs.
        if (b[i] != 0) {
            result.push_back(a[i] / b[i]);
        }
    }
    return result;
}

std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> result;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        result.push_back(a[i] - b[i]);
    }
    return result;
}

}  // namespace tessaryn::bench
