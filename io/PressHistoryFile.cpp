#include "io/PressHistoryFile.h"

#include "base/NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace ombrive {

namespace {

std::string optionalText(const std::optional<float>& value) {
    return value ? roundTripText(*value) : std::string();
}

} // namespace

std::string PressHistoryFile::header() {
    return "step,press,beta,cTot,cTotCal,change";
}

std::string PressHistoryFile::row(const PressRecord& r) {
    return std::string(pressStepName(r.kind)) + "," + std::to_string(r.press) + "," +
           roundTripText(r.beta) + "," + optionalText(r.cTot) + "," + optionalText(r.cTotCal) +
           "," + (std::isnan(r.change) ? std::string() : roundTripText(r.change));
}

IoResult PressHistoryFile::open(const std::string& file) {
    path = file;
    out.open(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return fileFailure("impossibile creare il file \"" + path + "\" (" + std::strerror(errno) +
                           ").");
    out << header() << "\r\n" << std::flush;
    return out ? IoResult() : writeFailure();
}

IoResult PressHistoryFile::append(const PressRecord& record) {
    out << row(record) << "\r\n" << std::flush;
    return out ? IoResult() : writeFailure();
}

IoResult PressHistoryFile::writeFailure() const {
    return fileFailure("impossibile scrivere nel file \"" + path + "\".");
}

} // namespace ombrive
