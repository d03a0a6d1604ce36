#include "io/FileNames.h"

#include <algorithm>
#include <cctype>

namespace ombrive {

std::string withDefaultExtension(std::string path, std::string_view extension) {
    if (path.find('.') == std::string::npos)
        path += extension;
    return path;
}

const char* defaultExtension(MatrixFileForm form) {
    switch (form) {
    case MatrixFileForm::csv:
        return ".CSV";
    case MatrixFileForm::omx:
        return ".OMX";
    default:
        return ".TXT";
    }
}

std::string withFormExtension(std::string path, MatrixFileForm form) {
    return withDefaultExtension(std::move(path), defaultExtension(form));
}

namespace {

bool endsWithInAnyCase(std::string_view name, std::string_view lowerSuffix) {
    if (name.size() < lowerSuffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - lowerSuffix.size());
    return std::equal(tail.begin(), tail.end(), lowerSuffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

} // namespace

MatrixFileForm formForFileName(std::string_view fileName) {
    if (endsWithInAnyCase(fileName, ".csv"))
        return MatrixFileForm::csv;
    if (endsWithInAnyCase(fileName, ".omx"))
        return MatrixFileForm::omx;
    return MatrixFileForm::matrix;
}

} // namespace ombrive
