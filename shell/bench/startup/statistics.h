// Summaries of repeated measurements: median and quartiles rather than means, because a busy
// machine adds long outliers in one direction only.
#pragma once

#include <optional>
#include <vector>

namespace tessaryn::bench {

struct Summary {
    std::size_t count = 0;
    double min = 0;
    double q1 = 0;  // 25th percentile
    double median = 0;
    double q3 = 0;  // 75th percentile
    double max = 0;
};

// The percentiles by linear interpolation between the closest ranks; nothing for no values.
std::optional<Summary> summarise(std::vector<double> values);

// Element-wise a[i] / b[i] over the common length, skipping zero denominators.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b);
// Element-wise a[i] - b[i] over the common length.
std::vector<double> differences(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace tessaryn::bench
