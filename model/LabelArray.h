#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ombrive {

// A fixed-length array of names. As a group's list read from a label file it
// ends with the marker "$"; as the names of a matrix axis it has one entry
// per index.
class LabelArray {
  public:
    explicit LabelArray(std::size_t count) : entries(count) {}

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    std::string& operator[](std::size_t n) { return entries.at(n); }
    const std::string& operator[](std::size_t n) const { return entries.at(n); }

    // The label of index n, or the empty string past the end: editors look
    // labels up by matrix index and an array may be shorter than its axis.
    const std::string& labelOrEmpty(std::size_t n) const;

  private:
    std::vector<std::string> entries;
};

// The end marker of a group's label list.
inline constexpr const char* labelListEnd = "$";

// Copies the entries of labelList up to its "$" marker into target from
// position index on, advancing index. A null list contributes nothing.
void appendLabels(LabelArray& target, const LabelArray* labelList, std::size_t& index);

} // namespace ombrive
