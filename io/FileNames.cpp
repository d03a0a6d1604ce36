/*
 * Completes and classifies file names typed by a user. Extensions are derived from a form and
 * forms from an extension, but the two do not mirror each other: both text forms share .TXT, and
 * formForFileName falls back on the matrix form, so the vector form has to be chosen by the
 * caller.
 */
#include "io/FileNames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace ombrive {

std::string withDefaultExtension(std::string path, std::string_view extension) {
    // A dot in a folder counts too: dati.v1/stato stays without an extension.
    if (path.find('.') == std::string::npos)
        path += extension;
    return path;
}

bool namesAFile(std::string_view path) {
    const std::string last = std::filesystem::path(path).filename().string();
    return !last.empty() && last != "." && last != "..";
}

std::string noFileNameMessage(std::string_view path) {
    return path.empty()
               ? std::string("manca il nome del file.")
               : "\"" + std::string(path) + "\" non è il nome di un file, ma di una cartella.";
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
    // Just the name is lowered, so lowerSuffix must be in lower case; the cast keeps tolower's
    // argument in its valid range for bytes above 127.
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
