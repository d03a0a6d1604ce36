#pragma once

#include <string>
#include <vector>

namespace ombrive {

// The numbers of a comma-separated list, as the benchmarks' size and
// thread options take them ("1000,2000,8436").
inline std::vector<int> commaNumbers(std::string list) {
    std::vector<int> numbers;
    while (!list.empty()) {
        const auto comma = list.find(',');
        numbers.push_back(std::stoi(list.substr(0, comma)));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
    }
    return numbers;
}

} // namespace ombrive
