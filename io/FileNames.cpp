#include "FileNames.h"

#include <algorithm>
#include <cctype>

std::string withDefaultExtension(std::string path, std::string_view extension) {
    if (path.find('.') == std::string::npos)
        path += extension;
    return path;
}

const char* defaultExtension(MatrixFileForm form) {
    return form == MatrixFileForm::csv ? ".CSV" : ".TXT";
}

std::string withFormExtension(std::string path, MatrixFileForm form) {
    return withDefaultExtension(std::move(path), defaultExtension(form));
}

MatrixFileForm formForFileName(std::string_view fileName) {
    constexpr std::string_view suffix = ".csv";
    if (fileName.size() < suffix.size())
        return MatrixFileForm::matrix;
    const std::string_view tail = fileName.substr(fileName.size() - suffix.size());
    const bool csv = std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return csv ? MatrixFileForm::csv : MatrixFileForm::matrix;
}
