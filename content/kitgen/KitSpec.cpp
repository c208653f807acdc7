#include "content/kitgen/KitSpec.h"

#include <algorithm>
#include <cmath>

namespace tarvo::content {

int drumIndex(std::string const& name) {
    for (int i = 0; i < DrumCount; ++i)
        if (name == DrumNames[size_t(i)])
            return i;
    return -1;
}

bool isHihat(int drum) { return drum >= 0 && drum < DrumCount && std::string(DrumNames[size_t(drum)]).rfind("hihat", 0) == 0; }

std::vector<std::pair<int, int>> velocityRanges(std::vector<double> const& upperBounds) {
    std::vector<std::pair<int, int>> ranges;
    int low = 1;
    for (size_t i = 0; i < upperBounds.size(); ++i) {
        // The largest velocity whose fraction does not pass the bound; the
        // last layer always reaches 127 so no velocity falls through.
        int high = i + 1 == upperBounds.size() ? 127 : int(std::floor(upperBounds[i] * 127.0 + 1e-9));
        high = std::min(high, 127);
        // A layer too thin to own a velocity gets an empty range (high < low).
        ranges.emplace_back(low, high);
        low = std::max(low, high + 1);
    }
    return ranges;
}

}  // namespace tarvo::content
