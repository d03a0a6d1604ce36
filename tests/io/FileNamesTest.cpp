/*
 * Two table-driven suites check the two directions between a matrix file's name and its form. One
 * gives a typed name and a form to withFormExtension and compares the completed name; the other
 * gives a name to formForFileName and compares the form read from its ending.
 */
#include "io/FileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrive {

namespace {

struct NameCase {
    // When the name already has a point, completed repeats typed unchanged.
    const char* typed;
    MatrixFileForm form;
    const char* completed;
};

class FormExtension : public ::testing::TestWithParam<NameCase> {};

TEST_P(FormExtension, IsAddedOnlyToNamesWithoutAnyPoint) {
    EXPECT_EQ(withFormExtension(GetParam().typed, GetParam().form), GetParam().completed);
}

// Rows are numbered by position, so a row put in the middle renumbers the tests after it. "dati."
// stays as it is because its point counts even with nothing after it, while the empty name has no
// point and becomes ".TXT".
INSTANTIATE_TEST_SUITE_P(, FormExtension,
                         ::testing::Values(NameCase{"dati", MatrixFileForm::matrix, "dati.TXT"},
                                           NameCase{"dati", MatrixFileForm::vector, "dati.TXT"},
                                           NameCase{"dati", MatrixFileForm::csv, "dati.CSV"},
                                           NameCase{"dati", MatrixFileForm::omx, "dati.OMX"},
                                           NameCase{"dati.txt", MatrixFileForm::csv, "dati.txt"},
                                           NameCase{"dati.", MatrixFileForm::matrix, "dati."},
                                           // A point in a folder's name counts too.
                                           NameCase{"prove.2024/dati", MatrixFileForm::csv,
                                                    "prove.2024/dati"},
                                           NameCase{"", MatrixFileForm::matrix, ".TXT"}));

struct FormCase {
    const char* name;
    MatrixFileForm form;
};

class FormOfName : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormOfName, FollowsACsvOrOmxEnding) {
    EXPECT_EQ(formForFileName(GetParam().name), GetParam().form);
}

// The last ending decides, in either case: "skim.omx.csv" is csv, and "costi.csv.txt" falls back
// to matrix. The point is needed, so "csv" alone is matrix while ".csv" is csv.
INSTANTIATE_TEST_SUITE_P(
    , FormOfName,
    ::testing::Values(
        FormCase{"costi.csv", MatrixFileForm::csv}, FormCase{"COSTI.CSV", MatrixFileForm::csv},
        FormCase{"costi.Csv", MatrixFileForm::csv}, FormCase{".csv", MatrixFileForm::csv},
        FormCase{"csv", MatrixFileForm::matrix}, FormCase{"costi.csv.txt", MatrixFileForm::matrix},
        FormCase{"costi", MatrixFileForm::matrix}, FormCase{"", MatrixFileForm::matrix},
        FormCase{"skim.omx", MatrixFileForm::omx}, FormCase{"SKIM.OMX", MatrixFileForm::omx},
        FormCase{"skim.omx.csv", MatrixFileForm::csv}, FormCase{"omx", MatrixFileForm::matrix}));

} // namespace

} // namespace ombrive
